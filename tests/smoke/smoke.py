#!/usr/bin/python3
"""Starts the program in an empty folder under a real X server (run inside xvfb-run) and
goes through the first start as a person would: the first-use hint, Enter, Enter again to
log in with the empty password, the main window, then its close box.

Usage: smoke.py PROGRAM"""
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

TIMEOUT = 30.0


def window_names(d, window):
    names = []
    for atom in ("_NET_WM_NAME", "WM_NAME"):
        prop = window.get_full_property(d.intern_atom(atom), X.AnyPropertyType)
        if prop and prop.value:
            value = prop.value
            names.append(value.decode("utf-8", "replace") if isinstance(value, bytes) else value)
    return names


def find_window(d, title, exact=True):
    pending = [d.screen().root]
    while pending:
        window = pending.pop()
        try:
            for name in window_names(d, window):
                if name == title or (not exact and title in name):
                    attrs = window.get_attributes()
                    if attrs.map_state == X.IsViewable:
                        return window
            pending.extend(window.query_tree().children)
        except Exception:  # windows come and go while we walk the tree
            continue
    return None


def wait_for(d, title, process, exact=True):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        window = find_window(d, title, exact)
        if window:
            return window
        if process.poll() is not None:
            sys.exit(f"the program ended (code {process.returncode}) before '{title}' showed")
        time.sleep(0.1)
    sys.exit(f"no window titled '{title}' within {TIMEOUT} s")


def press_enter(d, window):
    # The key goes to the window holding the input focus, so the focus is moved there and
    # the key sent only once the server reports it there; the X server then delivers the
    # focus change before the key.
    deadline = time.monotonic() + TIMEOUT
    while d.get_input_focus().focus != window:
        if time.monotonic() > deadline:
            sys.exit("the window never took the keyboard focus")
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
    keycode = d.keysym_to_keycode(XK.string_to_keysym("Return"))
    xtest.fake_input(d, X.KeyPress, keycode)
    xtest.fake_input(d, X.KeyRelease, keycode)
    d.sync()


def close_window(d, window):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def log_in_and_close(d, program, folder, first_use, on_main_window=None):
    """One start of the program in folder: the first-use hint (when first_use), Enter to log
    in with the empty password, the main window (handed to on_main_window), its close box.
    Ends the test unless the program then exits with code 0."""
    process = subprocess.Popen([program, "--folder", folder], cwd=folder)
    try:
        if first_use:
            press_enter(d, wait_for(d, "温馨提示：", process))
        press_enter(d, wait_for(d, "机关单位Korvane4.0版", process))
        main_window = wait_for(d, "机关单位Korvane", process)
        if on_main_window:
            on_main_window(main_window)
        close_window(d, main_window)
        code = process.wait(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
    if code != 0:
        sys.exit(f"exit code {code}")


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="korvane-smoke-")
    log_in_and_close(display.Display(), program, folder, first_use=True)
    for name in ("xdgj.zfq", "xdgj.edt", "daik.zfq"):
        if not os.path.exists(os.path.join(folder, name)):
            sys.exit(f"{name} missing after the first start")
    print("smoke: hint, login, main window and close all seen; exit code 0")


if __name__ == "__main__":
    main()
