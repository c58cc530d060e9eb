#!/usr/bin/python3
"""Checks that every module state instance above the platform registers its start value.

A module keeps its state in one named instance (`ConsoleState gConsole;`, defined at the left
margin of its .cpp). The line after it registers the instance with the program's data
(`const pc::InitialData kConsoleData(gConsole);`), so that a fresh start of the program, as each
test makes one, finds every module as the program found it. An instance without that line would
carry one test's state into the next.

Usage: check_module_state.py SRC_DIR    (exit status 1 and one line per fault)
"""
import os
import re
import sys

import tree_check

ABOVE_PLATFORM = ("console", "door", "pager")
INSTANCE = re.compile(r"^(?!const |constexpr |static |extern |return )[A-Za-z_][\w:<>, ]* "
                      r"(g[A-Z]\w*)\s*(\{\})?;")
REGISTERED = re.compile(r"InitialData\s+\w+\((g[A-Z]\w*)\)")


def check(src):
    faults = []
    for folder in ABOVE_PLATFORM:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, src).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    lines = source.readlines()
                registered = {m.group(1) for line in lines for m in REGISTERED.finditer(line)}
                for number, line in enumerate(lines, 1):
                    match = INSTANCE.match(line)
                    if match and match.group(1) not in registered:
                        faults.append(f"{relative}:{number}: {match.group(1)} does not register "
                                      "its start value (pc::InitialData)")
    return faults


if __name__ == "__main__":
    sys.exit(tree_check.run(check, __doc__))
