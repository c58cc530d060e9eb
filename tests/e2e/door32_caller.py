"""The caller of the DOOR32.SYS test: a telnet caller (telnet_caller.Caller) that sees the menu,
waits until GO_FILE exists (the test has read the sysop's status line by then), pages the sysop
and aborts the page, leaves a message for the sysop, and quits. Exits 0 when everything was
seen, 1 with the reason otherwise.

Usage: door32_caller.py PORT GO_FILE
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_caller import Caller, Failure, expect, outcome  # noqa: E402

MENU = b")age Sysop"
MESSAGE = "Hello from a DOOR32 caller"


def at_menu(caller):
    return caller.screen.text(16, 12, len(MENU)) == MENU


def run(port, go_file):
    caller = Caller(port)
    caller.wait("the menu", lambda: at_menu(caller))
    expect(caller.screen.text(10, 2, 4) == b"\xd6\xd2\xc4\xc4",
           "frame corner missing: %r" % caller.screen.text(10, 2, 4))

    deadline = time.monotonic() + 20
    while not os.path.exists(go_file):
        if time.monotonic() > deadline:
            raise Failure("the test never read the status line")
        caller.pump()

    caller.key("P")
    caller.wait("the paging", lambda: caller.screen.contains(b"Press Any Key To Abort Page"))
    caller.key("x")
    caller.wait("the menu after the page",
                lambda: at_menu(caller) and not caller.screen.contains(b"Abort Page"))

    caller.leave_message(MESSAGE)
    caller.wait("the menu after the message",
                lambda: at_menu(caller) and not caller.screen.contains(b"Saves Message"))

    caller.key("Q")
    caller.wait("the door to hang up", lambda: caller.closed)
    expect(b"Returning To" in caller.after, "no \"Returning To\" after Q: %r" % caller.after)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    return outcome(lambda: run(int(sys.argv[1]), sys.argv[2]),
                   "the caller saw the menu, paged, left a message and quit")


if __name__ == "__main__":
    sys.exit(main())
