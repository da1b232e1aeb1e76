#!/usr/bin/env bash
# Runs a command on a real X server with a window manager: xvfb-run gives the server,
# openbox frames the windows as a desktop would, and the command starts once it is managing.
# Usage: with_window_manager.sh COMMAND [ARGS...]   (inside xvfb-run)
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
/usr/bin/python3 - <<'PY'
import sys, time
from Xlib import display
d = display.Display()
atom = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    if d.screen().root.get_full_property(atom, 0):
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the window manager did not start")
PY
"$@"
