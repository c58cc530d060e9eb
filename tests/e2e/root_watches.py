"""Root watches the doors of the door's own user: a door run as another user (nobody, as a
service runs it as tollbell) serves its console in a 0700 directory of that user; root lists
the node and attaches to it with tollbell-attach, which trusts the directory's owner there.
(A socket in such a directory served by a third user is refused, naming the rule and the
users: test_console_socket_hostile.sh.)

Usage: root_watches.py BUILD_DIR SOURCE_DIR
"""

import os
import pwd
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, TmuxDoor, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"


def chown_tree(path, uid, gid):
    os.chown(path, uid, gid)
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            os.chown(os.path.join(top, name), uid, gid)


def attaches_to_nobody_s_door(build, source):
    if os.geteuid() != 0:
        return "skip: root watching another user's door (needs root)"
    nobody = pwd.getpwnam("nobody")
    door = Door(build, source)
    terminal = None
    mine, theirs = socket.socketpair()
    try:
        os.chmod(door.work, 0o755)
        programs = os.path.join(door.work, "bin")
        os.mkdir(programs, 0o755)
        for name in ("tollbell", "tollbell-attach"):
            shutil.copy(os.path.join(build, name), programs)
        chown_tree(door.demo, nobody.pw_uid, nobody.pw_gid)
        nodes = os.path.join(door.work, "nodes")
        os.mkdir(nodes, 0o700)
        os.chown(nodes, nobody.pw_uid, nobody.pw_gid)
        settings = door.settings("telnet-fd:0", console="socket-dir:" + nodes)
        door.proc = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=%d" % nobody.pw_gid, "--clear-groups",
             os.path.join(programs, "tollbell"), "tollbell.cfg"], cwd=door.demo,
            env=door.env(settings), stdin=theirs, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        theirs.close()
        caller = Caller(stream=mine)
        caller.wait("the menu", lambda: caller.screen.contains(MENU))
        attach = os.path.join(programs, "tollbell-attach")
        listed = subprocess.run([attach, nodes], capture_output=True, text=True, timeout=20,
                                stdin=subprocess.DEVNULL)
        if listed.returncode != 0 or "node1" not in listed.stdout or \
                "Tess Caller" not in listed.stdout:
            raise Failure("root's list of nobody's nodes: exit %d, %r %r"
                          % (listed.returncode, listed.stdout, listed.stderr))
        terminal = TmuxDoor("rootwatch", door.work)
        terminal.start(door.work, {}, "'%s' '%s'" % (attach, os.path.join(nodes, "node1")))
        terminal.wait_screen("P)age Sysop", "root's viewer of nobody's door")
        return "ok: root lists nobody's node and attaches to it in nobody's 0700 directory"
    finally:
        if terminal is not None:
            terminal.close()
        mine.close()
        door.close()


def main():
    return run_cases(__doc__, [attaches_to_nobody_s_door], "root watches the door user's nodes")


if __name__ == "__main__":
    sys.exit(main())
