"""The web console is one viewer of a door however many pages show it, and a chat ends with
its last viewer of any kind: a real door serves its console on a socket, with a telnet caller;
tollbell-web serves it to three pages, and a terminal viewer (a peer of the console wire, as
tollbell-attach is) attaches too: the door counts two viewers. The caller pages and a page
answers with F10. The pages leave and the chat goes on, since the terminal viewer is there;
the terminal viewer leaves and the chat ends. Again with the terminal viewer leaving first:
the chat ends when the last page leaves. Then twenty viewers arriving at once are each
welcomed or refused, never closed without a word.

Usage: web_viewers.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, free_port  # noqa: E402
from telnet_caller import Caller, Failure, expect  # noqa: E402
from web_lib import WebServer, WebSocketClient, main  # noqa: E402

MENU = b"P)age Sysop"
HELLO, TERMINAL = 0x01, 0x04
WELCOME, REFUSED, VIEWERS = 0x81, 0x82, 0x8B


def frame(kind, payload=b""):
    return struct.pack(">BH", kind, len(payload)) + payload


class TerminalViewer:
    """A viewer on the door's socket that sends its terminal type, so that the door tells it
    how many viewers it has."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.viewers = None
        self.welcomed = False

    def greet(self, terminal=True):
        try:
            self.sock.sendall(frame(HELLO, b"TBEL" + struct.pack(">BBHH", 1, 0, 25, 80)))
            if terminal:
                self.sock.sendall(frame(TERMINAL, b"xterm"))
        except OSError:
            pass  # closed already: what it was told, if anything, is read next

    def frames(self, seconds, stop):
        """Reads for up to seconds, or until stop(kinds so far) holds; the kinds read."""
        kinds, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline:
            while len(self.buffer) >= 3:
                kind, length = struct.unpack(">BH", self.buffer[:3])
                if len(self.buffer) < 3 + length:
                    break
                payload = self.buffer[3:3 + length]
                self.buffer = self.buffer[3 + length:]
                kinds.append(kind)
                if kind == VIEWERS:
                    self.viewers = payload[0]
                self.welcomed = self.welcomed or kind == WELCOME
            if stop is not None and stop(kinds):
                return kinds
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                break
            except OSError:
                data = b""
            if not data:
                break
            self.buffer += data
        return kinds

    def wait_viewers(self, count, seconds=10):
        self.frames(seconds, lambda kinds: self.viewers == count)
        return self.viewers

    def close(self):
        self.sock.close()


def start_door(build, source, directory):
    door = Door(build, source)
    port = free_port()
    door.start(settings=door.settings("telnet:127.0.0.1:%d" % port,
                                      console="socket:" + os.path.join(directory, "node1")))
    door.wait_stderr("waiting for a telnet caller")
    caller = Caller(port)
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)
    return door, caller


def pump_until(caller, what, condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        caller.pump()


def in_chat(caller):
    return caller.screen.contains(b"Chat Mode")


def at_menu(caller):
    return caller.screen.text(16, 11, len(MENU)) == MENU and not in_chat(caller)


def chat_ends_with_last_viewer(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    door, caller = start_door(build, source, directory)
    server = WebServer(build, directory)
    things = []
    try:
        status, cookie = server.login()
        expect(status == 303, "no login")
        for order in ("pages first", "terminal first"):
            pages = [WebSocketClient(server.port, cookie) for _ in range(3)]
            things += pages
            for page in pages:
                page.texts_until(lambda text: '"node1"' in text and '"menu"' in text)
                page.send_text("open node1")
                page.texts_until(lambda text: text.startswith('{"view":'))
            terminal = TerminalViewer(os.path.join(directory, "node1"))
            things.append(terminal)
            terminal.greet()
            viewers = terminal.wait_viewers(2)
            expect(viewers == 2, "three pages and a terminal viewer take %r viewer slots" % viewers)
            caller.key("P")
            pages[0].texts_until(lambda text: '"paging":true' in text)
            pages[0].send_text("key F10")
            pump_until(caller, "the chat", lambda: in_chat(caller))
            leaving = pages + [terminal] if order == "pages first" else [terminal] + pages
            for thing in leaving[:-1]:
                thing.close()
                end = time.monotonic() + 1.5
                while time.monotonic() < end:
                    caller.pump()
                expect(in_chat(caller), "%s: the chat ended while a viewer was left" % order)
            leaving[-1].close()
            pump_until(caller, "the chat's end with its last viewer", lambda: at_menu(caller))
            print("ok: %s: three pages and a terminal viewer take 2 viewer slots; the chat "
                  "lasts while one of them is left and ends with the last" % order)
        expect(door.proc.poll() is None, "the door ended")
    finally:
        for thing in things:
            thing.close()
        server.close()
        door.close()
        shutil.rmtree(work, ignore_errors=True)


def crowd_of_viewers(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    door, caller = start_door(build, source, directory)
    viewers = []
    try:
        path = os.path.join(directory, "node1")
        viewers = [TerminalViewer(path) for _ in range(20)]  # all connected before any greets
        for viewer in viewers:
            viewer.greet(terminal=False)
        firsts = [viewer.frames(10, lambda kinds: bool(kinds)) for viewer in viewers]
        kinds = [f[0] if f else 0 for f in firsts]
        print("   20 viewers at once: %d welcomed, %d refused, %d closed without a word" %
              (kinds.count(WELCOME), kinds.count(REFUSED), kinds.count(0)))
        expect(kinds.count(WELCOME) == 16 and kinds.count(REFUSED) == 4,
               "20 viewers at once: %r" % kinds)
        print("ok: of 20 viewers arriving at once, 16 are welcomed and 4 refused with a reason")
    finally:
        for viewer in viewers:
            viewer.close()
        door.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [chat_ends_with_last_viewer, crowd_of_viewers],
         "one viewer for the web console; the chat ends with the last viewer")
