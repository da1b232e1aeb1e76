#!/usr/bin/python3
"""Starts the built program five times in a row in one folder under a window manager, logging
in and closing the main window by its close box each time, and checks that the window comes
back exactly where it was and that "peizi.ini" does not change.

Usage: restarts.py PROGRAM   (inside with_window_manager.sh)"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "smoke"))
from smoke import log_in_and_close  # noqa: E402
from Xlib import display  # noqa: E402

STARTS = 5
INI = ("[窗口z]\n窗口.z = 50\n\n[窗口d]\n窗口.d = 50\n\n[窗口k]\n窗口.k = 794\n\n"
       "[窗口g]\n窗口.g = 581\n\n[软盘]\n软盘.路径 = /media/floppy0\n")


def frame_of(d, window):
    """The window manager's frame around a client window, and its place on the screen."""
    root = d.screen().root
    while True:
        parent = window.query_tree().parent
        if parent == root:
            break
        window = parent
    geometry = window.get_geometry()
    return geometry.x, geometry.y


def start_once(d, program, folder, first):
    places = []
    log_in_and_close(d, program, folder, first, lambda window: places.append(frame_of(d, window)))
    return places[0]


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="korvane-restarts-")
    ini_path = os.path.join(folder, "peizi.ini")
    with open(ini_path, "w", encoding="utf-8") as ini:
        ini.write(INI)
    d = display.Display()
    for start in range(STARTS):
        place = start_once(d, program, folder, start == 0)
        with open(ini_path, encoding="utf-8") as ini:
            now = ini.read()
        if place != (50, 50):
            sys.exit(f"start {start + 1}: the window's frame stands at {place}, not (50, 50)")
        if now != INI:
            sys.exit(f"start {start + 1}: peizi.ini changed to:\n{now}")
    print(f"restarts: {STARTS} starts, the window at (50, 50) each time and peizi.ini unchanged")


if __name__ == "__main__":
    main()
