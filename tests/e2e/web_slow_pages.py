"""Pages that do not keep up with their node, against tollbell-web (the sanitizer build's when
build-asan/tollbell-web is there, the build's own otherwise): a fake door repaints its whole
screen as fast as it is taken. One logged-in page opens the node and stops reading for
SLOW_SECONDS while a second page reads on: the second page's screen keeps coming and the login
page keeps loading throughout; the slow page, when it reads again, finds a message that says
why it was closed, then the close; the server is still running with nothing from the
sanitizer. Then, against the build's own server (a sanitizer's memory is no measure), 100 pages open the
node and never read: the server's memory stays within RSS_BOUND_MIB (measured and printed),
and a new page is still served.

Usage: web_slow_pages.py BUILD_DIR SOURCE_DIR [SLOW_SECONDS]
"""

import json
import os
import shutil
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nodes import FakeNode  # noqa: E402
from telnet_caller import Failure, expect  # noqa: E402
from web_lib import WebServer, WebSocketClient, main, rss_kib  # noqa: E402

SLOW_SECONDS = float(sys.argv.pop(3)) if len(sys.argv) > 3 else 20
STUCK_PAGES = 100
RSS_BOUND_MIB = 64


def server_build(build, source):
    """The sanitizer build's tollbell-web when it has been built, else the normal one."""
    asan = os.path.join(source, "build-asan")
    if os.access(os.path.join(asan, "tollbell-web"), os.X_OK):
        return asan, True
    return build, False


def open_node(page, node="node1"):
    page.texts_until(lambda text: text.startswith('{"nodes":[') and node in text)
    page.send_text("open " + node)
    page.texts_until(lambda text: text.startswith('{"view":'))


def screens_within(page, seconds):
    """The binary messages page reads in seconds."""
    count, deadline = 0, time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            opcode, _ = page.message(max(0.01, deadline - time.monotonic()))
        except socket.timeout:
            break
        count += opcode == 2
    return count


def slow_pages(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    node = FakeNode(os.path.join(directory, "node1"), "screens")
    program_build, sanitized = server_build(build, source)
    print("   tollbell-web of %s%s" % (program_build, " (sanitizer build)" if sanitized else ""))
    server = WebServer(program_build, directory)
    pages = []
    try:
        status, cookie = server.login()
        expect(status == 303 and cookie, "no login: %d" % status)
        slow = WebSocketClient(server.port, cookie, rcvbuf=4096)
        prompt = WebSocketClient(server.port, cookie)
        pages += [slow, prompt]
        expect(slow.status == 101 and prompt.status == 101, "the pages were not let in")
        open_node(slow)
        open_node(prompt)

        # The slow page reads nothing now; the other is served all along, and so is HTTP.
        started, least = time.monotonic(), None
        while time.monotonic() - started < SLOW_SECONDS:
            got = screens_within(prompt, 1.0)
            least = got if least is None else min(least, got)
            status, _, body = server.request("GET", "/")
            expect(status == 200 and b'action="/login"' in body, "the login page did not load")
            expect(server.proc.poll() is None, "the server ended: %r" % server.stderr())
        expect(least and least > 0, "the prompt page went a second without its screen")
        print("ok: a page that stops reading for %.0f s leaves the server serving the others "
              "(at least %d screens a second to the prompt page)" % (SLOW_SECONDS, least))

        texts = []
        try:
            texts = slow.texts_until(lambda text: text.startswith('{"closed":'), 30)
        except (EOFError, socket.timeout):
            pass
        expect(texts and "fell behind" in json.loads(texts[-1])["closed"],
               "the slow page was not told why it was closed: %r" % texts[-1:])
        opcode = None
        try:
            while opcode != 8:
                opcode, _ = slow.message(10)
        except EOFError:
            pass
        expect(opcode == 8, "the slow page's WebSocket did not end with a close")
        expect(server.proc.poll() is None, "the server ended")
        expect("AddressSanitizer" not in server.stderr() and "runtime error" not in
               server.stderr(), "the sanitizer spoke: %s" % server.stderr()[-3000:])
        expect("fell behind" in server.stderr(), "the log does not say a page fell behind")
        print("ok: the slow page is told it fell behind, then closed; no fault%s" %
              (" under the sanitizer" if sanitized else ""))
    finally:
        for page in pages:
            page.close()
        server.close()
        node.close()
        shutil.rmtree(work, ignore_errors=True)


def stuck_pages(build, source):
    # The build's own server: a sanitizer's memory is no measure of the server's.
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    node = FakeNode(os.path.join(directory, "node1"), "screens")
    server = WebServer(build, directory)
    pages = []
    try:
        server.login()
        before = rss_kib(server.proc.pid)
        cookies = []
        for _ in range((STUCK_PAGES + 7) // 8):
            status, session = server.login(known=server.known)
            expect(status == 303, "a login for the stuck pages failed: %d" % status)
            cookies.append(session)
        for i in range(STUCK_PAGES):
            page = WebSocketClient(server.port, cookies[i // 8], rcvbuf=4096)
            expect(page.status == 101, "stuck page %d was not let in: %d" % (i, page.status))
            page.send_text("open node1")
            pages.append(page)
        peak, deadline = 0, time.monotonic() + 10
        while time.monotonic() < deadline:
            peak = max(peak, rss_kib(server.proc.pid))
            time.sleep(0.1)
        print("   %d stuck pages: server RSS %.1f MiB before, at most %.1f MiB in 10 s" %
              (STUCK_PAGES, before / 1024, peak / 1024))
        expect(peak < RSS_BOUND_MIB * 1024, "the server grew to %.1f MiB" % (peak / 1024))
        status, fresh_cookie = server.login(known=server.known)
        fresh = WebSocketClient(server.port, fresh_cookie)
        pages.append(fresh)
        expect(fresh.status == 101, "a new page was refused: %d" % fresh.status)
        open_node(fresh)
        expect(screens_within(fresh, 1.0) > 0, "a new page gets no screen")
        expect(server.proc.poll() is None, "the server ended")
        print("ok: %d pages that never read keep the server under %d MiB" %
              (STUCK_PAGES, RSS_BOUND_MIB))
    finally:
        for page in pages:
            page.close()
        server.close()
        node.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [slow_pages, stuck_pages], "slow and stuck pages leave the server whole and bounded")
