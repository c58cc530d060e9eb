"""What the door starts and reads stays bounded, against the built door as a real process.

- A page command that never ends, and 50 pages in a row: one command runs at a time (the door
  never has more than one child), the door's descriptors stay flat, and once the door has
  ended nothing of the command is left.
- Standard error a pipe whose reader has gone, and a pipe nobody drains (full before the door
  starts): a page command that fails makes the door write to it; the door goes on and ends
  with exit code 0 when the caller quits.
- A stdio door whose standard error is the caller's socket: nothing the page command prints
  reaches the caller.
- A DOOR.SYS that says nothing (empty, or random bytes with an early Ctrl-Z): standard error
  names the file and what is wrong with it.
- A 50 MB line in DOOR.SYS and in priority.txt (read at every menu): the door's peak memory
  (VmHWM) stays within a few MB of a run with the usual files; printed as a ratio.

Usage: door_bounds.py BUILD_DIR SOURCE_DIR
"""

import fcntl
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slowness  # noqa: E402
from door_process import Door, door_sys, free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"
ABORT = b"Press Any Key To Abort Page"
PAGES = 50
LONG_LINE = 50 * 1024 * 1024


def connect(port, door):
    """A caller on the door's telnet port, once it listens (standard error may not say so)."""
    deadline = time.monotonic() + slowness.seconds(10)
    while True:
        try:
            return Caller(port)
        except OSError:
            if door.proc.poll() is not None or time.monotonic() > deadline:
                raise Failure("the door never listened on %d (exit %s)" % (port, door.proc.poll()))
            time.sleep(0.05)


def at_menu(caller):
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)


def menu_shown(caller):
    return (caller.screen.text(16, 11, len(MENU)) == MENU and not caller.screen.contains(ABORT)
            and not caller.screen.contains(b"Press A Key To Continue"))


def page_once(caller):
    """P, the page's prompt, a key that stops it (and that the menu ignores), the menu again."""
    caller.key("P")
    caller.wait("the page", lambda: ABORT in caller.after)
    caller.key("z")
    caller.wait("the menu after the page", lambda: menu_shown(caller))


def children(pid):
    out = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid="], capture_output=True,
                         text=True).stdout
    return [int(p) for p in out.split()]


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def quit_and_end(door, caller, what):
    caller.key("Q")
    code, _ = door.wait_end(time.monotonic(), 15, what)
    caller.sock.close()
    if code != 0:
        raise Failure("%s: exit code %d; stderr: %r" % (what, code, door.stderr()[-300:]))


def case_pages(build, source):
    door = Door(build, source, speed=115200)  # the menu's redraws go quickly
    try:
        pids = os.path.join(door.work, "pids")
        port = free_port()
        door.start(settings=door.settings(
            "telnet:127.0.0.1:%d" % port,
            TOLLBELL_ON_PAGE="echo $$ >>'%s'; exec sleep 1000" % pids))
        caller = connect(port, door)
        at_menu(caller)
        most_children, fds = 0, []
        for _ in range(PAGES):
            page_once(caller)
            most_children = max(most_children, len(children(door.proc.pid)))
            fds.append(descriptors(door.proc.pid))
        with open(pids) as f:
            started = [int(line) for line in f if line.strip()]
        if most_children != 1 or len(started) != 1:
            raise Failure("%d pages: up to %d children at once, %d commands started" %
                          (PAGES, most_children, len(started)))
        if max(fds) - min(fds) > 0:
            raise Failure("the door's descriptors went from %d to %d over %d pages" %
                          (min(fds), max(fds), PAGES))
        quit_and_end(door, caller, "the door after %d pages" % PAGES)
        deadline = time.monotonic() + slowness.seconds(3)
        while alive(started[0]) and time.monotonic() < deadline:
            time.sleep(0.05)
        if alive(started[0]):
            raise Failure("the page command (process %d) outlived the door" % started[0])
        print("ok: %d pages with a command that never ends: one child at a time, %d descriptors "
              "throughout, nothing left after the door" % (PAGES, fds[0]))
    finally:
        door.close()


def full_pipe():
    """A pipe nobody drains, filled to the brim: its write end, and the read end to keep."""
    r, w = os.pipe()
    flags = fcntl.fcntl(w, fcntl.F_GETFL)
    fcntl.fcntl(w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, flags)
    return r, w


def case_standard_error(build, source):
    for kind in ("reader gone", "full"):
        door = Door(build, source)
        r, w = full_pipe() if kind == "full" else os.pipe()
        if kind == "reader gone":
            os.close(r)
            r = None
        try:
            port = free_port()
            # A failing command: the door tells standard error about it at each page.
            door.start(settings=door.settings("telnet:127.0.0.1:%d" % port,
                                              TOLLBELL_ON_PAGE="exit 3"), stderr=w)
            os.close(w)
            caller = connect(port, door)
            at_menu(caller)
            for _ in range(3):
                page_once(caller)
                # The command ends; the door reports it at its next wait.
                time.sleep(slowness.seconds(0.2))
            quit_and_end(door, caller, "standard error %s" % kind)
            print("ok: standard error a pipe with its %s: the door went on and ended with 0" %
                  ("reader gone" if kind == "reader gone" else "buffer full"))
        finally:
            if r is not None:
                os.close(r)
            door.close()


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise Failure("no VmHWM for %d" % pid)


