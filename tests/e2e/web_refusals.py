"""What tollbell-web refuses, over plain HTTP on loopback: a wrong password; a login, a logout
or a WebSocket without a session or from another site's page (a foreign Origin, no Origin, a
cross-site Sec-Fetch-Site); a flood of logins (refused before the slow hash, even the right
password, with Retry-After); GET requests change nothing. X-Forwarded-Proto counts only with
--trust-proxy (the cookie is then Secure and __Host-); the default address is loopback; a
password file others may write and a socket directory others may write stop the server with
a clear line (a missing password file with the command that makes it); a short password
(before it is asked again) and two that differ are refused when it is set; --version; SIGTERM ends
the server cleanly with connections open.

Usage: web_refusals.py BUILD_DIR SOURCE_DIR
"""

import http.client
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_caller import expect  # noqa: E402
from web_lib import PASSWORD, WebServer, main, websocket_handshake  # noqa: E402


def private_directory():
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    return work, directory


def on_terminal(command, answers):
    """Runs command on a new pseudo-terminal, typing each answer after a prompt (a line that
    ends in ":"); its exit code and everything it wrote."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen(command, stdin=follower, stdout=follower, stderr=follower)
    os.close(follower)
    said = b""
    for answer in answers:
        deadline = time.monotonic() + 10
        while not said.rstrip().endswith(b":") and time.monotonic() < deadline:
            said += os.read(leader, 1024)
        os.write(leader, answer)
        said = b""
    proc.wait(timeout=30)
    try:
        while True:
            chunk = os.read(leader, 1024)
            if not chunk:
                break
            said += chunk
    except OSError:
        pass
    os.close(leader)
    return proc.returncode, said


def requests_refused(build, source):
    work, directory = private_directory()
    server = WebServer(build, directory)
    try:
        status, cookie = server.login("wrong password")
        expect(status == 403 and cookie is None, "a wrong password: %d %r" % (status, cookie))
        status, _, body = server.request("GET", "/")
        expect(status == 200 and b'action="/login"' in body, "no login page without a session")
        expect(b"/app.js" not in body, "the console's page without a session")
        expect(server.websocket_status(None, server.origin) == 401,
               "a WebSocket without a session was not refused")
        expect(server.websocket_status("tollbell=" + "0" * 64, server.origin) == 401,
               "a WebSocket with a made-up session was not refused")
        status, _, _ = server.request("POST", "/logout", "", {"Origin": server.origin})
        expect(status == 401, "a logout without a session: %d" % status)
        print("ok: a wrong password and requests without a session are refused")

        for origin in ("http://evil.example", "null", None):
            status, cookie = server.login(PASSWORD, origin=origin or "")
            expect(status == 403 and cookie is None,
                   "a login from origin %r was let in: %d" % (origin, status))
        status, cookie = server.login()
        expect(status == 303 and cookie, "the right password did not log in: %d" % status)
        expect(server.websocket_status(cookie, server.origin) == 101,
               "the session's own WebSocket was refused")
        for origin in ("http://evil.example", "http://127.0.0.1:%d.evil.example" % server.port,
                       "https://127.0.0.1:%d" % server.port, None):
            expect(server.websocket_status(cookie, origin) == 403,
                   "a WebSocket from origin %r was not refused" % origin)
        status, _, _ = server.request("POST", "/logout", "",
                                      {"Origin": server.origin, "Cookie": cookie,
                                       "Sec-Fetch-Site": "cross-site"})
        expect(status == 403, "a cross-site logout was not refused: %d" % status)
        for path in ("/logout", "/login"):
            server.request("GET", path, None, {"Cookie": cookie, "Origin": server.origin})
        expect(server.websocket_status(cookie, server.origin) == 101,
               "a GET request ended the session")
        status, _, _ = server.request("POST", "/logout", "",
                                      {"Origin": server.origin, "Cookie": cookie})
        expect(status == 303, "the logout did not go through: %d" % status)
        expect(server.websocket_status(cookie, server.origin) == 401,
               "the session outlived its logout")
        expect("evil.example" in server.stderr(), "the refusals are not in the log")
        expect(PASSWORD not in server.stderr(), "the password is in the log")
        print("ok: logins and WebSockets from other origins are refused; GET changes nothing")

        # A flood: the first few are judged, the rest refused without a hash.
        statuses, started = [], time.monotonic()
        for _ in range(30):
            statuses.append(server.login("flood attempt")[0])
        took = time.monotonic() - started
        expect(statuses.count(403) <= 5, "the flood was judged %d times" % statuses.count(403))
        expect(statuses.count(429) >= 25, "the flood was not refused: %r" % statuses)
        status, headers, body = server.request(
            "POST", "/login", "password=" + PASSWORD.replace(" ", "+"),
            {"Origin": server.origin})
        expect(status == 429 and int(headers.get("Retry-After", "0")) > 0,
               "the right password during a flood: %d %r" % (status, headers))
        expect(b"Too many attempts" in body, "no word of the limit on the page")
        print("ok: a login flood is refused (%d of 30 judged, %.2f s)" % (statuses.count(403), took))
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def proxy_and_defaults(build, source):
    work, directory = private_directory()
    plain = WebServer(build, directory, ["--host", "console.example.org"])
    proxied = WebServer(build, directory, ["--trust-proxy", "--host", "console.example.org"])
    try:
        https = {"X-Forwarded-Proto": "https", "Host": "console.example.org",
                 "Origin": "https://console.example.org",
                 "Content-Type": "application/x-www-form-urlencoded"}
        body = "password=" + PASSWORD.replace(" ", "+")
        status, headers, _ = plain.request("POST", "/login", body, https)
        expect(status == 403, "X-Forwarded-Proto was believed without --trust-proxy: %d" % status)
        status, headers, _ = proxied.request("POST", "/login", body, https)
        cookie = headers.get("Set-Cookie", "")
        expect(status == 303 and cookie.startswith("__Host-tollbell=") and "; Secure" in cookie
               and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
               "behind a TLS proxy the cookie is not Secure: %d %r" % (status, cookie))
        status, headers, _ = plain.request("POST", "/login", body,
                                           {"Origin": plain.origin,
                                            "Content-Type": "application/x-www-form-urlencoded"})
        expect(status == 303 and "Secure" not in headers.get("Set-Cookie", "x"),
               "over plain HTTP the cookie is Secure")
        print("ok: X-Forwarded-Proto counts only with --trust-proxy, and makes the cookie Secure")

        # SIGTERM with a page's WebSocket and a kept-alive request open: a clean end.
        cookie = headers["Set-Cookie"].split(";")[0]
        page = socket.create_connection(("127.0.0.1", plain.port), timeout=20)
        expect(websocket_handshake(page, plain.port, cookie, plain.origin)[0] == 101,
               "no WebSocket to hold open")
        kept = http.client.HTTPConnection("127.0.0.1", plain.port, timeout=20)
        kept.request("GET", "/app.css")
        kept.getresponse().read()
        plain.proc.terminate()
        code = plain.proc.wait(timeout=20)
        page.close()
        kept.close()
        expect(code == 0 and "stopped" in plain.stderr(),
               "SIGTERM did not end the server cleanly: %d %r" % (code, plain.stderr()))
        print("ok: SIGTERM ends the server cleanly with connections open")
    finally:
        plain.close()
        proxied.close()

    program = os.path.join(build, "tollbell-web")
    password_file = os.path.join(work, "pass")
    subprocess.run([program, "--web-password", password_file], input=PASSWORD + "\n",
                   text=True, check=True, capture_output=True, timeout=30)
    # The default address: loopback (whether or not its port is free on this machine).
    proc = subprocess.Popen([program, "--web-password", password_file, directory],
                            stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stderr.readline()
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    expect(re.search(r"(on http://127\.0\.0\.1:8023/|cannot listen on 127\.0\.0\.1 port 8023)",
                     line), "the default address is not loopback: %r" % line)

    def refused(args, text, what, stdin=None):
        result = subprocess.run([program] + args, input=stdin, capture_output=True, text=True,
                                timeout=30)
        expect(result.returncode != 0 and text in result.stderr,
               "%s: %d %r" % (what, result.returncode, result.stderr))

    os.chmod(password_file, 0o622)
    refused(["--web-password", password_file, directory], "may be written by others",
            "a password file others may write")
    os.chmod(password_file, 0o600)
    open_dir = os.path.join(work, "open")
    os.mkdir(open_dir)
    os.chmod(open_dir, 0o777)
    refused(["--web-password", password_file, open_dir], "others can write to it",
            "a socket directory others may write")
    refused(["--web-password", password_file, "--web", "1.2.3.4", directory], "ADDR:PORT",
            "an address without a port")
    refused(["--web-password", os.path.join(work, "short")], "at least 8", "a short password",
            stdin="short\n")
    expect(not os.path.exists(os.path.join(work, "short")), "a refused password left a file")

    missing = os.path.join(work, "missing.pass")
    refused(["--web-password", missing, directory],
            "No such file or directory (make it with: tollbell-web --web-password %s)" % missing,
            "a password file not made yet")
    version = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=10)
    expect(version.returncode == 0 and version.stdout.startswith("tollbell-web ") and
           not version.stderr, "--version: %d %r %r" % (version.returncode, version.stdout,
                                                      version.stderr))

    # From a terminal the password is asked twice; two that differ are refused, and one that is
    # too short is refused before it is asked again.
    for what, answers, wanted, unasked in (
            ("two that differ", [b"first password\n", b"other password\n"], b"differ", None),
            ("a short one", [b"short\n"], b"at least 8", b"Again")):
        code, said = on_terminal([program, "--web-password", os.path.join(work, "typed")],
                                 answers)
        expect(code == 1 and wanted in said, "%s: %d %r" % (what, code, said))
        expect(answers[0].strip() not in said, "%s: the password was echoed" % what)
        expect(unasked is None or unasked not in said, "%s: asked again: %r" % (what, said))
        expect(not os.path.exists(os.path.join(work, "typed")), "%s: left a file" % what)
    print("ok: loopback by default; unsafe files, directories and passwords are refused")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [requests_refused, proxy_and_defaults], "tollbell-web refuses what it should")
