#!/usr/bin/env python3
"""Plants one include at a time into a file compiled exactly as a library's own sources are
(the flags from compile_commands.json), and checks that the compiler takes the includes the
library may use and refuses the others: each library publishes its own headers only.

Usage: compile_planted.py BUILD_DIR   (exit status 1 and a line per wrong answer when it fails)
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (a source of the library whose flags are used, the include, whether it must compile)
CASES = [
    ("src/form/CallContext.cpp", '#include "form/CallContext.h"', True),
    ("src/form/CallContext.cpp", '#include "platform/support/Text.h"', True),
    ("src/form/CallContext.cpp", '#include "document/WriteBook.h"', False),
    ("src/form/CallContext.cpp", "#include <store/DataModule.h>", False),
    ("src/check/DataCheck.cpp", '#include "store/DataModule.h"', True),
    ("src/check/DataCheck.cpp", '#include "entry/Varnel.h"', False),
    ("src/update/NetUrlJK.cpp", '#include "window/FormMain.h"', False),
    ("src/platform/word/Word.cpp", '#include "platform/jet/Jet.h"', False),
    ("src/platform/word/Word.cpp", '#include "platform/Error.h"', True),
]


def CommandFor(entries, source):
    for entry in entries:
        if entry["file"].endswith("/" + source):
            words = entry.get("arguments") or shlex.split(entry["command"])
            return words, entry["directory"], entry["file"]
    raise SystemExit("compile_planted.py: no compile command for " + source)


def Compiles(words, directory, original, planted):
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD", "-c"):
            continue
        command.append(planted if word == original else word)
    command += ["-fsyntax-only"]
    run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return run.returncode == 0, run.stderr


def main():
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for number, (source, include, allowed) in enumerate(CASES):
            words, directory, original = CommandFor(entries, source)
            planted = os.path.join(folder, "planted%d.cpp" % number)
            with open(planted, "w") as f:
                f.write(include + "\n")
            ok, said = Compiles(words, directory, original, planted)
            if ok != allowed:
                failures.append("%s in %s: %s%s" % (
                    include, os.path.dirname(source), "compiled" if ok else "refused",
                    "" if ok else "\n  " + said.strip().splitlines()[0]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
