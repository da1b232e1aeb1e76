#!/usr/bin/python3
"""Real input and window properties on the X server the tests run on.

Usage:
  x_input.py move X Y           the pointer to (X, Y) on the screen
  x_input.py click X Y          the pointer there, then the left button pressed and released
  x_input.py double-click X Y   the same, twice in quick succession
  x_input.py title WINDOW_ID    prints the window's title as the window manager reads it

The input goes through the X server's XTEST extension, so the program gets it as it gets a
person's: through the server, the window manager and any pointer grab of an open menu.
"""
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest


def main():
    d = display.Display()
    command = sys.argv[1]
    if command == "title":
        window = d.create_resource_object("window", int(sys.argv[2]))
        name = window.get_full_property(d.intern_atom("_NET_WM_NAME"),
                                        d.intern_atom("UTF8_STRING"))
        sys.stdout.write(name.value.decode("utf-8") if name else "")
        return
    x, y = int(sys.argv[2]), int(sys.argv[3])
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()
    clicks = {"move": 0, "click": 1, "double-click": 2}[command]
    for n in range(clicks):
        if n > 0:
            # A person's second click comes a moment after the first; the window manager,
            # which sees the first press on its way to the window, must have let go of it.
            time.sleep(0.08)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()


if __name__ == "__main__":
    main()
