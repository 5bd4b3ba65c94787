#!/usr/bin/env python3
"""Checks that libvarnel.so defines every function the two public headers declare, and nothing
else: the library hands each call to its core, one function at a time, so a function added to a
header without its counterpart in the library would be missing only there.

Usage: every_declared_function.py LIBRARY HEADER...
"""
import re
import subprocess
import sys



def main(library, headers):
    declared = set()
    for header in headers:
        text = open(header, encoding="utf-8").read()
        text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)  # comments name functions too
        for line in text.splitlines():
            if line.lstrip().startswith("#"):
                continue
            # A declaration: a return type, the name, its parameters, a semicolon.
            match = re.match(r"\s*(?:const\s+)?\w+(?:\s+|\s*\*+\s*)(?:VARNEL_STDCALL\s+)?(\w+)\s*\(", line)
            if match:
                declared.add(match.group(1))
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    defined = {parts[-1] for parts in (line.split() for line in symbols.splitlines())
               if len(parts) >= 3 and parts[1] == "T"}
    problems = [f"declared but not in the library: {name}" for name in sorted(declared - defined)]
    problems += [f"in the library but declared nowhere: {name}" for name in sorted(defined - declared)]
    for problem in problems:
        print(problem)
    print(f"{len(declared)} functions declared")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
