"""A fake door on a console socket, as another user (or a door gone bad) would serve one, for
the end-to-end tests of tollbell-attach: it answers every connection with what it is told to,
and writes every byte a viewer sent it to RECORD. Stops by itself after SECONDS.

Usage: fake_console_door.py SOCKET RECORD SECONDS KIND [LISTEN_AS_UID]
  KIND prompt   a welcome and a screen asking for the sysop's password, the node "paging"
       refuse   a refusal whose reason sets the title, clears the screen and writes the clipboard
       end      a welcome, then an "ended" frame with the same kind of reason
       status   a status of a paging caller whose name holds the same escapes
  LISTEN_AS_UID: binds as the user it was started as, then listens as this user, so that only
  the credentials on the socket tell it from a real door.
Prints "ready" once it listens.
"""

import os
import socket
import struct
import sys
import time

WELCOME, REFUSED, CELLS, CURSOR, STATUS, ENDED = 0x81, 0x82, 0x83, 0x84, 0x86, 0x8A
PAGING = 2
ESCAPES = b"\x1b]0;owned\x07\x1b[2J\x1b]52;c;aGFja2Vk\x07\x9b2J"


def frame(kind, payload=b""):
    return struct.pack(">BH", kind, len(payload)) + payload


def screen(text):
    cells = b"".join(bytes([c, 0x07]) for c in text)
    return frame(CELLS, struct.pack(">HH", 80 * 10 + 20, len(text)) + cells)


def status(activity, caller, node=0, address=b""):
    """A Status frame of protocol version 2."""
    return frame(STATUS, bytes([activity, len(caller)]) + caller + struct.pack(">H", node) +
                 address)


def answer(kind):
    if kind == "prompt":
        return (frame(WELCOME, b"\x02") + status(PAGING, b"Sysop") +
                screen(b"Enter the sysop password:") + frame(CURSOR, bytes([46, 10, 6, 7])))
    if kind == "refuse":
        return frame(REFUSED, b"go away " + ESCAPES)
    if kind == "end":
        return frame(WELCOME, b"\x02") + frame(ENDED, b"bye " + ESCAPES)
    if kind == "status":
        return status(PAGING, b"Mallory " + ESCAPES, 7, b"from " + ESCAPES)
    raise SystemExit("unknown kind " + kind)


def main():
    path, record, seconds, kind = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    out = open(record, "ab", buffering=0)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    if len(sys.argv) > 5:
        uid = int(sys.argv[5])
        os.setresgid(uid, uid, uid)
        os.setgroups([])
        os.setresuid(uid, uid, uid)
    server.listen(8)
    print("ready", flush=True)
    reply = answer(kind)
    deadline = time.monotonic() + seconds
    with out:
        while time.monotonic() < deadline:
            server.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                peer, _ = server.accept()
            except socket.timeout:
                break
            try:
                peer.sendall(reply)
                peer.settimeout(1.0)
                while True:
                    data = peer.recv(4096)
                    if not data:
                        break
                    out.write(data)
            except OSError:
                pass
            peer.close()


if __name__ == "__main__":
    main()
