#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it.

Each folder under src/ has a level; a file may include headers of its own
folder and of folders on lower levels only. Folders on the same level (the
screen kinds and the IAT block) stay apart. docs/architecture.md draws the
same picture.

    scripts/check-layers.py [SRC_DIR]      (default: src/ beside this script)
"""
import pathlib
import re
import sys

# Bottom first. The separate programs sit on top of what they use.
LEVELS = {
    "results": 0,   # the record: layout, access, text formatting
    "version": 0,   # the programs' version resource and --version
    "winapi": 0,    # Windows-only: scoped handles, GDI, COM, text conversion, whole-file writes
    "engine": 1,    # run-time state, display, sequencer, layout, steps
    "screens": 2,   # questionnaire screen kinds
    "iat": 2,       # the IAT block, random numbers, trial order
    "content": 3,   # every screen record, sequence and condition
    "labtools": 4,  # the lab build's experimenter tools
    "shell": 5,     # entry point and main window
    "export": 5,    # iatstudy-export
    "check": 5,     # iatstudy-check
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]+"', re.M)


def violations(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LEVELS:
            found.append(f"{path}: folder '{folder}' has no level in scripts/check-layers.py")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            if target == folder:
                continue
            if target not in LEVELS:
                found.append(f"{path}:{line}: includes '{target}/', a folder with no level")
            elif LEVELS[target] >= LEVELS[folder]:
                found.append(f"{path}:{line}: {folder}/ (level {LEVELS[folder]}) includes "
                             f"{target}/ (level {LEVELS[target]}), which is not below it")
    return found


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    found = violations(src)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} include(s) point up or sideways; see docs/architecture.md", file=sys.stderr)
        return 1
    print("check-layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
