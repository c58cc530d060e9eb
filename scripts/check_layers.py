#!/usr/bin/python3
"""Checks the include lines of src/ against the floors of the tree.

Every source file belongs to the folder it sits in; each folder may include only from the
folders (or the few headers) listed for it below. A new file is checked by its folder, so it
needs no entry here; a new folder does, and the check fails until it has one.

A module is a header and the source of its name (chat.h and chat.cpp). Inside the platform a
module stands on the floor of its source: a header of platform/core/ whose code is in
platform/machine/ is the machine's, and a floor below the machine may not include it. Within a
folder the modules may not include each other in a circle.

Usage: check_layers.py SRC_DIR    (exit status 1 and one line per fault when a rule is broken)
"""
import os
import re
import sys

import tree_check

# What the door, the console and the pager may use of the emulated PC, header by header: the
# CPU, memory, program termination and start values, the node driver and the line attach
# service, the port bus and the UART's registers, and the DOS calls. Nothing else of the core
# (the machine's own reach into its parts, the entry state behind the inline calls, the host it
# is wired to) and nothing of its host.
PC_FACE = ["platform/core/cpu.h", "platform/core/memory.h", "platform/core/program.h",
           "platform/core/program_data.h", "platform/core/node_driver.h",
           "platform/core/line_attach.h", "platform/devices/ports.h",
           "platform/devices/uart_registers.h", "platform/dos/dos.h"]

# Folder (relative to src/) -> include prefixes it may use. Lower floors first.
RULES = {
    "platform/core": ["platform/core/"],
    "platform/devices": ["platform/core/", "platform/devices/"],
    "platform/bios": ["platform/core/", "platform/devices/", "platform/bios/"],
    "platform/dos": ["platform/core/", "platform/devices/", "platform/bios/", "platform/dos/"],
    "platform/machine": ["platform/core/", "platform/devices/", "platform/bios/",
                         "platform/dos/", "platform/machine/"],
    # The two outside worlds sit beside the machine: they implement the core's Host and
    # LineBackend and may read the machine's setup types, never the reverse. The real one has
    # floors of its own: the PC's code page at the bottom; the caller's line kinds and the
    # sysop's console beside each other above it; the process around the program (its set-up,
    # the page command, the sysop's log) above both; and the host that wires them together,
    # in platform/host/ itself, on top.
    "platform/host/codepage": ["platform/host/codepage/"],
    "platform/host/line": ["platform/core/", "platform/machine/machine_config.h",
                           "platform/host/codepage/", "platform/host/line/"],
    "platform/host/console": ["platform/core/", "platform/host/codepage/",
                              "platform/host/console/"],
    "platform/host/process": ["platform/core/", "platform/machine/machine_config.h",
                              "platform/host/codepage/", "platform/host/line/",
                              "platform/host/console/", "platform/host/process/"],
    "platform/host": ["platform/core/", "platform/machine/machine.h",
                      "platform/machine/machine_config.h", "platform/host/"],
    "platform/sim": ["platform/core/", "platform/sim/"],
    "console": PC_FACE + ["console/"],
    "door/core": PC_FACE + ["console/", "door/core/"],
    "door/comm": PC_FACE + ["console/", "door/core/", "door/comm/"],
    "door/setup": PC_FACE + ["console/", "door/core/", "door/setup/"],
    "door/control": PC_FACE + ["console/", "door/core/", "door/comm/", "door/setup/",
                               "door/control/"],
    "door/startup": PC_FACE + ["console/", "door/"],
    "pager": PC_FACE + ["console/", "door/", "pager/"],
    # The sysop's viewer is a program of its own beside the door: it speaks the console wire
    # and draws and reads a terminal with the real host's painter and key decoder.
    "attach": ["platform/core/", "platform/host/", "attach/"],
    # The console in a browser is a program of its own too: the same wire, code page and key
    # pairs, served over HTTP and WebSocket.
    "web": ["platform/core/", "platform/host/", "web/"],
}

# The program's entry wires the machine to the real host: the one file that may name both.
PROGRAM_ENTRY = "pager/main.cpp"
PROGRAM_ENTRY_RULE = RULES["pager"] + ["platform/machine/machine.h", "platform/host/"]

