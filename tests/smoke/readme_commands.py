#!/usr/bin/python3
"""Runs the README's command that builds and starts the program, as a new user types it,
from the source tree: first with --version, then plainly under a real X server with a window
manager (run inside xvfb-run and with_window_manager.sh), where the login window must show.
The program's folder is a temporary one (XDG_DATA_HOME), never the user's own.

Usage: readme_commands.py SOURCE_DIR BUILD_DIR"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke import TIMEOUT, close_window, display, press_enter, wait_for  # noqa: E402

LOGIN_TITLE = "机关单位Korvane4.0版"


def run_command(source):
    """The command of the README's row "build and start the program"."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        for line in readme:
            found = re.match(r"\|\s*build and start the program\s*\|\s*`([^`]+)`", line)
            if found:
                return found.group(1).split()
    sys.exit("README.md names no command to build and start the program")


def main():
    source, build = (os.path.abspath(path) for path in sys.argv[1:3])
    command = run_command(source)
    command[0] = os.path.join(source, command[0])
    environment = dict(os.environ, KORVANE_BUILD_DIR=build,
                       XDG_DATA_HOME=tempfile.mkdtemp(prefix="korvane-readme-"))

    version = subprocess.run(command + ["--version"], cwd=source, env=environment,
                             capture_output=True, text=True, timeout=600)
    # The set-up's own lines (the build's) come first; the program's answer is the last.
    answer = version.stdout.strip().splitlines()[-1:]
    if version.returncode != 0 or not answer or not answer[0].startswith("korvane "):
        sys.exit(f"{' '.join(command)} --version: exit code {version.returncode}\n"
                 f"{version.stdout}{version.stderr}")

    d = display.Display()
    process = subprocess.Popen(command, cwd=source, env=environment)
    try:
        press_enter(d, wait_for(d, "温馨提示：", process))
        login = wait_for(d, LOGIN_TITLE, process)
        close_window(d, login)
        code = process.wait(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
    if code != 0:
        sys.exit(f"{' '.join(command)}: exit code {code} after the login window closed")
    print(f"{' '.join(command)}: the version, then the first-use hint and the login window")


if __name__ == "__main__":
    main()
