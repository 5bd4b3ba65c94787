#!/usr/bin/env python3
"""Checks that every #include under SRC points down the layers of the code.

The folders below, with the folders each may use directly; what those may use, it may use too.
A file may include headers of its own folder and of every folder below it; an include of a
folder above it, of a sibling, or of a folder this table does not know fails the check.

The folders of libvarnel-core.so include nothing of Qt or libcurl either, and only the exports
(entry), the window and the window module include the call record (form/CallContext.h). Includes in angle
brackets count when they name a folder of the table (<store/DataModule.h>), and the table lists
only edges some file uses.

Usage: check_layers.py SRC   (exit status 1 and one line per offending include when it fails)
"""
import os
import re
import sys

USES = {
    "platform": [],  # Error.h, the one exception hierarchy, sits at the root of the platform
    "platform/support": [],
    "platform/win": ["platform", "platform/support"],
    "platform/data": ["platform/win"],
    "platform/jet": ["platform/data"],
    "platform/word": ["platform", "platform/support"],
    "platform/dialogs": ["platform"],  # no toolkit: the window module is loaded
    "platform/ui": ["platform/data", "platform/dialogs"],
    "form": ["platform/support"],
    "document": ["form", "platform/word", "platform/jet", "platform/dialogs"],
    "store": ["document"],
    "check": ["store"],
    "entry": ["check"],  # the exports: nothing of the toolkit or the HTTP client
    "columns": ["platform/jet", "platform/ui"],
    "update": ["store", "platform/win", "platform/word", "platform/dialogs"],
    "window": ["columns", "store"],
    "module": ["window", "update"],
}

# The folders of libvarnel-core.so, which a process loads without the window module: none of
# them may include a header of the toolkit or of the HTTP client.
WITHOUT_TOOLKIT = {"platform", "platform/support", "platform/win", "platform/data",
                   "platform/jet", "platform/word", "platform/dialogs", "form", "document",
                   "store", "check", "entry"}
TOOLKIT = re.compile(r'^\s*#\s*include\s+<((?:Q|qt|curl/)[^>]*)>', re.M)

# The exports' call record: read only where a call comes in, which builds the visit's context
# from it once; everything below is handed that context.
CALL_RECORD = "form/CallContext.h"
READ_CALL_RECORD = {"entry", "window", "module"}

# A header of the project, in quotes or in angle brackets (<store/DataModule.h> is one too).
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)
SOURCES = (".h", ".hpp", ".hh", ".hxx", ".inl", ".cpp", ".cc", ".cxx")
TOP_FOLDERS = {folder.split("/")[0] for folder in USES}


def Reachable(folder):
    seen, todo = set(), [folder]
    while todo:
        for used in USES[todo.pop()]:
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


def FolderOf(relative):
    """The table's folder that holds a path relative to SRC (the longest that matches)."""
    parts = relative.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in USES:
            return candidate
        parts.pop()
    return None


def main(src):
    problems = []
    present = set()  # the table's folders that hold files here
    used = set()  # (folder, folder it includes a header of)
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            folder = FolderOf(relative)
            if folder is None:
                if relative.count("/") > 0:
                    problems.append(f"{relative}: folder not in the layer table")
                continue
            present.add(folder)
            allowed = Reachable(folder) | {folder}
            with open(path, encoding="utf-8", errors="replace") as text:
                content = text.read()
                if folder in WITHOUT_TOOLKIT:
                    for match in TOOLKIT.finditer(content):
                        problems.append(f"{relative}: includes <{match.group(1)}>: {folder} is "
                                        "loaded without the toolkit and the HTTP client")
                for match in INCLUDE.finditer(content):
                    quoted, angled = match.group(1), match.group(2)
                    included = quoted or angled
                    if "/" not in included:
                        continue  # the public headers in include/, or a file beside it
                    if angled and included.split("/")[0] not in TOP_FOLDERS:
                        continue  # a library's header
                    target = FolderOf(included)
                    if target is not None and target != folder:
                        used.add((folder, target))
                    if (included == CALL_RECORD and folder.split("/")[0] not in READ_CALL_RECORD
                            and os.path.splitext(relative)[0] != os.path.splitext(CALL_RECORD)[0]):
                        problems.append(f"{relative}: includes {included}: only the exports and "
                                        "the window read the call record")
                    if target is None:
                        problems.append(f"{relative}: includes {included}, of no known folder")
                    elif target not in allowed:
                        problems.append(f"{relative}: includes {included}: {folder} may not use {target}")
    # The table allows what is used, no more: an edge no file takes is a door left open.
    for folder, targets in USES.items():
        for target in targets:
            if folder in present and target in present and (folder, target) not in used:
                problems.append(f"the table lets {folder} use {target}, which no file of it does")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
