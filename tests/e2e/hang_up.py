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
import socket
import sys
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, FdStream, TmuxDoor, free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

ENDS_WITHIN = 1.5  # seconds from the hang-up to the end of the process
MENU = b"P)age Sysop"
SETTLE = 0.5  # seconds for the door to be waiting for certain once the screen is there


def hang_up_and_expect_end(door, caller, what):
    time.sleep(SETTLE)
    caller.sock.close()
    code, took = door.wait_end(time.monotonic(), ENDS_WITHIN, what)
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
    port = free_port()
    terminal = TmuxDoor("hangup", door.work)
    try:
        terminal.start(door.demo, door.settings("telnet:127.0.0.1:%d" % port, console="tty"),
                       "'%s' tollbell.cfg 2>'%s'" % (door.program, door.stderr_path))
        deadline = time.monotonic() + 10
        while "waiting for a telnet caller" not in door.stderr():
            if time.monotonic() > deadline:
                raise Failure("chat: the door did not wait for a caller")
            time.sleep(0.05)
        caller = Caller(port)
        at_menu(caller)
        terminal.keys("F10")
        caller.wait("the chat", lambda: caller.screen.contains(b" Chat Mode "))
        caller.key("hello")
        caller.wait("the caller's text", lambda: caller.screen.contains(b"hello"))
        time.sleep(SETTLE)
        caller.sock.close()
        since = time.monotonic()
        code = terminal.exit_code(ENDS_WITHIN, "chat")
        if code != 0:
            raise Failure("chat: exit code %d, expected 0" % code)
        print("ok: telnet, chat: the door ended %.2f s after the hang-up"
              % (time.monotonic() - since))
    finally:
        terminal.close()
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
    cases = [
        lambda b, s: waiting_state(b, s, "menu", state_menu),
        lambda b, s: waiting_state(b, s, "message entry", state_message),
        lambda b, s: waiting_state(b, s, "bulletin's closing key", state_bulletin),
        lambda b, s: waiting_state(b, s, "paging", state_paging),
        chat_in_tmux,
        lambda b, s: line_kind(b, s, "telnet-fd:0", kind_telnet_fd),
        lambda b, s: line_kind(b, s, "fd:N", kind_fd),
        lambda b, s: line_kind(b, s, "stdio", kind_stdio),
        lambda b, s: line_kind(b, s, "pty", kind_pty),
    ]
    return run_cases(__doc__, cases, "every hang-up ends the door at once")


if __name__ == "__main__":
    sys.exit(main())
