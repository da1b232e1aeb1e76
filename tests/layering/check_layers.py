#!/usr/bin/env python3
"""Checks that every file of the core includes only the folders its own may use
(docs/ARCHITECTURE.md, "Which folder may use which"), and no Qt Widgets header.

The libraries' links catch a call against the layers in the code a lower folder's tests
link; this catches the include itself, in every file, whether or not anything calls it.

Usage: check_layers.py SOURCE_ROOT
"""
import pathlib
import re
import sys

# Folder -> the folders it may include. The engines may include the service's folder only for
# the interface they implement.
ALLOWED = {
    "platform": set(),
    "engine/sqlite": {"platform"},
    "engine/pg": {"engine/sqlite", "platform"},
    "engine": {"engine/sqlite", "engine/pg", "platform"},
    "export": {"platform"},
    "scan": {"platform"},
    "ocr": {"scan", "engine", "engine/sqlite", "engine/pg", "platform"},
    "stores": {"ocr", "engine", "engine/sqlite", "engine/pg", "platform"},
    "main_window": {"engine", "platform"},
    "editor": {"engine", "platform"},
    "memo": {"engine", "platform"},
    "print": {"engine", "platform"},
    "tools": {"stores", "ocr", "export", "engine", "platform"},
    "import": {"stores", "editor", "engine", "platform"},
}
INTERFACE = "core/engine/RecordBackend.h"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
WIDGETS = re.compile(r"^(QtWidgets/|QtPrintSupport/|Q(Widget|Label|Dialog|MainWindow|Application|MessageBox|PushButton|LineEdit|ComboBox)$)")


def folder_of(path: str) -> str:
    """The folder of a path below core/: engine/sqlite, engine/pg, or the first part."""
    parts = path.split("/")
    if parts[0] == "engine" and len(parts) > 2 and parts[1] in ("sqlite", "pg"):
        return "engine/" + parts[1]
    return parts[0]


def main() -> int:
    core = pathlib.Path(sys.argv[1]) / "src" / "core"
    problems = []
    for file in sorted(core.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        relative = file.relative_to(core).as_posix()
        own = folder_of(relative)
        allowed = ALLOWED.get(own)
        if allowed is None:
            problems.append(f"{relative}: folder {own} is not in the table of directions")
            continue
        for kind, name in INCLUDE.findall(file.read_text(encoding="utf-8")):
            if kind == "<":
                if WIDGETS.match(name):
                    problems.append(f"{relative}: includes <{name}>, a window header")
                continue
            if not name.startswith("core/"):
                continue
            target = folder_of(name[len("core/"):])
            if target == own or target in allowed:
                continue
            if own.startswith("engine/") and name == INTERFACE:
                continue
            problems.append(f"{relative}: includes {name} ({own} may not use {target})")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
