"""What tollbell-web keeps from strangers and from pages, over plain HTTP on loopback: 128 slow
connections from another user (nobody), each sending a request now and then and coming back
when it is cut off, leave the sysop's login page loading every time and the logged-in page
too; a request or a WebSocket for a foreign Host (DNS rebinding) is refused, a name given
with --host is let in; 1000 WebSockets of one session are capped; the descriptor limit is
raised to its hard limit; a password hash others may read is refused; Alt-D from the page
never reaches the door without --allow-shell (the hello says which), other Alt keys do.

Usage: web_strangers.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nodes import FakeNode  # noqa: E402
from telnet_caller import expect  # noqa: E402
from web_lib import PASSWORD, WebServer, WebSocketClient, main  # noqa: E402

SLOW_CONNECTIONS = 128

# Run as nobody: SLOW_CONNECTIONS connections that each send one request every 20 s, and
# open again at once when the server cuts one off; until killed.
SLOW_CLIENT = r"""
import selectors, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port
sel = selectors.DefaultSelector()
def connect():
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    sel.register(s, selectors.EVENT_READ, [time.monotonic() - 20])
for _ in range(count):
    connect()
print("connected", flush=True)
while True:
    for key, _ in sel.select(0.5):
        try:
            data = key.fileobj.recv(65536)
        except OSError:
            data = b""
        if not data:
            sel.unregister(key.fileobj)
            key.fileobj.close()
            connect()
    now = time.monotonic()
    for key in list(sel.get_map().values()):
        if now - key.data[0] >= 20:
            key.data[0] = now
            try:
                key.fileobj.send(request[:-2])  # all but the end of the head, for now
            except OSError:
                pass
"""


def private_directory():
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    return work, directory


def slow_strangers(build, source):
    work, directory = private_directory()
    server = WebServer(build, directory)
    attacker = None
    try:
        status, cookie = server.login()
        expect(status == 303, "no login: %d" % status)
        attacker = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable,
             "-c", SLOW_CLIENT, str(server.port), str(SLOW_CONNECTIONS)],
            stdout=subprocess.PIPE, text=True, cwd="/")
        expect(attacker.stdout.readline().strip() == "connected", "the slow client did not start")
        time.sleep(3)
        loads, slowest = 0, 0.0
        for i in range(16):
            at = time.monotonic()
            status, _, body = server.request("GET", "/")
            page, _, app = server.request("GET", "/", None, {"Cookie": cookie})
            slowest = max(slowest, time.monotonic() - at)
            loads += status == 200 and b'action="/login"' in body and page == 200 and b"app.js" in app
            time.sleep(0.5)
        expect(attacker.poll() is None, "the slow client ended")
        print("   with %d slow connections of nobody: the sysop's pages loaded %d of 16 times "
              "(slowest %.2f s)" % (SLOW_CONNECTIONS, loads, slowest))
        expect(loads == 16, "the sysop's page did not always load")
        print("ok: %d slow connections of another user leave the sysop's page loading" %
              SLOW_CONNECTIONS)
    finally:
        if attacker is not None:
            attacker.kill()
            attacker.wait()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def hosts_and_caps(build, source):
    work, directory = private_directory()
    node = FakeNode(os.path.join(directory, "node1"), "quiet")
    # Started with a low soft descriptor limit, which the server raises to the hard one.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))
    try:
        server = WebServer(build, directory, ["--host", "console.example.org"])
        shell = WebServer(build, directory, ["--allow-shell"])
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    pages = []
    try:
        with open("/proc/%d/limits" % server.proc.pid) as f:
            limit = [line.split()[3:5] for line in f if line.startswith("Max open files")][0]
        expect(limit[0] == limit[1], "the descriptor limit was not raised: %r" % limit)
        print("ok: the descriptor limit is raised to its hard limit (%s)" % limit[0])

        form = {"Content-Type": "application/x-www-form-urlencoded"}
        body = "password=" + PASSWORD.replace(" ", "+")
        for host, allowed in (("evil.example", False), ("evil.example:%d" % server.port, False),
                              ("console.example.org", True), ("localhost:%d" % server.port, True)):
            headers = dict(form, Host=host, Origin="http://" + host)
            status, _, _ = server.request("POST", "/login", body, headers)
            expect((status == 303) == allowed, "a login for Host %s: %d" % (host, status))
        status, cookie = server.login()
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=20)
        request = ("GET /ws HTTP/1.1\r\nHost: evil.example\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://evil.example\r\n"
                   "Cookie: %s\r\n\r\n" % cookie)
        sock.sendall(request.encode())
        answer = sock.recv(4096)
        sock.close()
        expect(answer.startswith(b"HTTP/1.1 421"), "a WebSocket for a foreign Host: %r" % answer[:40])
        print("ok: a foreign Host is refused (421), a name given with --host is not")

        # 1000 WebSockets of one session: a few are let in, the rest refused.
        statuses = {}
        for _ in range(1000):
            page = WebSocketClient(server.port, cookie)
            statuses[page.status] = statuses.get(page.status, 0) + 1
            if page.status == 101:
                pages.append(page)
            else:
                page.close()
        print("   1000 WebSockets of one session: %r" % statuses)
        expect(statuses.get(101, 0) == 8 and statuses.get(429, 0) == 992,
               "the WebSockets of a session are not capped: %r" % statuses)
        for page in pages:
            page.close()
        pages.clear()
        print("ok: 1000 WebSockets of one session are capped at 8")

        # Alt-D: refused without --allow-shell, and the hello says so; other keys go through.
        for web, allowed in ((server, False), (shell, True)):
            if web is shell:
                status, cookie = web.login()
            page = WebSocketClient(web.port, cookie)
            pages.append(page)
            hello = json.loads(page.texts_until(lambda text: True)[0])
            expect(hello == {"hello": {"allow_shell": allowed}}, "the first message: %r" % hello)
            page.texts_until(lambda text: '"node1"' in text)
            page.send_text("open node1")
            page.texts_until(lambda text: text.startswith('{"view":'))
            node.keys = b""
            page.send_text("alt d")
            page.send_text("alt x")
            deadline = time.monotonic() + 10
            while len(node.keys) < (4 if allowed else 2) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.3)
            keys = node.keys
            alt_d, alt_x = bytes([0, 0x20]), bytes([0, 0x2D])
            expect((alt_d in keys) == allowed and alt_x in keys,
                   "Alt-D %s: the door got %r" % ("allowed" if allowed else "refused", keys))
            if not allowed:
                said = page.texts_until(lambda text: text.startswith('{"refused":'))
                expect("--allow-shell" in said[-1], "no word of --allow-shell: %r" % said[-1])
        print("ok: Alt-D from the page reaches the door only with --allow-shell")
    finally:
        for page in pages:
            page.close()
        server.close()
        shell.close()
        node.close()

    program = os.path.join(build, "tollbell-web")
    password_file = os.path.join(work, "pass")
    subprocess.run([program, "--web-password", password_file], input=PASSWORD + "\n",
                   text=True, check=True, capture_output=True, timeout=30)
    os.chmod(password_file, 0o644)
    result = subprocess.run([program, "--web-password", password_file, directory],
                            capture_output=True, text=True, timeout=30)
    expect(result.returncode == 1 and "may be read by others" in result.stderr,
           "a password file others may read: %d %r" % (result.returncode, result.stderr))
    print("ok: a password hash others may read (0644) is refused")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [slow_strangers, hosts_and_caps], "tollbell-web keeps strangers and pages in bounds")
