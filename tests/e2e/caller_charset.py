"""The caller's character set, against the built door as a real process with telnet callers.

Each caller is a terminal model (pyte) fed with what the door sends, decoded as UTF-8 or as
code page 437, that answers the cursor-position question as a terminal does (or, for a silent
caller, not at all). Before connecting it shows the three lines a telnet client writes, so the
cursor does not start in the corner.

- TOLLBELL_CALLER_CHARSET=utf8, a UTF-8 terminal: the frame's line drawing at its cells, and an
  e-acute typed in UTF-8 reaches the message files as the CP437 byte 0x82.
- auto, a UTF-8 terminal: the same, and the question leaves nothing on the screen.
- auto, a CP437 terminal: after the question the door's bytes are exactly those that the door
  sends with cp437, and the question leaves nothing on the screen.
- auto, a terminal that never answers (its telnet client answers the option offers at once):
  the door's first byte comes after the wait the round trip gives, its floor of 0.2 s on
  loopback, well before the second a line without a measured round trip waits, and it is the
  door's bytes as they are.

Usage: caller_charset.py BUILD_DIR SOURCE_DIR
"""

import codecs
import os
import re
import sys
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, free_port  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

CONNECT_LINES = "Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\nEscape character is '^]'.\r\n"
MENU = "P)age Sysop"
QUESTION = b"\x1b[6n"
# What the door sends at connection before its own first byte: the question, then either the
# character and the question again and the cells put back, or the question rubbed out.
ANSWERED_PROBE = re.compile(rb"\x1b\[6n\r?\xc2\xa2\x1b\[6n\x1b\[\d+;\d+H +\x1b\[\d+;\d+H")
SILENT_PROBE = re.compile(rb"\x1b\[6n(?:\x08 \x08){4}")


class Terminal:
    """An 80x25 terminal of one character set, as pyte shows it."""

    def __init__(self, encoding, reply=None):
        self.screen = pyte.Screen(80, 25)
        if reply is not None:
            self.screen.write_process_input = lambda text: reply(text.encode("ascii"))
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)("replace")
        self.stream.feed(CONNECT_LINES)

    def feed(self, data):
        self.stream.feed(self.decoder.decode(data))

    def cells(self, row, col, length):
        """length characters from 1-based (row, col)."""
        line = self.screen.buffer[row - 1]
        return "".join(line[c].data for c in range(col - 1, col - 1 + length))

    def contains(self, text):
        return any(text in row for row in self.screen.display)

    def picture(self):
        return list(self.screen.display), (self.screen.cursor.y, self.screen.cursor.x)


class CharsetCaller(Caller):
    """A telnet caller with a pyte terminal; keeps every data byte and when it came."""

    def __init__(self, port, encoding, answers):
        self.stream = b""
        self.arrivals = []  # (seconds since connecting, length of the stream then)
        super().__init__(port)
        self.connected_at = time.monotonic()
        self.encoding = encoding
        self.screen = Terminal(encoding, self.send if answers else None)

    def _telnet(self, data):
        out = super()._telnet(data)
        if out:
            self.stream += out
            self.arrivals.append((time.monotonic() - self.connected_at, len(self.stream)))
        return out

    def type(self, text):
        self.after = b""
        self.send(text.encode(self.encoding))


def expect(condition, message):
    if not condition:
        raise Failure(message)


class CharsetDoor(Door):
    def __init__(self, build, source, charset):
        super().__init__(build, source)
        self.charset = charset

    def settings(self, com1=None, console="none", **more):
        settings = super().settings(com1, console, **more)
        if self.charset is not None:
            settings["TOLLBELL_CALLER_CHARSET"] = self.charset
        return settings

    def file_bytes(self, folder):
        path = os.path.join(self.demo, folder)
        found = b""
        for name in sorted(os.listdir(path)):
            if name != ".keep":
                with open(os.path.join(path, name), "rb") as f:
                    found += f.read()
        return found


