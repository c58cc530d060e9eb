"""Bells and node lists at a human rate: five fake nodes of the door's user toggle between
paging and the menu every 20 ms, ringing their bells, for SECONDS (10). tollbell-attach DIR
(in a pseudo-terminal) and two pages of tollbell-web (one at the list, one showing a node)
watch them all along: each rings at most once a second (never more than 10 bells within any
10 s, counted; at least one every other second), and a page gets at most a few node lists a
second.

Usage: web_bells.py BUILD_DIR SOURCE_DIR
"""

import os
import pty
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nodes import BELL, FakeNode  # noqa: E402
from telnet_caller import expect  # noqa: E402
from web_lib import WebServer, WebSocketClient, main  # noqa: E402

SECONDS = 10
NODES = 5


def bells_in(payload):
    count, at = 0, 0
    while at + 3 <= len(payload):
        kind, length = struct.unpack(">BH", payload[at:at + 3])
        count += kind == BELL
        at += 3 + length
    return count


def watch_page(page, seconds, counts):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            opcode, payload = page.message(max(0.01, deadline - time.monotonic()))
        except socket.timeout:
            break
        if opcode == 2:
            counts["bells"] += bells_in(payload)
            counts.setdefault("times", []).extend([time.monotonic()] * bells_in(payload))
        elif opcode == 1 and payload.startswith(b'{"nodes":'):
            counts["lists"] += 1


def watch_terminal(attach, directory, seconds, counts):
    leader, follower = pty.openpty()
    proc = subprocess.Popen([attach, directory], stdin=follower, stdout=follower,
                            stderr=follower, env=dict(os.environ, TERM="xterm"))
    os.close(follower)
    out, deadline = b"", time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([leader], [], [], min(0.1, max(0, deadline - time.monotonic())))
            if ready:
                try:
                    chunk = os.read(leader, 65536)
                except OSError:
                    break
                out += chunk
                counts.setdefault("times", []).extend([time.monotonic()] * chunk.count(b"\a"))
        counts["alive"] = proc.poll() is None
    finally:
        os.write(leader, b"q")
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        os.close(leader)
    counts["bells"] = out.count(b"\a")
    counts["drawn"] = out.count(b"Tollbell nodes in")


def most_in_window(times, seconds):
    """The most bells heard within any span of seconds (less 0.1 s for the delivery's jitter)."""
    times = sorted(times)
    return max((sum(1 for t in times if start <= t < start + seconds - 0.1) for start in times),
               default=0)


def rates(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    nodes = []
    server = None
    pages = []
    try:
        server = WebServer(build, directory)
        status, cookie = server.login()
        expect(status == 303, "no login")
        for i in range(NODES):
            nodes.append(FakeNode(os.path.join(directory, "node%d" % (i + 1)), "toggle",
                                  period=0.02))
        at_list = WebSocketClient(server.port, cookie)
        showing = WebSocketClient(server.port, cookie)
        pages += [at_list, showing]
        showing.texts_until(lambda text: '"node1"' in text)
        showing.send_text("open node1")
        time.sleep(1)  # every node attached and toggling
        for page in pages:  # what came before the count starts is not counted
            watch_page(page, 0.5, {"bells": 0, "lists": 0})
        counts = {"list": {"bells": 0, "lists": 0}, "node": {"bells": 0, "lists": 0},
                  "terminal": {}}
        threads = [threading.Thread(target=watch_page, args=(at_list, SECONDS, counts["list"])),
                   threading.Thread(target=watch_page, args=(showing, SECONDS, counts["node"])),
                   threading.Thread(target=watch_terminal,
                                    args=(os.path.join(build, "tollbell-attach"), directory,
                                          SECONDS, counts["terminal"]))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        terminal = counts["terminal"]
        print("   in %d s of %d nodes toggling every 20 ms: tollbell-attach rang %d bells (%d "
              "drawings); the page at the list got %d bells and %d lists, the page showing a "
              "node %d bells and %d lists" %
              (SECONDS, NODES, terminal["bells"], terminal["drawn"], counts["list"]["bells"],
               counts["list"]["lists"], counts["node"]["bells"], counts["node"]["lists"]))
        expect(terminal.get("alive"), "tollbell-attach ended")
        for name, heard in (("tollbell-attach", terminal), ("the page at the list", counts["list"]),
                            ("the page showing a node", counts["node"])):
            most = most_in_window(heard.get("times", []), SECONDS)
            expect(SECONDS // 2 <= heard["bells"] <= SECONDS + 1 and most <= SECONDS,
                   "%s rang %d bells in %d s, %d within %d s" %
                   (name, heard["bells"], SECONDS, most, SECONDS))
        for name in ("list", "node"):
            lists = counts[name]["lists"]
            expect(SECONDS <= lists <= SECONDS * 5,
                   "a page got %d node lists in %d s" % (lists, SECONDS))
        print("ok: bells at most once a second and node lists a few a second, however fast "
              "the nodes change")
    finally:
        for page in pages:
            page.close()
        if server is not None:
            server.close()
        for node in nodes:
            node.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [rates], "bells and node lists at a human rate")
