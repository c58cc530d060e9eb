"""What a VT-style terminal shows of a caller's byte stream: pyte as it is, so ESC[2J clears
without moving the cursor and a form feed is a line feed, as on xterm or PuTTY.

Usage: vt_screen.py [--utf8] [--after-connect] FILE...
Each FILE holds the bytes the door sent, in code page 437 (or UTF-8 with --utf8). With
--after-connect the terminal first shows the three lines a plain telnet client writes before
the door's first byte, so the cursor starts on row 4. For each file, prints the 25 rows of the
80x25 screen, each as 80 characters, then a line "--".
"""

import sys

import pyte

CONNECT_LINES = "Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\nEscape character is '^]'.\r\n"


def render(data, encoding, after_connect):
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    if after_connect:
        stream.feed(CONNECT_LINES)
    stream.feed(data.decode(encoding))
    return screen.display


def main(argv):
    encoding = "cp437"
    after_connect = False
    files = []
    for arg in argv:
        if arg == "--utf8":
            encoding = "utf-8"
        elif arg == "--after-connect":
            after_connect = True
        else:
            files.append(arg)
    if not files:
        print(__doc__)
        return 2
    out = sys.stdout
    for name in files:
        with open(name, "rb") as f:
            rows = render(f.read(), encoding, after_connect)
        for row in rows:
            out.write(row + "\n")
        out.write("--\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
