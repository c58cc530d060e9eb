"""A door on a pseudo-terminal that is its controlling terminal, as BBSes on Linux run doors:
the door is the session leader, its standard input and output the terminal's slave
(TOLLBELL_COM1=stdio). Closing the master (the caller hangs up) sends SIGHUP; the door must end
as for a lost carrier: exit code 0 within a second, the sysop's log's end line saying so, and
the message files whole (a message still being typed is not saved; one being saved is saved
whole or not at all).

Usage: pty_hang_up.py BUILD_DIR SOURCE_DIR
"""

import os
import pty
import signal
import sys
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, FdStream, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

ENDS_WITHIN = 1.0  # seconds from the hang-up to the end of the process
SETTLE = 0.5
MENU = b"P)age Sysop"


class PtyDoor:
    """The door as the session leader of a new pseudo-terminal (python's pty.fork)."""

    def __init__(self, build, source):
        self.door = Door(build, source)
        self.log_path = os.path.join(self.door.work, "sysop.log")
        settings = self.door.settings("stdio", TOLLBELL_LOG="file:" + self.log_path)
        env = self.door.env(settings)
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(self.door.demo)
                os.execve(self.door.program, [self.door.program, "tollbell.cfg"], env)
            finally:
                os._exit(127)
        tty.setraw(self.master)
        self.caller = Caller(stream=FdStream(self.master))
        self.status = None

    def hang_up(self, what, signal_only=False):
        """Closes the master (or, with signal_only, only sends the door SIGHUP, as a terminal's
        hang-up does); the time the door took to end, within ENDS_WITHIN, with exit code 0."""
        if signal_only:
            os.kill(self.pid, signal.SIGHUP)
        else:
            self.caller.sock.close()
        since = time.monotonic()
        while time.monotonic() - since < ENDS_WITHIN:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                break
            time.sleep(0.01)
        else:
            raise Failure("%s: the door still runs %.1f s after the hang-up" % (what, ENDS_WITHIN))
        took = time.monotonic() - since
        if os.WIFSIGNALED(self.status):
            raise Failure("%s: the door was ended by signal %d" % (what, os.WTERMSIG(self.status)))
        code = os.WEXITSTATUS(self.status)
        if code != 0:
            raise Failure("%s: exit code %d, expected 0" % (what, code))
        return took

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read()

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        self.door.close()


def expect_hang_up_logged(door, what):
    lines = door.log().splitlines()
    ends = [line for line in lines if ": end: " in line]
    if len(ends) != 1 or "end: carrier lost (hang-up), exit code 0" not in ends[0]:
        raise Failure("%s: the log's end line is not the hang-up: %r" % (what, lines))


def at_menu(caller):
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)


def menu(build, source):
    door = PtyDoor(build, source)
    try:
        at_menu(door.caller)
        time.sleep(SETTLE)
        took = door.hang_up("menu")
        expect_hang_up_logged(door, "menu")
        return "ok: menu: the door ended %.2f s after the hang-up, logged as one" % took
    finally:
        door.close()


def signal_alone(build, source):
    """SIGHUP while the terminal still reads and writes: the caller is gone all the same."""
    door = PtyDoor(build, source)
    try:
        at_menu(door.caller)
        time.sleep(SETTLE)
        took = door.hang_up("SIGHUP alone", signal_only=True)
        expect_hang_up_logged(door, "SIGHUP alone")
        return "ok: SIGHUP alone: the door ended %.2f s after it" % took
    finally:
        door.close()


def message_being_typed(build, source):
    door = PtyDoor(build, source)
    try:
        caller = door.caller
        at_menu(caller)
        caller.key("L")
        caller.wait("the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
        caller.key("1")
        caller.wait("the entry box", lambda: caller.screen.contains(b"/S Ends & Saves Message"))
        caller.key("half a line")
        caller.wait("the typed text", lambda: caller.screen.contains(b"half a line"))
        time.sleep(SETTLE)
        took = door.hang_up("message")
        expect_hang_up_logged(door, "message")
        if door.door.message_files():
            raise Failure("message: files written: %s" % door.door.message_files())
        return "ok: message being typed: ended %.2f s after the hang-up, nothing saved" % took
    finally:
        door.close()


def message_being_saved(build, source):
    """The hang-up right after /S: the save finishes (or is taken back) before the end."""
    door = PtyDoor(build, source)
    text = "a line saved whole"
    try:
        caller = door.caller
        at_menu(caller)
        caller.leave_message(text)
        time.sleep(0.005)  # the /S on its way in before the master goes
        door.hang_up("save")
        expect_hang_up_logged(door, "save")
        callers_log = os.path.join(door.door.demo, "bbs", "nwork", "callers.log")
        if os.path.exists(os.path.join(door.door.demo, "bbs", "nwork", "callers.jnl")):
            raise Failure("save: the save journal was left behind")
        saved = b""
        if os.path.exists(callers_log):
            with open(callers_log, "rb") as f:
                saved = f.read()
        display = os.path.join(door.door.demo, "tribbs", "display")
        shown = b""
        for name in os.listdir(display):
            if name != ".keep":
                with open(os.path.join(display, name), "rb") as f:
                    shown += f.read()
        logged = "message saved for recipient 1" in door.log()
        whole = text.encode() in saved and saved.endswith(b"\r\n") and text.encode() in shown
        if logged != whole or (not logged and (saved or shown)):
            raise Failure("save: logged as saved: %s, callers log: %r, display file: %r"
                          % (logged, saved, shown))
        return "ok: message being saved: %s" % ("saved whole" if logged else "not saved")
    finally:
        door.close()


def main():
    return run_cases(__doc__, [menu, signal_alone, message_being_typed, message_being_saved],
                     "a hang-up of the door's terminal ends it as a lost carrier")


if __name__ == "__main__":
    sys.exit(main())
