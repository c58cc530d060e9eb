"""Three doors in one directory of console sockets, as the service recipes run them: each with
a DOOR32.SYS of its own node number (1 to 3) and a telnet caller on descriptor 0, each caller
from a port of its own. Every line of the sysop's log names its node by that number, the start
lines say where the caller is, and tollbell-attach (its list, and its monitor in a terminal)
shows both.

Usage: node_names.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import TmuxDoor, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

NODES = (1, 2, 3)
MENU = b"P)age Sysop"


def door32_sys(node, name):
    lines = ["2", "0", "38400", "Tollbell", str(node), name, name.split()[0], "10", "30", "1",
             str(node)]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


class Nodes:
    def __init__(self, build, source):
        self.build = build
        self.work = tempfile.mkdtemp()
        self.srv = os.path.join(self.work, "srv")
        shutil.copytree(os.path.join(source, "demo"), self.srv)
        shutil.copy(os.path.join(source, "examples", "door32.cfg"), self.srv)
        self.run = os.path.join(self.work, "run")
        os.mkdir(self.run, 0o700)
        self.log_path = os.path.join(self.work, "sysop.log")
        self.doors, self.callers, self.addresses = {}, {}, {}
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(len(NODES))
        for node in NODES:
            drop = os.path.join(self.srv, "node%d" % node)
            os.mkdir(drop)
            with open(os.path.join(drop, "DOOR32.SYS"), "wb") as f:
                f.write(door32_sys(node, "Caller Number%d" % node))
            mine = socket.create_connection(listener.getsockname())
            theirs, _ = listener.accept()
            self.addresses[node] = "127.0.0.1:%d" % mine.getsockname()[1]
            env = {k: v for k, v in os.environ.items() if not k.startswith("TOLLBELL_")}
            env.update({"TOLLBELL_COM1": "telnet-fd:0", "TOLLBELL_CONSOLE": "socket-dir:" + self.run,
                        "TOLLBELL_DRIVE_C": self.srv, "TOLLBELL_DRIVE_D": drop,
                        "TOLLBELL_LOG": "file:" + self.log_path, "TOLLBELL_SOUND": "none"})
            self.doors[node] = subprocess.Popen(
                [os.path.join(build, "tollbell"), "door32.cfg"], cwd=self.srv, env=env,
                stdin=theirs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            theirs.close()
            self.callers[node] = Caller(stream=mine)
        listener.close()
        for caller in self.callers.values():
            caller.wait("the menu", lambda c=caller: c.screen.contains(MENU))

    def quit(self):
        for node, caller in self.callers.items():
            caller.key("Q")
        for node, door in self.doors.items():
            if door.wait(timeout=20) != 0:
                raise Failure("node %d: exit code %d" % (node, door.returncode))

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def close(self):
        for door in self.doors.values():
            if door.poll() is None:
                door.kill()
                door.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def expect_log_names_nodes(site):
    lines = site.log()
    by_pid = {}
    for line in lines:
        found = re.match(r"\S+ tollbell\[(\d+)\]: (.*)$", line)
        if not found:
            raise Failure("a log line of another form: %r" % line)
        by_pid.setdefault(found.group(1), []).append(found.group(2))
    for node in NODES:
        pid = str(site.doors[node].pid)
        own = by_pid.get(pid, [])
        prefix = 'node %d, caller "Caller Number%d": ' % (node, node)
        if not own or not all(event.startswith(prefix) for event in own):
            raise Failure("node %d: lines not naming the node %r: %r" % (node, prefix, own))
        starts = [e for e in own if e.startswith(prefix + "start: ")]
        wanted = "remote on COM1 (telnet-fd:0 from %s)" % site.addresses[node]
        if len(starts) != 1 or wanted not in starts[0]:
            raise Failure("node %d: the start line does not say %r: %r" % (node, wanted, starts))
    return len(lines)


def the_list_and_the_log(build, source):
    site = Nodes(build, source)
    try:
        listed = subprocess.run([os.path.join(build, "tollbell-attach"), site.run],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                timeout=20)
        for node in NODES:
            row = [line for line in listed.stdout.splitlines() if " node%d " % node in line]
            wanted = "node %d, from %s" % (node, site.addresses[node])
            if len(row) != 1 or "Caller Number%d" % node not in row[0] or wanted not in row[0]:
                raise Failure("the list does not show node %d with %r:\n%s"
                              % (node, wanted, listed.stdout))
        site.quit()
        count = expect_log_names_nodes(site)
        return ("ok: the list shows each node's caller and address; all %d log lines name their "
                "node, the start lines the address" % count)
    finally:
        site.close()


def the_monitor(build, source):
    site = Nodes(build, source)
    terminal = TmuxDoor("nodenames", site.work, columns=100, rows=30)
    try:
        terminal.start(site.work, {}, "'%s' '%s'" % (os.path.join(build, "tollbell-attach"),
                                                     site.run))
        for node in NODES:
            terminal.wait_screen("from %s" % site.addresses[node], "the monitor, node %d" % node)
        rows = [line for line in terminal.screen().splitlines() if "Caller Number" in line]
        for node in NODES:
            row = [r for r in rows if "Caller Number%d" % node in r]
            if len(row) != 1 or not re.match(r"\s+%d\s" % node, row[0]) or \
                    site.addresses[node] not in row[0]:
                raise Failure("the monitor's row of node %d: %r" % (node, row))
        terminal.keys("q")
        site.quit()
        return "ok: the monitor shows each node's number, caller and address"
    finally:
        terminal.close()
        site.close()


def main():
    return run_cases(__doc__, [the_list_and_the_log, the_monitor],
                     "nodes are told apart by their number and their caller's address")


if __name__ == "__main__":
    sys.exit(main())
