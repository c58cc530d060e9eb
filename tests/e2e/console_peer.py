"""A peer of a door's console socket that speaks the console wire itself, for the end-to-end
tests: framing is one type byte, a 16-bit big-endian length and the payload; a viewer opens with
Hello ("TBEL", version, want, rows, columns).

Usage: console_peer.py MODE SOCKET [ARG]
  garbage            sends bytes that are no frame; exits 0 when the door closes the connection
  version N          greets as a viewer of protocol version N; prints the refusal and exits 0
                     when the door refuses and closes
  status             asks for the node's status; prints "ACTIVITY CALLER"
  bells SECONDS      attaches and prints the monotonic time of every bell, one a line
  refused            exits 0 when the door lets this peer no further than a refusal (or the
                     socket's permissions keep it from connecting at all); prints which
  flood SECONDS      attaches and sends Keys frames as fast as the door takes them, again
                     each time the door drops it, for SECONDS; prints how often it was
                     dropped and the last refusal
  silent N SECONDS   opens N connections that never greet; prints "open", then how many the
                     door closed within SECONDS
  ended              attaches and waits (up to 20 s) for the door's "ended" frame; prints
                     "attached" once welcomed, then the reason
"""

import socket
import struct
import sys
import time

HELLO, KEYS = 0x01, 0x02
WELCOME, REFUSED, CELLS, CURSOR, BELL, STATUS, ENDED = 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x8A
ACTIVITIES = ["starting", "menu", "paging", "chat", "message", "shell", "bulletin"]


def frame(kind, payload=b""):
    return struct.pack(">BH", kind, len(payload)) + payload


def hello(version=1, want=0):
    return frame(HELLO, b"TBEL" + struct.pack(">BBHH", version, want, 25, 80))


class Peer:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.closed = False

    def frames(self, timeout):
        """Frames that arrive within timeout seconds (fewer when the door closes)."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            data = None
        except ConnectionResetError:
            data = b""
        if data == b"":
            self.closed = True
        elif data:
            self.buffer += data
        out = []
        while len(self.buffer) >= 3:
            kind, length = struct.unpack(">BH", self.buffer[:3])
            if len(self.buffer) < 3 + length:
                break
            out.append((kind, self.buffer[3:3 + length]))
            self.buffer = self.buffer[3 + length:]
        return out

    def until_closed(self, seconds):
        got = []
        deadline = time.monotonic() + seconds
        while not self.closed and time.monotonic() < deadline:
            got += self.frames(0.2)
        return got


def flood(path, seconds):
    # The same harmless key (a character and scan code no menu takes) a thousand to a frame.
    keys = frame(KEYS, b"\x00\x00" * 1000)
    deadline = time.monotonic() + seconds
    drops, refusal = 0, ""
    while time.monotonic() < deadline:
        peer = Peer(path)
        peer.sock.sendall(hello())
        peer.sock.setblocking(False)
        while time.monotonic() < deadline:
            try:
                peer.sock.send(keys)
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                break
            try:
                data = peer.sock.recv(65536)
                if data == b"":
                    break
                peer.buffer += data
            except BlockingIOError:
                pass
            except OSError:
                break
        else:
            peer.sock.close()
            break
        drops += 1
        peer.sock.setblocking(True)
        for kind, payload in peer.until_closed(1):
            if kind == REFUSED:
                refusal = payload.decode(errors="replace")
        while len(peer.buffer) >= 3:
            kind, length = struct.unpack(">BH", peer.buffer[:3])
            if kind == REFUSED:
                refusal = peer.buffer[3:3 + length].decode(errors="replace")
            peer.buffer = peer.buffer[3 + length:]
        peer.sock.close()
    print("dropped %d times: %s" % (drops, refusal))
    return 0


def silent(path, count, seconds):
    peers = [Peer(path) for _ in range(count)]
    print("open", flush=True)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not all(p.closed for p in peers):
        for p in peers:
            if not p.closed:
                p.frames(0.01)
    print("closed %d of %d" % (sum(p.closed for p in peers), count))
    return 0


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "refused":
        try:
            peer = Peer(path)
        except PermissionError:
            print("permission denied")
            return 0
        try:
            peer.sock.sendall(hello())
        except BrokenPipeError:
            pass  # refused before the greeting went out; the reason is there to read
        got = peer.until_closed(5)
        refusals = [p.decode(errors="replace") for k, p in got if k == REFUSED]
        if peer.closed and refusals and not any(k == WELCOME for k, _ in got):
            print("refused: " + refusals[0])
            return 0
        print("not refused: %r" % got)
        return 1
    if mode == "flood":
        return flood(path, float(sys.argv[3]))
    if mode == "silent":
        return silent(path, int(sys.argv[3]), float(sys.argv[4]))
    peer = Peer(path)
    if mode == "ended":
        peer.sock.sendall(hello())
        deadline = time.monotonic() + 20
        while not peer.closed and time.monotonic() < deadline:
            for kind, payload in peer.frames(0.2):
                if kind == WELCOME:
                    print("attached", flush=True)
                if kind == ENDED:
                    print(payload.decode(errors="replace"))
                    return 0
        return 1
    if mode == "garbage":
        peer.sock.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n" + bytes(range(256)))
        peer.until_closed(5)
        return 0 if peer.closed else 1
    if mode == "version":
        peer.sock.sendall(hello(version=int(sys.argv[3])))
        got = peer.until_closed(5)
        refusals = [p.decode(errors="replace") for k, p in got if k == REFUSED]
        print("\n".join(refusals))
        return 0 if peer.closed and refusals else 1
    if mode == "status":
        peer.sock.sendall(hello(want=1))
        for kind, payload in peer.until_closed(5):
            if kind == STATUS and payload:
                print(ACTIVITIES[payload[0]], payload[1:].decode("cp437"))
                return 0
        return 1
    if mode == "bells":
        peer.sock.sendall(hello())
        deadline = time.monotonic() + float(sys.argv[3])
        while not peer.closed and time.monotonic() < deadline:
            for kind, _ in peer.frames(0.05):
                if kind == BELL:
                    print("%.4f" % time.monotonic(), flush=True)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
