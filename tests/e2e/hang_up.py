"""Callers who hang up, against the built door as a real process.

For each waiting state of the door (the menu, a message being typed, the bulletin's closing
key, the paging cycles, the chat) and for each kind of line (telnet, telnet-fd, fd, stdio,
pty), a caller reaches that state and then closes its end. The door must end within a second
and a half of the hang-up with exit code 0, and a message that was never ended with /S must
not reach the message files. The chat needs the sysop's F10, so that case runs the door in
tmux as the sysop's terminal.

Usage: hang_up.py BUILD_DIR SOURCE_DIR
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_caller import Caller, Failure, free_port  # noqa: E402

ENDS_WITHIN = 1.5  # seconds from the hang-up to the end of the process
MENU = b"P)age Sysop"
SETTLE = 0.5  # seconds for the door to be waiting for certain once the screen is there


class FdStream:
    """A descriptor (the caller's side of a pseudo-terminal) with the socket calls Caller uses."""

    def __init__(self, fd):
        self.fd = fd
        self.timeout = 0.2

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, size):
        ready, _, _ = select.select([self.fd], [], [], self.timeout)
        if not ready:
            raise socket.timeout()
        try:
            return os.read(self.fd, size)
        except OSError:
            return b""

    def sendall(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


class Door:
    """A fresh copy of the demo with a DOOR.SYS for COM1, and the door run on it."""

    def __init__(self, build, source):
        self.program = os.path.join(build, "tollbell")
        self.work = tempfile.mkdtemp()
        self.demo = os.path.join(self.work, "demo")
        shutil.copytree(os.path.join(source, "demo"), self.demo)
        for folder in ("bbs/nwork", "tribbs/display"):
            for name in os.listdir(os.path.join(self.demo, folder)):
                if name != ".keep":
                    os.remove(os.path.join(self.demo, folder, name))
        lines = ["COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "Tess Caller",
                 "Springfield, IL", "555-1234", "555-5678", "SECRET", "110", "5", "12/31/99",
                 "2700", "45", "GR"]
        lines += ["filler %d" % n for n in range(21, 36)] + ["Tess", "filler 37", "Y"]
        with open(os.path.join(self.demo, "bbs", "DOOR.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("latin-1"))
        self.stderr_path = os.path.join(self.work, "stderr")
        self.proc = None

    def env(self, com1, console="none"):
        env = dict(os.environ)
        env.update(TOLLBELL_CONSOLE=console, TOLLBELL_COM1=com1, TOLLBELL_DRIVE_C=self.demo,
                   TOLLBELL_SOUND="none")
        return env

    def start(self, com1, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=()):
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.program, "tollbell.cfg"], cwd=self.demo,
                                         env=self.env(com1), stdin=stdin, stdout=stdout,
                                         stderr=err, pass_fds=pass_fds)

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""  # not made yet

    def wait_stderr(self, text, seconds=10):
        deadline = time.monotonic() + seconds
        while text not in self.stderr():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failure("the door did not say %r; stderr: %r" % (text, self.stderr()))
            time.sleep(0.05)

    def wait_end(self, since, what):
        """The exit code, once the process has ended within ENDS_WITHIN of since."""
        try:
            code = self.proc.wait(timeout=max(0.0, since + ENDS_WITHIN - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("%s: the door still runs %.1f s after the hang-up" % (what, ENDS_WITHIN))
        return code, time.monotonic() - since

    def message_files(self):
        found = []
        for folder in ("bbs/nwork", "tribbs/display"):
            found += [n for n in os.listdir(os.path.join(self.demo, folder)) if n != ".keep"]
        return found

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def hang_up_and_expect_end(door, caller, what):
    time.sleep(SETTLE)
    caller.sock.close()
    code, took = door.wait_end(time.monotonic(), what)
    if code != 0:
        raise Failure("%s: exit code %d, expected 0; stderr: %r" % (what, code, door.stderr()))
    print("ok: %s: the door ended %.2f s after the hang-up" % (what, took))


def telnet_caller(door):
    port = free_port()
    door.start("telnet:127.0.0.1:%d" % port)
    door.wait_stderr("waiting for a telnet caller on 127.0.0.1:%d" % port)
    return Caller(port)


def at_menu(caller):
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)


# --- the waiting states, on a telnet line ------------------------------------------------------

def state_menu(caller):
    pass


def state_message(caller):
    caller.key("L")
    caller.wait("the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
    caller.key("1")
    caller.wait("the entry box", lambda: caller.screen.contains(b"/S Ends & Saves Message"))
    caller.key("half a line")
    caller.wait("the typed text", lambda: caller.screen.contains(b"half a line"))


def state_bulletin(caller):
    caller.key("B")
    caller.wait("the bulletin", lambda: caller.screen.contains(b"Press A Key To Continue"))


def state_paging(caller):
    caller.key("P")
    caller.wait("the paging", lambda: caller.screen.contains(b"Press Any Key To Abort Page"))


def waiting_state(build, source, name, reach):
    door = Door(build, source)
    try:
        caller = telnet_caller(door)
        at_menu(caller)
        reach(caller)
        hang_up_and_expect_end(door, caller, "telnet, " + name)
        if door.message_files():
            raise Failure("%s: files written: %s" % (name, door.message_files()))
    finally:
        door.close()


def chat_in_tmux(build, source):
    """The sysop opens the chat with F10 in a real terminal; the caller then hangs up."""
    door = Door(build, source)
    server = "tollbell-hangup-%d" % os.getpid()
    rc_path = os.path.join(door.work, "rc")
    port = free_port()
    env = " ".join("%s='%s'" % (k, v) for k, v in (
        ("TERM", "tmux-256color"), ("TOLLBELL_CONSOLE", "tty"),
        ("TOLLBELL_COM1", "telnet:127.0.0.1:%d" % port), ("TOLLBELL_DRIVE_C", door.demo),
        ("TOLLBELL_SOUND", "none")))
    command = "cd '%s' && env %s '%s' tollbell.cfg 2>'%s'; echo $? >'%s'; sleep 30" % (
        door.demo, env, door.program, door.stderr_path, rc_path)
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    try:
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", command], check=True)
        deadline = time.monotonic() + 10
        while "waiting for a telnet caller" not in door.stderr():
            if time.monotonic() > deadline:
                raise Failure("chat: the door did not wait for a caller")
            time.sleep(0.05)
        caller = Caller(port)
        at_menu(caller)
        subprocess.run(tmux + ["send-keys", "-t", "0", "F10"], check=True)
        caller.wait("the chat", lambda: caller.screen.contains(b" Chat Mode "))
        caller.key("hello")
        caller.wait("the caller's text", lambda: caller.screen.contains(b"hello"))
        time.sleep(SETTLE)
        caller.sock.close()
        since = time.monotonic()
        while not (os.path.exists(rc_path) and open(rc_path).read().strip()):
            if time.monotonic() > since + ENDS_WITHIN:
                raise Failure("chat: the door still runs %.1f s after the hang-up" % ENDS_WITHIN)
            time.sleep(0.02)
        took = time.monotonic() - since
        code = open(rc_path).read().strip()
        if code != "0":
            raise Failure("chat: exit code %s, expected 0" % code)
        print("ok: telnet, chat: the door ended %.2f s after the hang-up" % took)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        door.close()


# --- the kinds of line, at the menu ------------------------------------------------------------

def kind_telnet_fd(door):
    mine, theirs = socket.socketpair()
    door.start("telnet-fd:0", stdin=theirs)
    theirs.close()
    return Caller(stream=mine)


def kind_fd(door):
    mine, theirs = socket.socketpair()
    door.start("fd:%d" % theirs.fileno(), pass_fds=(theirs.fileno(),))
    theirs.close()
    return Caller(stream=mine)


def kind_stdio(door):
    mine, theirs = socket.socketpair()
    door.start("stdio", stdin=theirs, stdout=theirs)
    theirs.close()
    return Caller(stream=mine)


def kind_pty(door):
    door.start("pty")
    door.wait_stderr("COM1 is /dev/pts/")
    name = door.stderr().split("COM1 is ", 1)[1].split()[0]
    fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return Caller(stream=FdStream(fd))


def line_kind(build, source, name, connect):
    door = Door(build, source)
    try:
        caller = connect(door)
        at_menu(caller)
        hang_up_and_expect_end(door, caller, name + ", menu")
    finally:
        door.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, source = (os.path.abspath(a) for a in sys.argv[1:])
    cases = [
        lambda: waiting_state(build, source, "menu", state_menu),
        lambda: waiting_state(build, source, "message entry", state_message),
        lambda: waiting_state(build, source, "bulletin's closing key", state_bulletin),
        lambda: waiting_state(build, source, "paging", state_paging),
        lambda: chat_in_tmux(build, source),
        lambda: line_kind(build, source, "telnet-fd:0", kind_telnet_fd),
        lambda: line_kind(build, source, "fd:N", kind_fd),
        lambda: line_kind(build, source, "stdio", kind_stdio),
        lambda: line_kind(build, source, "pty", kind_pty),
    ]
    failed = 0
    for case in cases:
        try:
            case()
        except (Failure, OSError, subprocess.SubprocessError) as e:
            print("FAIL:", e)
            failed += 1
    if failed:
        return 1
    print("PASS: every hang-up ends the door at once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