def call(build, source, charset, encoding, answers, visit):
    """One run of the door with one caller; visit(caller, door) walks it. Gives the caller."""
    door = CharsetDoor(build, source, charset)
    try:
        port = free_port()
        door.start("telnet:127.0.0.1:%d" % port)
        door.wait_stderr("waiting for a telnet caller on 127.0.0.1:%d" % port)
        caller = CharsetCaller(port, encoding, answers)
        caller.wait("the menu", lambda: caller.screen.cells(16, 11, len(MENU)) == MENU)
        visit(caller, door)
        caller.type("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        code = door.proc.wait(timeout=10)
        expect(code == 0, "exit code %d; stderr: %r" % (code, door.stderr()))
        return caller
    finally:
        door.close()


def frame_at_its_cells(caller, door):
    logo, corner = caller.screen.cells(2, 4, 4), caller.screen.cells(10, 2, 4)
    expect(logo == "┌┐┌┐", "the logo's corners at row 2: %r" % logo)
    expect(corner == "╓╥──", "the frame's corner at row 10: %r" % corner)


def leave_message_with_e_acute(caller, door):
    frame_at_its_cells(caller, door)
    caller.type("L")
    caller.wait("the recipient question", lambda: caller.screen.contains("Who Do You Want"))
    caller.type("1")
    caller.wait("the entry box", lambda: caller.screen.contains("/S Ends & Saves Message"))
    caller.type("Café au lait\r")
    caller.wait("the typed line shown back", lambda: caller.screen.contains("Café au lait"))
    caller.type("/S\r")
    caller.wait("the menu after the message",
                lambda: caller.screen.cells(16, 11, len(MENU)) == MENU
                and not caller.screen.contains("/S Ends"))
    for folder in ("bbs/nwork", "tribbs/display"):
        written = door.file_bytes(folder)
        expect(b"Caf\x82 au lait" in written,
               "%s does not hold Caf\\x82 au lait: %r" % (folder, written[-200:]))


def probe_of(caller, pattern):
    found = pattern.match(caller.stream)
    expect(found is not None, "the stream does not begin with the question: %r"
           % caller.stream[:60])
    return found.end()


def left_nothing_visible(caller, probe_end):
    before = Terminal(caller.encoding)
    after = Terminal(caller.encoding)
    after.feed(caller.stream[:probe_end])
    expect(after.picture() == before.picture(),
           "the question left something on the screen: %r" % (after.picture(),))


def menu_prefix(stream):
    """The stream up to the end of the menu's line of choices."""
    last = b")ulletin"
    end = stream.find(last)
    expect(end >= 0, "no menu in the stream")
    return stream[:end + len(last)]


def main(build, source):
    for charset in ("utf8", "auto"):
        caller = call(build, source, charset, "utf-8", True, leave_message_with_e_acute)
        print("ok: %s, a UTF-8 terminal: the frame's ╓╥ and ┌┐ at their cells, "
              "é lands in the files as 0x82" % charset)
        if charset == "auto":
            left_nothing_visible(caller, probe_of(caller, ANSWERED_PROBE))
            print("ok: auto, a UTF-8 terminal: the question left nothing on the screen")

    plain = call(build, source, "cp437", "cp437", True, frame_at_its_cells)
    expect(plain.stream[:len(QUESTION)] != QUESTION, "cp437 asked the terminal a question")
    door_bytes = menu_prefix(plain.stream)
    expect(b"\xd6\xd2" in door_bytes, "no CP437 frame bytes with cp437")

    caller = call(build, source, "auto", "cp437", True, frame_at_its_cells)
    end = probe_of(caller, ANSWERED_PROBE)
    left_nothing_visible(caller, end)
    expect(menu_prefix(caller.stream[end:]) == door_bytes,
           "auto, a CP437 terminal: the door's bytes differ from cp437's")
    print("ok: auto, a CP437 terminal: the door's bytes unchanged, the question left nothing")

    caller = call(build, source, "auto", "cp437", False, frame_at_its_cells)
    end = probe_of(caller, SILENT_PROBE)
    expect(menu_prefix(caller.stream[end:]) == door_bytes,
           "auto, a silent terminal: the door's bytes differ from cp437's")
    first = next(t for t, length in caller.arrivals if length > len(QUESTION))
    expect(0.19 <= first <= 0.9, "the door's first byte came %.2f s after connecting" % first)
    print("ok: auto, a terminal that never answers: CP437 after %.2f s" % first)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except (Failure, OSError) as e:
        print("FAIL:", e)
        sys.exit(1)
