"""The configuration file named by its host path, against the built door as a real process.

- `tollbell /abs/path/door.cfg` for a file outside drive C: (the door's current directory)
  and for one below it: the door starts, the caller gets the menu and, on Q, "Returning To"
  the BBS of that file's line 3 (which the door reads again by the same name), exit code 0.
- A path to no file: the line "ERROR: Unable to open file '...'!" as it has always been, then
  one line for the sysop that says which host folder drive C: is and how to name the file, on
  standard error (no console) or below the door's last screen (a terminal), exit code 78.

Usage: host_paths.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, RawCaller, TmuxDoor, run_cases  # noqa: E402
from telnet_caller import Failure  # noqa: E402

MENU = b"P)age Sysop"
AT_ONCE = 6.0  # seconds: a start-up that cannot open its file ends after its 2 s pause


def expect(condition, message):
    if not condition:
        raise Failure(message)


def config_text(bbs_name):
    lines = ["GAP", "C:\\BBS", bbs_name, "Jane Sysop", "0", "Y", "\\bbs", "", "Co Sysop", "2"]
    return "".join(line + "\n" for line in lines).encode()


def visit_with(build, source, where):
    """A visit whose configuration file is named by its absolute host path: in a folder of its
    own ("outside") or in a folder below drive C: ("below")."""
    door = Door(build, source)
    elsewhere = tempfile.mkdtemp()
    ours, theirs = socket.socketpair()
    try:
        folder = elsewhere if where == "outside" else os.path.join(door.demo, "doors", "pager")
        os.makedirs(folder, exist_ok=True)
        config = os.path.join(folder, "door.cfg")
        bbs_name = "The %s BBS" % where.capitalize()
        with open(config, "wb") as f:
            f.write(config_text(bbs_name))
        settings = door.settings("fd:%d" % theirs.fileno(), TOLLBELL_CALLER_CHARSET="cp437")
        door.start(settings=settings, pass_fds=(theirs.fileno(),), args=(config,))
        theirs.close()
        caller = RawCaller(ours)
        caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        expect(("Returning To " + bbs_name).encode() in caller.after,
               "%s: no \"Returning To %s\" after Q" % (where, bbs_name))
        code, _ = door.wait_end(time.monotonic(), 10, where)
        expect(code == 0, "%s: exit code %d; stderr: %r" % (where, code, door.stderr()))
        return "ok: tollbell %s (a file %s drive C:) starts, exit code 0" % (config, where)
    finally:
        ours.close()
        door.close()
        shutil.rmtree(elsewhere, ignore_errors=True)


def outside_drive_c(build, source):
    return visit_with(build, source, "outside")


def below_drive_c(build, source):
    return visit_with(build, source, "below")


def hint(root, name):
    return ("tollbell: drive C: is the host folder %s (TOLLBELL_DRIVE_C sets it): name the file "
            "by a DOS name on a drive (%s or C:\\%s is %s/%s) or by the absolute host path of a "
            "file that exists" % (root, name, name, root, name))


def wrong_path_without_console(build, source):
    door = Door(build, source)
    try:
        wrong = os.path.join(door.work, "nowhere", "door.cfg")
        door.start(args=(wrong,))
        code, took = door.wait_end(time.monotonic(), AT_ONCE, "a wrong path")
        expect(code == 78, "exit code %d, expected 78" % code)
        wanted = "\u25a0 ERROR: Unable to open file '%s'!\r\n%s\n" % (wrong, hint(door.demo,
                                                                            "door.cfg"))
        expect(door.stderr() == wanted, "stderr %r, expected %r" % (door.stderr(), wanted))
        return "ok: a wrong path: the line, then the hint, on standard error (%.2f s)" % took
    finally:
        door.close()


def wrong_path_on_a_terminal(build, source):
    door = Door(build, source)
    tmux = TmuxDoor("host-paths", door.work)
    try:
        wrong = "/nowhere-%d/door.cfg" % os.getpid()
        settings = door.settings(console="tty")
        tmux.start(door.demo, settings, "'%s' '%s'" % (door.program, wrong))
        code = tmux.exit_code(AT_ONCE + 2, "a wrong path on a terminal")
        expect(code == 78, "exit code %d, expected 78" % code)
        screen = tmux.screen()
        line = "\u25a0 ERROR: Unable to open file '%s'!" % wrong
        said = hint(door.demo, "door.cfg")
        expect(line in screen and said in screen and screen.index(line) < screen.index(said),
               "the terminal does not show the line and then the hint:\n%s" % screen)
        return "ok: a wrong path on a terminal: the line, then the hint below the screen"
    finally:
        tmux.close()
        door.close()


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [outside_drive_c, below_drive_c, wrong_path_without_console,
                                 wrong_path_on_a_terminal],
                       "configuration files named by their host paths"))