def menu_peak(build, source, long_lines):
    door = Door(build, source)
    try:
        if long_lines:
            # Line 10 of DOOR.SYS (the caller's name) and line 1 of priority.txt, 50 MB each.
            lines = door_sys("COM1:", 38400).split(b"\r\n")
            lines[9] = b"Tess Caller" + b"n" * LONG_LINE
            with open(os.path.join(door.demo, "bbs", "DOOR.SYS"), "wb") as f:
                f.write(b"\r\n".join(lines))
            with open(os.path.join(door.demo, "priority.txt"), "wb") as f:
                f.write(b"p" * LONG_LINE + b"\r\nTess Caller\r\n")
        port = free_port()
        door.start("telnet:127.0.0.1:%d" % port)
        caller = connect(port, door)
        at_menu(caller)
        caller.key("B")  # the bulletin, then the menu once more: priority.txt read again
        caller.wait("the bulletin", lambda: b"Press A Key To Continue" in caller.after)
        caller.key("x")
        caller.wait("the menu again", lambda: menu_shown(caller))
        peak = peak_memory_kb(door.proc.pid)
        quit_and_end(door, caller, "long lines" if long_lines else "usual files")
        return peak
    finally:
        door.close()


def case_long_lines(build, source):
    usual = menu_peak(build, source, False)
    long_ = menu_peak(build, source, True)
    print("ok: peak memory with 50 MB lines in DOOR.SYS and priority.txt: %.2f times the usual "
          "run's (%d kB against %d kB)" % (long_ / usual, long_, usual))
    if long_ - usual > 4 * 1024:
        raise Failure("50 MB lines took %d kB more at the peak than the usual files" %
                      (long_ - usual))


def case_stdio_page_command(build, source):
    """A stdio door with standard error on the caller's socket too (as inetd gives it): what
    the page command prints, on its output or its errors, never reaches the caller."""
    door = Door(build, source)
    mine, theirs = socket.socketpair()
    try:
        secret = "ntfy-secret-topic"
        door.start(settings=door.settings(
                       "stdio", TOLLBELL_ON_PAGE="echo %s-out; echo %s-err >&2; ls -l /proc/self/fd"
                       % (secret, secret)),
                   stdin=theirs, stdout=theirs, stderr=theirs)
        theirs.close()
        caller = Caller(stream=mine)
        at_menu(caller)
        seen = b""
        for _ in range(2):
            caller.key("P")
            caller.wait("the page", lambda: ABORT in caller.after)
            time.sleep(slowness.seconds(0.3))  # the command has run and ended by now
            caller.pump()
            seen += caller.after
            caller.key("z")
            caller.wait("the menu after the page", lambda: menu_shown(caller))
            seen += caller.after
        if secret.encode() in seen:
            raise Failure("the page command's output reached the caller: %r" %
                          seen[seen.find(secret.encode()) - 40:][:120])
        quit_and_end(door, caller, "a stdio door with a page command")
        print("ok: a stdio door: nothing of the page command reached the caller's socket")
    finally:
        mine.close()
        door.close()


def case_drop_file_says_nothing(build, source):
    """An empty DOOR.SYS, and one of random bytes with a Ctrl-Z before any line end (CR or LF):
    the reading rules read every field as empty, and standard error says what is wrong."""
    noise = bytes(b for b in os.urandom(3000) if b not in (10, 13, 26))[:2000]
    for kind, content in (("empty", b""), ("random", noise + b"\x1a" + b"line\r\n" * 40)):
        door = Door(build, source)
        try:
            with open(os.path.join(door.demo, "bbs", "DOOR.SYS"), "wb") as f:
                f.write(content)
            port = free_port()
            door.start("telnet:127.0.0.1:%d" % port)
            caller = connect(port, door)
            code, _ = door.wait_end(time.monotonic(), 20, "a DOOR.SYS that says nothing")
            caller.sock.close()
            said = "C:\\BBS\\DOOR.SYS says nothing: it ends before its first line end"
            if said not in door.stderr():
                raise Failure("%s DOOR.SYS: standard error does not say what is wrong: %r" %
                              (kind, door.stderr()))
            print("ok: %s DOOR.SYS: exit %d, standard error names the file and the fault" %
                  (kind, code))
        finally:
            door.close()


def main():
    # The cases side by side: the pages take a second each, the paging cycle's length.
    return run_cases(__doc__, [case_pages, case_standard_error, case_long_lines,
                               case_drop_file_says_nothing, case_stdio_page_command],
                     "page commands, standard error and long lines stay bounded", workers=5)


if __name__ == "__main__":
    sys.exit(main())
