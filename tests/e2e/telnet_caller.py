"""A telnet caller for the door, with the standard library only.

Connects to 127.0.0.1:PORT, answers the server's option offers the way a plain telnet client
does, keeps an 80x25 picture of what the door draws (cursor moves, clears, text; colours are
ignored) and answers the door's cursor-position request. Then it walks the menu: bulletin, a
key, quit. Exits 0 when everything was seen, 1 with the reason otherwise.

Usage: telnet_caller.py PORT [hang-up]
With hang-up the caller goes away as soon as it sees "Returning To", while the door is still
saying goodbye; otherwise it waits for the door to hang up.
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slowness  # noqa: E402
from telnet_options import (BINARY, DO, DONT, ECHO, IAC, SB, SE, SGA, WILL,  # noqa: E402,F401
                            WONT, TelnetReader, reply)

NAMES = {BINARY: "BINARY", ECHO: "ECHO", SGA: "SGA"}
STEP_SECONDS = 20  # times the slowness (slowness.py)


class Failure(Exception):
    pass


class Screen:
    """The caller's terminal: 80x25 cells of CP437 bytes."""

    def __init__(self, reply):
        self.reply = reply
        self.rows = [bytearray(b" " * 80) for _ in range(25)]
        self.col = self.row = 0
        self.saved = (0, 0)
        self.pending = b""  # an escape sequence still arriving

    def text(self, row, col, length):
        """length bytes at 1-based (col, row)."""
        return bytes(self.rows[row - 1][col - 1:col - 1 + length])

    def contains(self, needle):
        return any(needle in bytes(r) for r in self.rows)

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                end = self._sequence_end(data, i)
                if end is None:
                    self.pending = data[i:]
                    return
                self._escape(data[i:end])
                i = end
                continue
            if b == 13:
                self.col = 0
            elif b == 10:
                self._line_feed()
            elif b == 8:
                self.col = max(0, self.col - 1)
            elif b >= 32:
                if self.col >= 80:
                    self.col = 0
                    self._line_feed()
                self.rows[self.row][self.col] = b
                self.col += 1
            i += 1

    @staticmethod
    def _sequence_end(data, start):
        if start + 1 >= len(data):
            return None
        if data[start + 1] != ord("["):
            return start + 2
        for j in range(start + 2, len(data)):
            if 0x40 <= data[j] <= 0x7E:
                return j + 1
        return None

    def _line_feed(self):
        if self.row == 24:
            self.rows.pop(0)
            self.rows.append(bytearray(b" " * 80))
        else:
            self.row += 1

    def _escape(self, seq):
        if len(seq) < 3:
            return
        final = chr(seq[-1])
        params = [int(p) if p.isdigit() else 0 for p in seq[2:-1].decode("latin-1").split(";")]
        first = params[0] if params else 0
        if final in "Hf":
            row = params[0] if len(params) > 0 and params[0] else 1
            col = params[1] if len(params) > 1 and params[1] else 1
            self.row, self.col = min(row, 25) - 1, min(col, 80) - 1
        elif final == "J" and first == 2:
            self.rows = [bytearray(b" " * 80) for _ in range(25)]
            self.row = self.col = 0
        elif final == "K":
            for c in range(self.col, 80):
                self.rows[self.row][c] = 32
        elif final == "A":
            self.row = max(0, self.row - max(first, 1))
        elif final == "B":
            self.row = min(24, self.row + max(first, 1))
        elif final == "C":
            self.col = min(79, self.col + max(first, 1))
        elif final == "D":
            self.col = max(0, self.col - max(first, 1))
        elif final == "s":
            self.saved = (self.row, self.col)
        elif final == "u":
            self.row, self.col = self.saved
        elif final == "n" and first == 6:
            self.reply(b"\x1b[%d;%dR" % (self.row + 1, self.col + 1))


