"""Wrong passwords from strangers never lock the sysop out of tollbell-web. For SECONDS (20
unless given; 60 is the full run), an attacker sends 4 wrong logins a second to each of two
servers: to one straight, from rotating loopback addresses (127.0.0.2 and on; all of 127/8 is
this host), to the other, started with --trust-proxy, from the proxy's own address with a
rotating X-Forwarded-For, a quarter of them naming the sysop's own address. Meanwhile the
sysop logs in every second: on the first from 127.0.0.1, on the second through the "proxy" as
192.0.2.7, with the cookie of a browser that logged in before. Every one of the sysop's logins
passes (counted and printed, with the slowest), while the attacker's address that failed too
often is refused, and so is the sysop's address without its browser's cookie.

Usage: web_logins.py BUILD_DIR SOURCE_DIR [SECONDS]
"""

import concurrent.futures
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_caller import expect  # noqa: E402
from web_lib import WebServer, main  # noqa: E402

SECONDS = float(sys.argv.pop(3)) if len(sys.argv) > 3 else 20
RATE = 4
SYSOP = "192.0.2.7"


def attack(server, stop, proxied, results):
    """4 wrong logins a second until stop is set; their statuses go to results."""
    pool = concurrent.futures.ThreadPoolExecutor(16)
    futures, n, start = [], 0, time.monotonic()
    while not stop.is_set():
        n += 1
        if proxied:
            client = SYSOP if n % 4 == 0 else "10.9.%d.%d" % (n // 250 % 250, n % 250 + 1)
            futures.append(pool.submit(server.login, "wrong password %d" % n, client=client))
        else:
            source = "127.0.%d.%d" % (n // 250 % 250, n % 250 + 2)
            futures.append(pool.submit(server.login, "wrong password %d" % n, source=source))
        time.sleep(max(0, start + n / RATE - time.monotonic()))
    for future in futures:
        results.append(future.result()[0])
    pool.shutdown()


def sysop_logins(server, proxied, known):
    """The sysop's logins, once a second for SECONDS: [(status, seconds taken)]."""
    logins, start = [], time.monotonic()
    while time.monotonic() - start < SECONDS:
        at = time.monotonic()
        if proxied:
            status, cookie = server.login(client=SYSOP, known=known)
        else:
            status, cookie = server.login(source="127.0.0.1")
        logins.append((status if cookie else -status, time.monotonic() - at))
        time.sleep(max(0, at + 1 - time.monotonic()))
    return logins


def logins_under_attack(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    plain = WebServer(build, directory)
    proxied = WebServer(build, directory, ["--trust-proxy"])
    try:
        # The sysop's browser has logged in before, through the proxy.
        status, _ = proxied.login(client=SYSOP)
        known = proxied.known
        expect(status == 303 and known, "the first login gave no known-browser cookie")
        stop = threading.Event()
        attacks = {False: [], True: []}
        threads = [threading.Thread(target=attack, args=(server, stop, way, attacks[way]))
                   for server, way in ((plain, False), (proxied, True))]
        for thread in threads:
            thread.start()
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            direct = pool.submit(sysop_logins, plain, False, None)
            through = pool.submit(sysop_logins, proxied, True, known)
            direct, through = direct.result(), through.result()
        # The attacker's spoofing has by now used up the sysop's address's own failures.
        status, _ = proxied.login(client=SYSOP)
        stop.set()
        for thread in threads:
            thread.join()
        for name, logins in (("from its own address", direct), ("through the proxy", through)):
            passed = sum(1 for s, _ in logins if s == 303)
            print("   %s: the sysop logged in %d of %d times (slowest %.2f s) while %d wrong "
                  "logins were sent" % (name, passed, len(logins), max(t for _, t in logins),
                                        len(attacks[name == "through the proxy"])))
            expect(passed == len(logins) and len(logins) >= SECONDS * 0.8,
                   "the sysop was refused %s: %r" % (name, [s for s, _ in logins if s != 303]))
        for way in (False, True):
            expect(len(attacks[way]) >= SECONDS * RATE * 0.8 and
                   set(attacks[way]) <= {403, 429},
                   "the attack did not run as meant: %r" % sorted(set(attacks[way])))
        expect(attacks[True].count(429) > 0, "the spoofed address was never limited")
        expect(status == 429, "the sysop's address without its cookie was not limited: %d" % status)
        print("ok: %d wrong logins a second for %.0f s from rotating addresses and headers: the "
              "sysop logs in every time" % (RATE, SECONDS))
    finally:
        plain.close()
        proxied.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [logins_under_attack], "strangers' wrong passwords never lock the sysop out")
