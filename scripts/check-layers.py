#!/usr/bin/env python3
"""Fails when a source file breaks one of the house rules of src/.

1. Include direction. Each folder under src/ has a level; a file may include
   headers of its own folder and of folders on lower levels only. Folders on
   the same level (the screen kinds and the IAT block) stay apart. The
   export's rooms (its subfolders) have levels of their own inside it, with
   export.cpp and main.cpp on top; a room includes its own files and lower
   rooms only.
2. No circle inside a folder. Within one folder, a module (a header and its
   source, or a source alone) never reaches itself again through the headers
   of that folder's other modules.
3. Windows-free code. The folders marked free of Windows below, and the pure
   headers listed in PURE_HEADERS, never include a Windows header, neither
   directly nor through the headers they include. The export builds natively
   on Linux as well: its Windows side is included only under #ifdef _WIN32.
4. The study's run-time state stays the study's. Each module defines its part
   with RUN_STATE (engine/run_state.h); the separate programs (the export and
   the PC check) never include a header that declares or defines such an
   object, neither directly nor through the headers they include.

docs/architecture.md draws the same picture.

    scripts/check-layers.py [SRC_DIR]      (default: src/ beside this script)
"""
import pathlib
import re
import sys

# Bottom first. The separate programs sit on top of what they use.
LEVELS = {
    "results": 0,   # the record: layout, access, text formatting
    "version": 0,   # the programs' version resource and --version
    "winapi": 0,    # Windows-only helpers every program shares
    "engine": 1,    # run-time state, display, sequencer, layout, steps
    "screens": 2,   # questionnaire screen kinds
    "iat": 2,       # the IAT block, random numbers, trial order
    "content": 3,   # every screen record, sequence and condition
    "labtools": 4,  # the lab build's experimenter tools
    "shell": 5,     # entry point and main window
    "export": 5,    # iatstudy-export
    "check": 5,     # iatstudy-check
}

# The export's rooms, bottom first; the files directly in export/ (the run
# and the program's entry) sit on top of them all.
ROOM_LEVELS = {
    "export": {
        "common": 0,    # exit codes and the output files' names
        "files": 0,     # safe files, the test seam, interruptions, checksums
        "text": 0,      # buffered sink, CSV, code page
        "record": 1,    # one record decoded: its trials and D scores
        "inputs": 2,    # results files, copies, session logs
        "analysis": 2,  # exclusions, indices, statistics, psychometrics
        "tables": 3,    # the CSV files' rows and columns
        "report": 3,    # report.html: summaries, sections, HTML, SVG
        "output": 4,    # the output set: journal, lock, manifest, verify
        "": 5,          # export.cpp, main.cpp
    },
}

# Folders whose every file is free of Windows headers.
WINDOWS_FREE_FOLDERS = {"results", "export"}

# Folders that build on Linux and Windows alike: a Windows header there is
# included under #ifdef _WIN32 only (the wide command line, the Windows half
# of the file handling and of the interruption handling).
GUARDED_WINDOWS_FOLDERS = {"export"}

# Pure headers in folders that otherwise use Windows: computation and data
# that tests and the separate programs use without a window.
PURE_HEADERS = {
    "engine/build_flavour.h",
    "engine/log_lines.h",
    "engine/placement.h",
    "engine/screen_record.h",
    "engine/wrap.h",
    "iat/trial_order.h",
    "content/counterbalancing.h",
    "content/iat_content.h",
    "check/report.h",
}

# The programs that never see the study's run-time state.
SEPARATE_PROGRAMS = {"export", "check"}

