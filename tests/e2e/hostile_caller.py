"""Hostile telnet callers against the built door as a real process.

Each caller reaches the menu as a plain telnet client does; then, on a fresh door each time:
- a negotiation flood (IAC DO 99, IAC WILL 99) without reading a byte of the answers: the door
  treats the caller as a busy line and then hangs up, and ends with exit code 0;
- an endless subnegotiation (10 MB without its end), then its end and the key B: the bulletin
  comes up, and the door ends normally after Q;
- 10 MB of random bytes without reading, then a hang-up: the door ends with exit code 0.
Throughout, the door's resident memory stays within RSS_GROWTH_KB of what it was at the menu.

Usage: hostile_caller.py BUILD_DIR SOURCE_DIR
"""

import contextlib
import os
import random
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hang_up import Door, at_menu, telnet_caller  # noqa: E402
from telnet_caller import IAC, SB, SE, WILL, DO, Failure  # noqa: E402

RSS_GROWTH_KB = 4096
FLOOD_BYTES = 10 * 1024 * 1024
FLOOD_SECONDS = 30     # the longest a flood is kept up when the door takes its bytes slowly
ENDS_WITHIN = 5.0      # seconds from the caller's last byte (or hang-up) to the door's end
TTYPE = 24


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None  # the process has ended


class Memory:
    """The door's resident memory: at the start, and the most seen since."""

    def __init__(self, door):
        self.pid = door.proc.pid
        self.start = rss_kb(self.pid)
        self.most = self.start
        self.last_sample = 0.0

    def sample(self, now=False):
        if not now and time.monotonic() - self.last_sample < 0.02:
            return
        self.last_sample = time.monotonic()
        kb = rss_kb(self.pid)
        if kb is not None:
            self.most = max(self.most, kb)

    def check(self, what):
        grown = self.most - self.start
        if grown > RSS_GROWTH_KB:
            raise Failure("%s: the door grew from %d kB to %d kB" % (what, self.start, self.most))
        print("ok: %s: the door's memory went from %d kB to at most %d kB" %
              (what, self.start, self.most))


def flood(sock, memory, chunk_of, total=FLOOD_BYTES, reader=None):
    """Sends chunks until total bytes went out, the time is up or the door hung up. reader, if
    given, is called between sends (a caller who reads). The bytes sent and whether the
    connection ended."""
    sock.setblocking(False)
    sent = 0
    deadline = time.monotonic() + FLOOD_SECONDS
    chunk = b""
    try:
        while sent < total and time.monotonic() < deadline:
            if not chunk:
                chunk = chunk_of(min(65536, total - sent))
            try:
                n = sock.send(chunk)
            except BlockingIOError:
                n = 0
                time.sleep(0.002)
            sent += n
            chunk = chunk[n:]
            memory.sample()
            if reader is not None:
                try:
                    reader()
                except BlockingIOError:
                    pass  # nothing to read just now
    except (BrokenPipeError, ConnectionResetError):
        return sent, True
    finally:
        sock.setblocking(True)
        sock.settimeout(0.2)
    memory.sample(now=True)
    return sent, False


def expect_end(door, memory, since, what):
    while door.proc.poll() is None:
        memory.sample()
        if time.monotonic() > since + ENDS_WITHIN:
            raise Failure("%s: the door still runs %.0f s after the caller's last byte" %
                          (what, ENDS_WITHIN))
        time.sleep(0.01)
    if door.proc.returncode != 0:
        raise Failure("%s: exit code %d, expected 0; stderr: %r" %
                      (what, door.proc.returncode, door.stderr()))


@contextlib.contextmanager
def caller_at_menu(build, source):
    """A fresh door with a telnet caller at its menu, and the door's memory from then on; the
    door is stopped when the case ends."""
    door = Door(build, source)
    try:
        caller = telnet_caller(door)
        at_menu(caller)
        yield door, caller, Memory(door)
    finally:
        door.close()


def negotiation_flood(build, source):
    what = "negotiation flood without reading"
    with caller_at_menu(build, source) as (door, caller, memory):
        commands = bytes([IAC, DO, 99, IAC, WILL, 99]) * 10923
        sent, ended = flood(caller.sock, memory, lambda size: commands[:size - size % 6 or 6],
                            total=200 * 1024 * 1024)
        since = time.monotonic()
        if not ended:
            # Nothing more can be sent; the hang-up may still be on its way.
            while door.proc.poll() is None and time.monotonic() < since + ENDS_WITHIN:
                memory.sample()
                time.sleep(0.01)
            if door.proc.poll() is None:
                raise Failure("%s: the door still holds the line after %d bytes" % (what, sent))
        expect_end(door, memory, since, what)
        print("ok: %s: the door hung up after %.1f MB and ended with 0" % (what, sent / 2**20))
        memory.check(what)


def endless_subnegotiation(build, source):
    what = "endless subnegotiation"
    with caller_at_menu(build, source) as (door, caller, memory):
        caller.sock.sendall(bytes([IAC, SB, TTYPE]))
        junk = bytes(random.Random(1).randrange(255) for _ in range(65536))  # no IAC in it
        sent, ended = flood(caller.sock, memory, lambda size: junk[:size],
                            reader=caller.pump)
        if ended or sent < FLOOD_BYTES:
            raise Failure("%s: the door took only %d bytes" % (what, sent))
        caller.sock.sendall(bytes([IAC, SE]))
        caller.key("B")
        caller.wait("the bulletin after the subnegotiation",
                    lambda: caller.screen.contains(b"Press A Key To Continue"))
        memory.sample(now=True)
        print("ok: %s: after %d MB and its end, the key B showed the bulletin" %
              (what, sent // 2**20))
        caller.key(" ")
        at_menu(caller)
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        expect_end(door, memory, time.monotonic(), what)
        memory.check(what)


def random_bytes(build, source):
    what = "random bytes without reading"
    with caller_at_menu(build, source) as (door, caller, memory):
        rng = random.Random(2)
        sent, ended = flood(caller.sock, memory, lambda size: rng.randbytes(size))
        # Random keys may have quit the door (Q) or made it hang up (answers nobody reads);
        # otherwise the caller hangs up now.
        how = "it hung up" if ended else "it quit" if door.proc.poll() is not None else None
        if how is None:
            caller.sock.close()
            how = "the caller hung up"
        expect_end(door, memory, time.monotonic(), what)
        print("ok: %s: %.1f MB sent, %s, the door ended with 0" % (what, sent / 2**20, how))
        memory.check(what)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, source = (os.path.abspath(a) for a in sys.argv[1:])
    failed = 0
    for case in (negotiation_flood, endless_subnegotiation, random_bytes):
        try:
            case(build, source)
        except (Failure, OSError) as e:
            print("FAIL:", e)
            failed += 1
    if failed:
        return 1
    print("PASS: no caller grows the door's memory or keeps it from ending")
    return 0


if __name__ == "__main__":
    sys.exit(main())
