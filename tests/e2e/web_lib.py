"""tollbell-web for the end-to-end tests: a password file, the server on a free loopback port
over a directory of console sockets, plain HTTP requests and WebSocket handshakes to it, and a
headless Chromium (Debian's chromium and chromium-driver, unpacked by scripts/bootstrap.sh
under CHROMIUM_ROOT, through python3-selenium).
"""

import base64
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from door_process import run_cases
from telnet_caller import Failure

PASSWORD = "correct horse battery"
CHROMIUM_ROOT = "/usr/lib/chromium"
CHROMIUM = os.path.join(CHROMIUM_ROOT, "chromium")
CHROMEDRIVER = os.path.join(CHROMIUM_ROOT, "chromedriver")


class WebServer:
    """tollbell-web serving directory, with a password of its own; port is the one it took."""

    def __init__(self, build, directory, extra=()):
        self.program = os.path.join(build, "tollbell-web")
        self.work = tempfile.mkdtemp()
        self.password_file = os.path.join(self.work, "web.pass")
        made = subprocess.run([self.program, "--web-password", self.password_file],
                              input=PASSWORD + "\n", capture_output=True, text=True, timeout=30)
        if made.returncode != 0:
            raise Failure("tollbell-web --web-password failed: " + made.stderr)
        self.stderr_path = os.path.join(self.work, "stderr")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [self.program, "--web", "127.0.0.1:0", "--web-password", self.password_file]
                + list(extra) + [directory], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=err)
        deadline = time.monotonic() + 10
        while True:
            found = re.search(r"on http://127\.0\.0\.1:(\d+)/", self.stderr())
            if found:
                self.port = int(found.group(1))
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise Failure("tollbell-web did not start: %r" % self.stderr())
            time.sleep(0.05)
        self.origin = "http://127.0.0.1:%d" % self.port

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) of one request; a header given more than once (Set-Cookie)
        has its values joined with ", ", in order."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            answer = {}
            for name, value in response.getheaders():
                answer[name] = answer[name] + ", " + value if name in answer else value
            return response.status, answer, response.read()
        finally:
            connection.close()

    def request_cookies(self, method, path, body=None, headers=None, source=None):
        """(status, {cookie name: "name=value"} of its Set-Cookie headers) of one request,
        from the loopback address source when given."""
        connection = http.client.HTTPConnection(
            "127.0.0.1", self.port, timeout=60,
            source_address=(source, 0) if source else None)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            response.read()
            cookies = {}
            for name, value in response.getheaders():
                if name.lower() == "set-cookie":
                    pair = value.split(";")[0]
                    cookies[pair.split("=")[0]] = pair
            return response.status, cookies
        finally:
            connection.close()

    def login(self, password=PASSWORD, origin=None, client=None, source=None, known=None):
        """(status, the session cookie or None) of a login POST; origin "" sends none. client
        is sent as X-Forwarded-For, source is the loopback address it comes from, known a
        known browser's cookie to send; the known-browser cookie it got is in self.known."""
        headers = {"Content-Type": "application/x-www-form-urlencoded"}
        origin = self.origin if origin is None else origin
        if origin:
            headers["Origin"] = origin
        if client:
            headers["X-Forwarded-For"] = client
        if known:
            headers["Cookie"] = known
        body = "password=" + password.replace(" ", "+")
        status, cookies = self.request_cookies("POST", "/login", body, headers, source)
        self.known = cookies.get("tollbell-known", cookies.get("__Host-tollbell-known"))
        return status, cookies.get("tollbell", cookies.get("__Host-tollbell"))

    def websocket_status(self, cookie, origin):
        """The status code the server answers a WebSocket handshake with."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=20)
        try:
            return websocket_handshake(sock, self.port, cookie, origin)[0]
        finally:
            sock.close()

    def wakeups(self):
        """The server's context switches so far (each one a wake-up)."""
        total = 0
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        return total

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def websocket_handshake(sock, port, cookie, origin):
    """Sends a WebSocket handshake for /ws (with the cookie and the Origin, when given) on a
    connected socket; (the status code, the bytes that came after the answer's head)."""
    lines = ["GET /ws HTTP/1.1", "Host: 127.0.0.1:%d" % port, "Upgrade: websocket",
             "Connection: Upgrade", "Sec-WebSocket-Version: 13",
             "Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)).decode()]
    if origin:
        lines.append("Origin: " + origin)
    if cookie:
        lines.append("Cookie: " + cookie)
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = sock.recv(4096)
        if not chunk:
            break
        answer += chunk
    status = int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else 0
    return status, answer.partition(b"\r\n\r\n")[2]


def main(doc, cases, passed):
    """A web test's main (run_cases), with SIGTERM (a time limit) ending the case that runs
    through its clean-up, so that no browser, door or server is left behind."""
    def stop(signum, frame):
        raise Failure("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, stop)
    sys.exit(run_cases(doc, cases, passed))


# The page's Notification is wrapped before any script of the page runs, so that the test sees
# each notification made (headless Chromium shows none), and alert() is recorded.
NOTIFICATION_HOOK = """
(() => {
  const Real = window.Notification;
  window.__notes = [];
  window.__alerts = [];
  window.alert = (text) => { window.__alerts.push(String(text)); };
  if (!Real) return;
  class Recorded extends Real {
    constructor(title, options) {
      window.__notes.push({title: String(title), body: String((options || {}).body || "")});
      super(title, options);
      window.__lastNote = this;
    }
  }
  Object.defineProperty(Recorded, "permission", { get: () => Real.permission });
  Recorded.requestPermission = (...args) => Real.requestPermission(...args);
  window.Notification = Recorded;
})();
"""


def chromium(work, origin):
    """Headless Chromium with notifications granted to origin and the hook above."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1000,900", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--disable-quic",
                "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required",
                "--user-data-dir=" + os.path.join(work, "chromium-profile")):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(CHROMEDRIVER, log_path=os.path.join(work, "chromedriver.log"))
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    driver.execute_cdp_cmd("Browser.grantPermissions",
                           {"origin": origin, "permissions": ["notifications"]})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": NOTIFICATION_HOOK})
    return driver


def wait_for(what, condition, seconds=20, interval=0.05):
    """condition()'s first true value within seconds; Failure naming what otherwise. A page
    still loading (no such element yet, or one replaced) counts as not yet."""
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except (NoSuchElementException, StaleElementReferenceException):
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class WebSocketClient:
    """A page's WebSocket on /ws, by hand: rcvbuf makes its receive buffer small (a slow page
    fills it soon), source is the loopback address it connects from."""

    def __init__(self, port, cookie, origin=None, rcvbuf=None, source=None, host=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(20)
        self.sock.connect(("127.0.0.1", port))
        self.status, self.data = websocket_handshake(
            self.sock, port, cookie, origin or "http://127.0.0.1:%d" % port)

    def send_text(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        else:
            head += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _need(self, count, deadline):
        while len(self.data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout()
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError()
            self.data += chunk

    def message(self, seconds=20):
        """(opcode, payload) of the next frame (1 text, 2 binary, 8 close); EOFError at the end
        of the connection, socket.timeout when nothing came in time."""
        deadline = time.monotonic() + seconds
        self._need(2, deadline)
        length, at = self.data[1] & 0x7F, 2
        if length == 126:
            self._need(4, deadline)
            length, at = int.from_bytes(self.data[2:4], "big"), 4
        elif length == 127:
            self._need(10, deadline)
            length, at = int.from_bytes(self.data[2:10], "big"), 10
        self._need(at + length, deadline)
        opcode, payload = self.data[0] & 0x0F, self.data[at:at + length]
        self.data = self.data[at + length:]
        return opcode, payload

    def texts_until(self, condition, seconds=20):
        """The text messages up to and including the first that condition(text) holds for."""
        deadline, texts = time.monotonic() + seconds, []
        while True:
            opcode, payload = self.message(max(0.01, deadline - time.monotonic()))
            if opcode == 1:
                texts.append(payload.decode())
                if condition(texts[-1]):
                    return texts

    def close(self):
        self.sock.close()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