# An object of the run-time state: `RUN_STATE Type Name` in a source file, or
# `RUN_STATE_INLINE(tag) Type Name` in a header.
RUN_STATE_OBJECT = re.compile(r"\bRUN_STATE(?:_INLINE\(\w+\))?\s+[\w:<>]+\s+(\w+)\s*[;\[{=]")
RUN_STATE_MACROS = "engine/run_state.h"

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"(([^/"]+)/[^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
WINDOWS_HEADER = re.compile(
    r"^(windows|win\w*|shlobj|shellapi|shlwapi|objbase|ole2|commctrl|commdlg|mmsystem|psapi|tlhelp32|"
    r"versionhelpers|dwmapi)\.h$", re.I)


def line_of(text, match):
    return text.count("\n", 0, match.start()) + 1


CONDITIONAL = re.compile(r"^\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b\s*(.*)$")
WIN32_TEST = re.compile(r"^(defined\s*\(?\s*_WIN32\s*\)?|_WIN32)$")


def windows_guarded_lines(text):
    """The numbers of the lines that only a Windows build compiles: inside
    #ifdef _WIN32 (or #if defined(_WIN32)), or in the #else of #ifndef _WIN32."""
    guarded = set()
    stack = []  # per open conditional: True in a Windows-only branch
    for number, line in enumerate(text.splitlines(), 1):
        match = CONDITIONAL.match(line)
        if match:
            word, condition = match.group(1), match.group(2).split("//")[0].strip()
            if word in ("ifdef", "if"):
                stack.append(bool(WIN32_TEST.match(condition)))
            elif word == "ifndef":
                stack.append("not" if WIN32_TEST.match(condition) else False)
            elif word == "else" and stack:
                stack[-1] = {True: False, "not": True}.get(stack[-1], False)
            elif word == "elif" and stack:
                stack[-1] = False
            elif word == "endif" and stack:
                stack.pop()
            continue
        if any(branch is True for branch in stack):
            guarded.add(number)
    return guarded


class Tree:
    """The sources under src/ and what each file includes."""

    def __init__(self, src):
        self.src = src
        self.files = {}
        for path in sorted(src.rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                name = path.relative_to(src).as_posix()
                self.files[name] = path.read_text(encoding="utf-8", errors="replace")
        self._reach = {}

    def local_includes(self, name):
        text = self.files[name]
        return [(m.group(1), m.group(2), line_of(text, m)) for m in LOCAL_INCLUDE.finditer(text)]

    def windows_includes(self, name, unguarded_only=False):
        text = self.files[name]
        guarded = windows_guarded_lines(text) if unguarded_only else set()
        return [(m.group(1), line_of(text, m)) for m in SYSTEM_INCLUDE.finditer(text)
                if WINDOWS_HEADER.match(m.group(1).split("/")[-1]) and line_of(text, m) not in guarded]

    def reached(self, name, skipped_lines=frozenset()):
        """Every source header name reaches through its includes, each with
        the chain that leads to it (name first); includes of name on
        skipped_lines are not followed."""
        key = (name, skipped_lines)
        if key in self._reach:
            return self._reach[key]
        chains = {}
        pending = [(name, (name,))]
        while pending:
            current, chain = pending.pop()
            if current not in self.files:
                continue
            for target, _, line in self.local_includes(current):
                if current == name and line in skipped_lines:
                    continue
                if target not in chains and target != name:
                    chains[target] = chain + (target,)
                    pending.append((target, chains[target]))
        self._reach[key] = chains
        return chains


def room_of(name):
    """The room a file belongs to inside a folder with rooms ('' for the
    folder's own files), or None for a folder without rooms."""
    parts = name.split("/")
    if parts[0] not in ROOM_LEVELS:
        return None
    return parts[1] if len(parts) > 2 else ""


def room_violations(tree, name, path):
    found = []
    folder, room = name.split("/")[0], room_of(name)
    levels = ROOM_LEVELS[folder]
    if room not in levels:
        return [f"{path}: room '{folder}/{room}' has no level in scripts/check-layers.py"]
    for target_name, target, line in tree.local_includes(name):
        if target != folder:
            continue
        target_room = room_of(target_name)
        if target_room == room:
            continue
        shown = f"{folder}/{target_room}" if target_room else f"{folder}/ (its own files)"
        here = f"{folder}/{room}" if room else f"{folder}/ (its own files)"
        if target_room not in levels:
            found.append(f"{path}:{line}: includes {shown}, a room with no level")
        elif levels[target_room] >= levels[room]:
            found.append(f"{path}:{line}: {here} (room level {levels[room]}) includes "
                         f"{shown} (room level {levels[target_room]}), which is not below it")
    return found


def direction_violations(tree):
    found = []
    for name in tree.files:
        folder = name.split("/")[0]
        path = tree.src / name
        if folder not in LEVELS:
            found.append(f"{path}: folder '{folder}' has no level in scripts/check-layers.py")
            continue
        if folder in ROOM_LEVELS:
            found += room_violations(tree, name, path)
        for _, target, line in tree.local_includes(name):
            if target == folder:
                continue
            if target not in LEVELS:
                found.append(f"{path}:{line}: includes '{target}/', a folder with no level")
            elif LEVELS[target] >= LEVELS[folder]:
                found.append(f"{path}:{line}: {folder}/ (level {LEVELS[folder]}) includes "
                             f"{target}/ (level {LEVELS[target]}), which is not below it")
    return found


def module_of(name):
    """A header and its source form one module: folder/stem."""
    return name.rsplit(".", 1)[0]


def circle_violations(tree):
    """Circles between the modules of one folder: a module whose files include
    a header of another module of the same folder that leads back to it."""
    edges = {}
    for name in tree.files:
        here = module_of(name)
        folder = name.rsplit("/", 1)[0]
        for target, _, line in tree.local_includes(name):
            there = module_of(target)
            if there != here and target.rsplit("/", 1)[0] == folder and target in tree.files:
                edges.setdefault(here, {}).setdefault(there, (name, line))
    found, reported = [], set()
    for start in sorted(edges):
        # Breadth first, so the circle reported is a shortest one.
        previous, queue = {start: None}, [start]
        while queue:
            current = queue.pop(0)
            for nxt in sorted(edges.get(current, {})):
                if nxt == start:
                    circle = [current]
                    while previous[circle[-1]] is not None:
                        circle.append(previous[circle[-1]])
                    circle = list(reversed(circle)) + [start]
                    key = frozenset(circle)
                    if key not in reported:
                        reported.add(key)
                        steps = ", ".join(
                            f"{edges[a][b][0]}:{edges[a][b][1]} includes {b}.h" for a, b in zip(circle, circle[1:]))
                        found.append(f"{tree.src / (start + '.*')}: a circle inside "
                                     f"{start.rsplit('/', 1)[0]}/: {steps}")
                    queue = []
                    break
                if nxt not in previous:
                    previous[nxt] = current
                    queue.append(nxt)
    return found


def must_be_windows_free(name):
    return name.split("/")[0] in WINDOWS_FREE_FOLDERS or name in PURE_HEADERS


def windows_violations(tree):
    found = []
    for name in tree.files:
        if not must_be_windows_free(name):
            continue
        path = tree.src / name
        guarded_only = name.split("/")[0] in GUARDED_WINDOWS_FOLDERS
        for header, line in tree.windows_includes(name, unguarded_only=guarded_only):
            where = " outside #ifdef _WIN32" if guarded_only else ""
            found.append(f"{path}:{line}: includes <{header}>{where}, but {name} must stay free of Windows")
        skipped = frozenset(windows_guarded_lines(tree.files[name])) if guarded_only else frozenset()
        for target, chain in sorted(tree.reached(name, skipped).items()):
            if target in tree.files and tree.windows_includes(target):
                header, _ = tree.windows_includes(target)[0]
                found.append(f"{path}: reaches <{header}> through {' -> '.join(chain)}, "
                             f"but {name} must stay free of Windows")
    return found


def run_state_headers(tree):
    """The headers that declare or define an object of the run-time state."""
    names = set()
    for text in tree.files.values():
        names.update(RUN_STATE_OBJECT.findall(text))
    declaration = re.compile(r"^\s*extern\s+[\w:<>]+\s+(" + "|".join(sorted(names)) + r")\s*[;\[]", re.M) \
        if names else None
    headers = {RUN_STATE_MACROS}
    for name, text in tree.files.items():
        if name.endswith(".h") and (RUN_STATE_OBJECT.search(text) or (declaration and declaration.search(text))):
            headers.add(name)
    return headers


def run_state_violations(tree):
    found = []
    state_headers = run_state_headers(tree)
    for name in tree.files:
        if name.split("/")[0] not in SEPARATE_PROGRAMS:
            continue
        path = tree.src / name
        for target, chain in sorted(tree.reached(name).items()):
            if target in state_headers:
                found.append(f"{path}: includes the study's run-time state {target} "
                             f"({' -> '.join(chain)}); the {name.split('/')[0]} program must not use it")
    return found


def violations(src):
    tree = Tree(src)
    return (direction_violations(tree) + circle_violations(tree) + windows_violations(tree)
            + run_state_violations(tree))


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    found = violations(src)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} rule(s) broken; see docs/architecture.md", file=sys.stderr)
        return 1
    print("check-layers: every include points down, no folder holds a circle; the Windows-free files and the "
          "separate programs keep their rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
