"""The README's nginx set-up in front of tollbell-web, for real: the snippet is taken from the
README as it stands, given a self-signed certificate made by openssl for 127.0.0.1 and a free
port, and run by Debian's nginx on loopback; over HTTPS the login sets a Secure, __Host- cookie,
the WebSocket (wss) through the proxy is let in with the page's origin and answers its hello
and the node list, a foreign origin is refused through the proxy too, and the log names the client the proxy
saw.

Usage: web_proxy.py BUILD_DIR SOURCE_DIR
"""

import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import free_port  # noqa: E402
from telnet_caller import Failure, expect  # noqa: E402
from web_lib import PASSWORD, WebServer, main, websocket_handshake  # noqa: E402


def readme_snippet(source):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        found = re.search(r"```nginx\n(.*?)```", f.read(), re.S)
    if not found:
        raise Failure("the README has no nginx snippet")
    return found.group(1)


def nginx_config(snippet, work, port, upstream):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    text = snippet.replace("listen 443 ssl;", "listen 127.0.0.1:%d ssl;" % port)
    text = re.sub(r"ssl_certificate\s+\S+;", "ssl_certificate %s;" % cert, text)
    text = re.sub(r"ssl_certificate_key\s+\S+;", "ssl_certificate_key %s;" % key, text)
    text = text.replace("http://127.0.0.1:8023", "http://127.0.0.1:%d" % upstream)
    for needed in (str(port), cert, key, str(upstream)):
        expect(needed in text, "the README's snippet changed: cannot put %s in it" % needed)
    temp = "".join("    %s_temp_path %s;\n" % (kind, os.path.join(work, kind))
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return ("daemon off;\nmaster_process off;\npid %s;\nerror_log %s warn;\n"
            "events { worker_connections 64; }\nhttp {\n    access_log off;\n%s%s}\n"
            % (os.path.join(work, "nginx.pid"), os.path.join(work, "nginx.log"), temp, text))


def wss_handshake(port, context, cookie, origin):
    """The status of a WebSocket handshake over TLS, and the first two messages' text on 101
    (joined by a new line)."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock = context.wrap_socket(raw, server_hostname="127.0.0.1")
    try:
        status, data = websocket_handshake(sock, port, cookie, origin)
        if status != 101:
            return status, None
        texts = []
        while len(texts) < 2:
            while len(data) < 2 or len(data) < 2 + (data[1] & 0x7F):
                data += sock.recv(4096)
            length = data[1] & 0x7F
            expect(length < 126, "an unexpectedly long message")
            texts.append(data[2:2 + length].decode())
            data = data[2 + length:]
        return status, "\n".join(texts)
    finally:
        sock.close()


def behind_nginx(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    server = WebServer(build, directory, ["--trust-proxy"])
    nginx = None
    try:
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", os.path.join(work, "key.pem"), "-out", os.path.join(work, "cert.pem")],
            capture_output=True, text=True, timeout=60)
        expect(made.returncode == 0, "openssl made no certificate: " + made.stderr)
        port = free_port()
        config = os.path.join(work, "nginx.conf")
        with open(config, "w") as f:
            f.write(nginx_config(readme_snippet(source), work, port, server.port))
        checked = subprocess.run(["nginx", "-t", "-c", config, "-p", work],
                                 capture_output=True, text=True, timeout=30)
        expect(checked.returncode == 0, "nginx refuses the README's snippet: " + checked.stderr)
        nginx = subprocess.Popen(["nginx", "-c", config, "-p", work],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.create_default_context(cafile=os.path.join(work, "cert.pem"))
        origin = "https://127.0.0.1:%d" % port
        deadline = time.monotonic() + 10
        while True:
            try:
                connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=20,
                                                         context=context)
                connection.request("POST", "/login", "password=" + PASSWORD.replace(" ", "+"),
                                   {"Origin": origin,
                                    "Content-Type": "application/x-www-form-urlencoded"})
                break
            except OSError:
                if time.monotonic() > deadline or nginx.poll() is not None:
                    raise Failure("nginx did not answer on port %d" % port)
                time.sleep(0.1)
        response = connection.getresponse()
        response.read()
        cookie = response.getheader("Set-Cookie", "")
        connection.close()
        expect(response.status == 303, "the login through nginx: %d" % response.status)
        expect(cookie.startswith("__Host-tollbell=") and "; Secure" in cookie and
               "HttpOnly" in cookie and "SameSite=Strict" in cookie,
               "the cookie through TLS is not Secure: %r" % cookie)
        session = cookie.split(";")[0]
        print("ok: the README's nginx snippet serves the login over TLS, the cookie Secure")

        status, first = wss_handshake(port, context, session, origin)
        expect(status == 101 and first == '{"hello":{"allow_shell":false}}\n{"nodes":[]}',
               "the WebSocket through nginx: %d %r" % (status, first))
        status, _ = wss_handshake(port, context, session, "https://evil.example")
        expect(status == 403, "a foreign origin through nginx was let in: %d" % status)
        expect("logged in from 127.0.0.1" in server.stderr(),
               "the client's address is not the proxy's forwarded one: %r" % server.stderr())
        print("ok: the WebSocket goes through nginx (wss) and a foreign origin is refused there")
    finally:
        if nginx is not None:
            nginx.terminate()
            try:
                nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [behind_nginx], "the README's nginx set-up in front of tollbell-web")