# Above the platform nothing calls the operating system: only C++ standard headers (no ".h").
ABOVE_PLATFORM = ("console", "door/", "pager")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(relative):
    return os.path.dirname(relative)


# A header of these names is the inside of the module it names (dos_file_system_impl.h is part
# of dos_file_system).
INSIDE_SUFFIXES = ("_impl", "_internal")


def module_of(relative):
    module = os.path.splitext(relative)[0]
    for suffix in INSIDE_SUFFIXES:
        if module.endswith(suffix):
            return module[:-len(suffix)]
    return module


def source_folders(src):
    """Module name (file name without extension) -> folders that hold its .cpp."""
    folders = {}
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith(".cpp"):
                folder = os.path.relpath(root, src).replace(os.sep, "/")
                folders.setdefault(os.path.splitext(name)[0], set()).add(folder)
    return folders


def code_folder(target, sources):
    """The folder of the code behind an included header: its own, unless the source of its name
    sits in exactly one other folder."""
    folder = folder_of(target)
    stem = os.path.splitext(os.path.basename(target))[0]
    elsewhere = sources.get(stem, set())
    if folder in elsewhere or len(elsewhere) != 1:
        return folder
    return next(iter(elsewhere))


def circles(edges):
    """One circle (modules, the first again at the end) for each group of modules that reach
    each other, the shortest way round from the first of the group by name."""
    found = []
    placed = set()
    for start in sorted(edges):
        if start in placed:
            continue
        group = {start} | {m for m in reachable(edges, start) if start in reachable(edges, m)}
        placed |= group
        if len(group) < 2:
            continue
        previous, queue = {start: None}, [start]
        while start not in [f for m in queue for f in edges.get(m, ())]:
            following = []
            for module in queue:
                for next_module in sorted(edges.get(module, ())):
                    if next_module in group and next_module not in previous:
                        previous[next_module] = module
                        following.append(next_module)
            queue = following
        last = next(m for m in queue if start in edges.get(m, ()))
        path = [last]
        while previous[path[-1]] is not None:
            path.append(previous[path[-1]])
        found.append(list(reversed(path)) + [start])
    return found


def reachable(edges, start):
    seen, stack = set(), [start]
    while stack:
        for following in edges.get(stack.pop(), ()):
            if following not in seen:
                seen.add(following)
                stack.append(following)
    return seen


def check(src):
    faults = []
    sources = source_folders(src)
    edges = {}  # module -> modules of its own folder that it includes
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            folder = folder_of(relative)
            if relative == PROGRAM_ENTRY:
                allowed = PROGRAM_ENTRY_RULE
            elif folder in RULES:
                allowed = RULES[folder]
            else:
                faults.append(f"{relative}: folder {folder or '.'} has no floor in "
                              "scripts/check_layers.py")
                continue
            above = relative.startswith(ABOVE_PLATFORM)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, target = match.groups()
                    if kind == '"':
                        if not any(target == prefix or (prefix.endswith("/") and
                                                        target.startswith(prefix))
                                   for prefix in allowed):
                            faults.append(f"{relative}:{number}: {folder} may not include "
                                          f"\"{target}\"")
                            continue
                        code = code_folder(target, sources)
                        if (folder.startswith("platform/") and code != folder_of(target)
                                and not (code + "/").startswith(tuple(allowed))):
                            faults.append(f"{relative}:{number}: {folder} may not include "
                                          f"\"{target}\": its code is in {code}/")
                        if folder_of(target) == folder and module_of(target) != module_of(relative):
                            edges.setdefault(module_of(relative), set()).add(module_of(target))
                    elif above and target.endswith(".h"):
                        faults.append(f"{relative}:{number}: {folder} may not include the "
                                      f"system header <{target}>")
    for circle in circles(edges):
        names = [os.path.basename(module) for module in circle]
        faults.append(f"{folder_of(circle[0])}: include circle {' -> '.join(names)}")
    return faults


if __name__ == "__main__":
    sys.exit(tree_check.run(check, __doc__))