class Caller:
    """A caller on 127.0.0.1:port, or on an already connected stream (anything with recv,
    sendall, settimeout and close, such as a socket)."""

    def __init__(self, port=None, stream=None):
        self.port = port
        self.sock = stream or socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.settimeout(0.2)
        self.offers = []        # (verb, option) the server sent
        self.telnet = TelnetReader(lambda verb, option: self._answer(verb, option))
        self.after = b""        # the data bytes since the last mark()
        self.closed = False
        self.screen = Screen(self.send)

    def send(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))

    def _answer(self, verb, option):
        self.offers.append((verb, option))
        answer = reply(verb, option)
        if answer:  # WONT and DONT need none
            self.sock.sendall(answer)

    def _telnet(self, data):
        return self.telnet.data(data)

    def pump(self):
        try:
            data = self.sock.recv(4096)
        except socket.timeout:
            return
        if not data:
            self.closed = True
            return
        data = self._telnet(data)
        self.after += data
        self.screen.feed(data)

    def wait(self, what, condition):
        deadline = time.monotonic() + slowness.seconds(STEP_SECONDS)
        while not condition():
            if self.closed:
                raise Failure("the door hung up while waiting for " + what)
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            self.pump()

    def key(self, ch):
        self.after = b""
        self.send(ch.encode("latin-1"))

    def leave_message(self, text):
        """At the menu: L, recipient 1, one line of text, then /S (what follows is the
        caller's to wait for)."""
        self.key("L")
        self.wait("the recipient question", lambda: self.screen.contains(b"Who Do You Want"))
        self.key("1")
        self.wait("the message lines", lambda: self.screen.contains(b"/S Ends & Saves Message"))
        self.key(text + "\r")
        self.wait("the message's line", lambda: self.screen.contains(text.encode()))
        self.key("/S\r")


def expect(condition, message):
    if not condition:
        raise Failure(message)


def outcome(walk, seen):
    """A caller script's ending: walk() done, "ok: " and what was seen and 0, or "FAIL: " and
    the reason and 1 when it failed."""
    try:
        walk()
    except (Failure, OSError) as e:
        print("FAIL:", e)
        return 1
    print("ok: " + seen)
    return 0


def run(port, hang_up):
    caller = Caller(port)
    menu = b"P)age Sysop"
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(menu)) == menu)

    for option in (BINARY, SGA, ECHO):
        expect((WILL, option) in caller.offers, "no WILL " + NAMES[option] + " offered")
    for option in (BINARY, SGA):
        expect((DO, option) in caller.offers, "no DO " + NAMES[option] + " offered")
    # The frame arrives as CP437 bytes: the logo's corners and the menu box's top left.
    expect(caller.screen.text(2, 4, 4) == b"\xda\xbf\xda\xbf",
           "logo corners missing: %r" % caller.screen.text(2, 4, 4))
    expect(caller.screen.text(10, 2, 4) == b"\xd6\xd2\xc4\xc4",
           "frame corner missing: %r" % caller.screen.text(10, 2, 4))

    # One caller per run: the door no longer listens.
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        raise Failure("the door still takes callers")
    except ConnectionRefusedError:
        pass

    caller.key("B")
    bulletin = b"Press A Key To Continue"
    caller.wait("the bulletin", lambda: caller.screen.contains(bulletin))
    caller.key(" ")
    caller.wait("the menu after the bulletin",
                lambda: not caller.screen.contains(bulletin)
                and caller.screen.text(16, 11, len(menu)) == menu)

    caller.key("Q")
    if hang_up:
        caller.wait("\"Returning To\"", lambda: b"Returning To" in caller.after)
        caller.sock.close()
        return
    caller.wait("the door to hang up", lambda: caller.closed)
    expect(b"Returning To" in caller.after, "no \"Returning To\" after Q: %r" % caller.after)


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["hang-up"]):
        print("usage: telnet_caller.py PORT [hang-up]")
        return 2
    return outcome(lambda: run(int(sys.argv[1]), sys.argv[2:] == ["hang-up"]),
                   "caller saw the menu, the bulletin and \"Returning To\"")


if __name__ == "__main__":
    sys.exit(main())
