"""Text files with Linux line ends against the built door as a real process.

Two visits of one caller, the same keys each time: one where every text file the door reads has
CR LF line ends, one where the configuration, the priority list and the bulletin end their lines
in a bare LF and CHAIN.TXT does too, but for its speed line, which ends in CR LF (as WWIV 5.9
on Linux writes it). Both visits must give the caller the same bytes (so the same screens: the
menu with PRIORITY USER, the bulletin row by row, recipient 2's name, "Returning To" the BBS),
the same message files (times of day aside) and the same start line in the sysop's log.

Usage: lf_text_files.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_standin import chain_lines  # noqa: E402
from door_process import Door, RawCaller, run_cases  # noqa: E402
from telnet_caller import Failure  # noqa: E402

MENU = b"P)age Sysop"
BULLETIN = b"Press A Key To Continue"
CONFIG = ["WWIV", "C:\\BBS", "The Toll Booth BBS", "Jane Sysop", "0", "N", "\\bbs", "not used",
          "Co Sysop", "2"]
PRIORITY = ["Guest Of Honour", "Tess Caller", "Jane Sysop"]
SPEED_LINE = 19  # CHAIN.TXT line 20, from 0


def expect(condition, message):
    if not condition:
        raise Failure(message)


def lines_with(lines, ends):
    """lines joined, line i ending in ends(i)."""
    return b"".join(line + ends(i) for i, line in enumerate(lines))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def put_files(door, lf):
    """The door's text files, with LF line ends (and one CR LF in CHAIN.TXT) or CR LF."""
    crlf = lambda i: b"\r\n"  # noqa: E731
    plain = (lambda i: b"\n") if lf else crlf
    chain = (lambda i: b"\r\n" if i == SPEED_LINE else b"\n") if lf else crlf
    demo = door.demo
    os.remove(os.path.join(demo, "bbs", "DOOR.SYS"))
    write(os.path.join(demo, "tollbell.cfg"), lines_with([s.encode() for s in CONFIG], plain))
    write(os.path.join(demo, "priority.txt"), lines_with([s.encode() for s in PRIORITY], plain))
    bulletin = read(os.path.join(demo, "sysop.bul")).split(b"\r\n")
    expect(len(bulletin) > 5, "the demo's bulletin is not in CR LF lines")
    write(os.path.join(demo, "sysop.bul"), lines_with(bulletin[:9], plain))
    write(os.path.join(demo, "bbs", "CHAIN.TXT"),
          lines_with([s.encode("cp437") for s in chain_lines()], chain))


def visit(build, source, lf):
    """One visit: what the caller received, the screens at each step, the message files and
    the sysop log's start line."""
    door = Door(build, source)
    ours, theirs = socket.socketpair()
    try:
        put_files(door, lf)
        log = os.path.join(door.work, "sysop.log")
        settings = door.settings("fd:%d" % theirs.fileno(), TOLLBELL_CALLER_CHARSET="cp437",
                                 TOLLBELL_LOG="file:" + log)
        door.start(settings=settings, pass_fds=(theirs.fileno(),))
        theirs.close()
        caller = RawCaller(ours)
        screens = []

        def step(key, what, condition):
            if key is not None:
                caller.key(key)
            caller.wait(what, condition)
            # The screen is whole once the door has sent nothing more for a while.
            before = -1
            while before != len(caller.all):
                before = len(caller.all)
                caller.pump()
                caller.pump()
            screens.append((what, b"\n".join(bytes(r) for r in caller.screen.rows)))

        at_menu = lambda: caller.screen.text(16, 11, len(MENU)) == MENU  # noqa: E731
        step(None, "the menu", at_menu)
        step("B", "the bulletin", lambda: caller.screen.contains(BULLETIN))
        step(" ", "the menu after the bulletin",
             lambda: not caller.screen.contains(BULLETIN) and at_menu())
        step("L", "the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
        step("2", "the message lines", lambda: caller.screen.contains(b"/S Ends & Saves"))
        step("hello from Linux\r", "the typed line",
             lambda: caller.screen.contains(b"hello from Linux"))
        step("/S\r", "the menu after the message", at_menu)
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        code, _ = door.wait_end(time.monotonic(), 10, "the visit")
        expect(code == 0, "exit code %d; stderr: %r" % (code, door.stderr()))
        files = {}
        for name in ("bbs/nwork/callers.log", "tribbs/display/2.bbs"):
            path = os.path.join(door.demo, name)
            expect(os.path.exists(path), "no %s after the message (lf=%s)" % (name, lf))
            # The time of day a message was written at may differ between the two visits.
            files[name] = re.sub(rb"\d{1,2}:\d\d [ap]m", b"TIME", read(path))
        starts = [line[line.index(": start: ") + 2:]
                  for line in read(log).decode("cp437").splitlines() if ": start: " in line]
        return screens, files, starts, caller.all
    finally:
        ours.close()
        door.close()


def twins(build, source):
    dos = visit(build, source, lf=False)
    linux = visit(build, source, lf=True)
    dos_screens, dos_files, dos_starts, dos_bytes = dos
    lf_screens, lf_files, lf_starts, lf_bytes = linux
    # The CR LF visit is what the door has always shown: check it is the visit meant.
    menu = dict(dos_screens)["the menu"]
    expect(b"PRIORITY USER" in menu, "the CR LF visit shows no PRIORITY USER:\n%s"
           % menu.decode("cp437"))
    bulletin = dict(dos_screens)["the bulletin"].split(b"\n")
    expect(bulletin[11][5:12] == b"Welcome", "bulletin row 12 is %r" % bulletin[11])
    expect(b"Co Sysop" in dict(dos_screens)["the recipient question"],
           "recipient 2 is not offered by name")
    expect(b"Returning To The Toll Booth BBS" in dos_bytes, "no \"Returning To\" the BBS")
    expect(len(dos_starts) == 1 and "remote on COM1" in dos_starts[0]
           and "at 38400 bit/s" in dos_starts[0], "start lines %r" % dos_starts)
    for (what, a), (_, b) in zip(dos_screens, lf_screens):
        expect(a == b, "%s differs with LF line ends:\n%s\n-- with CR LF:\n%s"
               % (what, b.decode("cp437"), a.decode("cp437")))
    expect(dos_bytes == lf_bytes, "the caller got other bytes with LF line ends")
    expect(dos_files == lf_files, "the message files differ: %r\n%r" % (dos_files, lf_files))
    expect(dos_starts == lf_starts, "the start lines differ: %r, %r" % (dos_starts, lf_starts))
    return ("ok: LF configuration, priority list, bulletin and a CHAIN.TXT of LF lines and one "
            "CR LF line give the caller the same %d bytes, screens and files as CR LF" %
            len(dos_bytes))


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [twins], "text files with LF line ends read as their CR LF twins"))
