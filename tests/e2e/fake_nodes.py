"""Fake doors on console sockets for the web console's end-to-end tests, served from a thread
of the test: each answers viewers and watchers as a door does (Welcome, Status, the screen,
Refused past its viewer cap), and then either repaints its whole screen as fast as its viewers
take it (a node whose screen never rests) or toggles between paging and the menu, ringing its
bell (a node of the door's user gone mad), or rests. It keeps the keys it was sent, and counts the viewers and watchers attached.
"""

import os
import selectors
import socket
import struct
import threading
import time

HELLO, KEYS = 0x01, 0x02
WELCOME, REFUSED, CELLS, CURSOR, BELL, STATUS = 0x81, 0x82, 0x83, 0x84, 0x85, 0x86
MENU, PAGING = 1, 2
MAX_VIEWERS = 16


def frame(kind, payload=b""):
    return struct.pack(">BH", kind, len(payload)) + payload


def full_screen(serial):
    text = ("screen %08d " % serial).encode() * 200
    cells = b"".join(bytes([c, 0x07]) for c in text[:2000])
    return frame(CELLS, struct.pack(">HH", 0, 2000) + cells) + frame(CURSOR, bytes([0, 0, 6, 7]))


class FakeNode:
    """A fake door serving path; kind "screens", "toggle" or "quiet" (a screen that rests)."""

    def __init__(self, path, kind, caller=b"Fake Caller", period=0.002):
        self.path, self.kind, self.caller, self.period = path, kind, caller, period
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(64)
        self.listener.setblocking(False)
        self.peers = {}  # socket -> {"in": bytes, "out": bytes, "want": None/0/2}
        self.activity = MENU
        self.serial = 0
        self.keys = b""
        self.stopping = False
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def counts(self):
        """(viewers, watchers) attached now."""
        with self.lock:
            wants = [p["want"] for p in self.peers.values()]
        return wants.count(0), wants.count(2)

    def status(self):
        # The console protocol's version 2: the caller's name with its length, then the node's
        # number (none: 0) and the caller's address (none here).
        return frame(STATUS, bytes([self.activity, len(self.caller)]) + self.caller +
                     struct.pack(">H", 0))

    def send(self, sock, data, viewers_only=True):
        peer = self.peers.get(sock)
        if peer is None or peer["want"] is None or (viewers_only and peer["want"] != 0):
            return
        if len(peer["out"]) > (1 << 20):
            return  # behind: what it missed is not kept
        peer["out"] += data

    def greet(self, sock, payload):
        peer = self.peers[sock]
        want = payload[5] if len(payload) > 5 else 0
        if want == 1:
            peer["out"] += self.status()
            peer["closing"] = True
            return
        if want == 0 and sum(1 for p in self.peers.values() if p["want"] == 0) >= MAX_VIEWERS:
            peer["out"] += frame(REFUSED, b"too many viewers are attached (16)")
            peer["closing"] = True
            return
        peer["want"] = want
        if want == 0:
            peer["out"] += frame(WELCOME, b"\x02\x00") + self.status() + full_screen(self.serial)
        else:
            peer["out"] += self.status()

    def take(self, sock):
        peer = self.peers[sock]
        try:
            data = sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.drop(sock)
            return
        peer["in"] += data
        while len(peer["in"]) >= 3:
            kind, length = peer["in"][0], struct.unpack(">H", peer["in"][1:3])[0]
            if len(peer["in"]) < 3 + length:
                break
            payload, peer["in"] = peer["in"][3:3 + length], peer["in"][3 + length:]
            if kind == HELLO and peer["want"] is None:
                self.greet(sock, payload)
            elif kind == KEYS:
                self.keys += payload

    def flush(self, sock):
        peer = self.peers.get(sock)
        if peer is None or not peer["out"]:
            if peer is not None and peer.get("closing"):
                self.drop(sock)
            return
        try:
            sent = sock.send(peer["out"])
            peer["out"] = peer["out"][sent:]
        except BlockingIOError:
            pass
        except OSError:
            self.drop(sock)
            return
        if not peer["out"] and peer.get("closing"):
            self.drop(sock)

    def drop(self, sock):
        with self.lock:
            self.peers.pop(sock, None)
        sock.close()

    def tick(self):
        if self.kind == "screens":
            self.serial += 1
            screen = full_screen(self.serial)
            for sock in list(self.peers):
                self.send(sock, screen)
        elif self.kind == "toggle":
            self.activity = PAGING if self.activity == MENU else MENU
            status = self.status()
            for sock in list(self.peers):
                self.send(sock, status, viewers_only=False)
                if self.activity == PAGING:
                    self.send(sock, frame(BELL))

    def run(self):
        next_tick = time.monotonic()
        while not self.stopping:
            try:
                while True:
                    sock, _ = self.listener.accept()
                    sock.setblocking(False)
                    with self.lock:
                        self.peers[sock] = {"in": b"", "out": b"", "want": None}
            except BlockingIOError:
                pass
            except OSError:
                break
            for sock in list(self.peers):
                if sock in self.peers:
                    self.take(sock)
                if sock in self.peers:
                    self.flush(sock)
            if time.monotonic() >= next_tick:
                self.tick()
                next_tick = time.monotonic() + self.period
            time.sleep(0.0005 if self.kind == "screens" else 0.001)

    def close(self):
        self.stopping = True
        self.thread.join(timeout=5)
        for sock in list(self.peers):
            self.drop(sock)
        self.listener.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass
