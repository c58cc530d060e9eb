"""The service files that `make install` ships, run as they are installed.

The build is installed into a staging directory (DESTDIR). The door's directory is set up as the
installed SETUP note says, in a private directory that stands for /srv/tollbell; the installed
systemd unit and xinetd service file are then run with only their site paths replaced (the
prefix by the staging directory, /srv/tollbell and /run/tollbell by private directories, the
port by a free loopback one, the user by this one, the syslog by a socket of the test's own):
- systemd: the unit's environment, working directory and command line under
  `systemd-socket-activate --accept --inetd` on 127.0.0.1;
- xinetd: the service file in a configuration of its own, xinetd in the foreground on
  127.0.0.1.
Under each, three telnet callers are in the door at once, each reaches the menu, the first pages
and reads the bulletin, and each quits with Q; the log has each visit's start and end, every door
ends with exit code 0 and, where the door has socket-dir consoles, each caller has a console
socket of its own in the one directory. Also: `systemd-analyze verify` accepts the installed
units, and the installed wrapper scripts run the door.

Usage: service_files.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

PREFIX = "/opt/tollbell-test"
MENU = b"P)age Sysop"
CALLERS = 3


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Site:
    """The staged install and a door directory made as SETUP says."""

    def __init__(self, build, source):
        self.work = tempfile.mkdtemp()
        self.stage = os.path.join(self.work, "stage")
        env = dict(os.environ, DESTDIR=self.stage)
        subprocess.run(["cmake", "--install", build, "--prefix", PREFIX], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        self.root = self.stage + PREFIX
        self.examples = os.path.join(self.root, "share", "tollbell", "examples")
        self.srv = os.path.join(self.work, "srv")
        self.run = os.path.join(self.work, "run")
        os.mkdir(self.run, 0o700)
        shutil.copytree(os.path.join(self.root, "share", "tollbell", "demo"), self.srv)
        for name in ("door32.cfg", "doorsys.cfg", "chain.cfg", "guest.cfg"):
            shutil.copy(os.path.join(self.examples, name), self.srv)
        os.mkdir(os.path.join(self.srv, "guest"))
        shutil.copy(os.path.join(self.examples, "guest", "DOOR32.SYS"),
                    os.path.join(self.srv, "guest"))
        self.syslog_path = os.path.join(self.work, "syslog.sock")
        self.log = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.listener.bind(self.syslog_path)
        self.listener.settimeout(0.2)
        self.listening = True
        self.thread = threading.Thread(target=self._collect, daemon=True)
        self.thread.start()
        self.port = free_port()
        self.socket_dir = self.door_has_socket_dir()

    def _collect(self):
        while self.listening:
            try:
                self.log.append(self.listener.recv(4096).decode("utf-8"))
            except socket.timeout:
                pass

    def door_has_socket_dir(self):
        probe = subprocess.run([os.path.join(self.root, "bin", "tollbell")],
                               env={"TOLLBELL_CONSOLE": "socket-dir:" + self.run,
                                    "TOLLBELL_LOG": "none", "PATH": os.environ["PATH"]},
                               capture_output=True, text=True, stdin=subprocess.DEVNULL,
                               timeout=10)
        return "TOLLBELL_CONSOLE must be" not in probe.stderr

    def localize(self, text):
        """An installed file with the site's paths replaced by this test's."""
        text = text.replace(PREFIX, self.root)
        text = text.replace("/srv/tollbell", self.srv).replace("/run/tollbell", self.run)
        text = text.replace("2323", str(self.port))
        text = re.sub(r"TOLLBELL_LOG=syslog\b", "TOLLBELL_LOG=syslog:" + self.syslog_path, text)
        if not self.socket_dir:
            text = re.sub(r"TOLLBELL_CONSOLE=socket-dir:\S+", "TOLLBELL_CONSOLE=none", text)
        return text

    def installed(self, name):
        with open(os.path.join(self.examples, name)) as f:
            return f.read()

    def settings(self, **changes):
        """The installed settings file, localized, with changes, written into the site; its
        path."""
        with open(os.path.join(self.root, "etc", "default", "tollbell")) as f:
            text = self.localize(f.read())
        for name, value in changes.items():
            text, count = re.subn(r"(?m)^#?%s=.*$" % name, "%s=%s" % (name, value), text)
            expect(count == 1, "the settings file has no line for %s" % name)
        path = os.path.join(self.work, "settings")
        with open(path, "w") as f:
            f.write(text)
        return path

    def events(self):
        return [m.split("]: ", 1)[1] for m in self.log if "]: " in m]

    def close(self):
        self.listening = False
        self.thread.join()
        self.listener.close()
        shutil.rmtree(self.work, ignore_errors=True)


def at_menu(caller):
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)


def connect(port):
    deadline = time.monotonic() + 10
    while True:
        try:
            return Caller(port)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise Failure("nothing listens on 127.0.0.1:%d" % port)
            time.sleep(0.05)


def visits(site, what):
    """Three callers at once; the first pages and reads the bulletin; all quit."""
    callers = [connect(site.port) for _ in range(CALLERS)]
    for caller in callers:
        at_menu(caller)
    if site.socket_dir:
        sockets = [n for n in os.listdir(site.run)
                   if os.path.exists(os.path.join(site.run, n))]
        expect(len(sockets) >= CALLERS, "%s: %d console sockets in the directory for %d callers"
               % (what, len(sockets), CALLERS))
    first = callers[0]
    first.key("P")
    first.wait("the page", lambda: first.screen.contains(b"Press Any Key To Abort Page"))
    first.key(" ")
    at_menu(first)
    first.key("B")
    first.wait("the bulletin", lambda: first.screen.contains(b"Press A Key To Continue"))
    first.key(" ")
    at_menu(first)
    for caller in callers:
        caller.key("Q")
    for caller in callers:
        caller.wait("the door to hang up", lambda: caller.closed)
        expect(b"Returning To The Toll Booth BBS" in caller.after, "%s: no goodbye: %r"
               % (what, caller.after))
    deadline = time.monotonic() + 10
    while len([e for e in site.events() if "end: " in e]) < CALLERS:
        expect(time.monotonic() < deadline, "%s: the log has not every end:\n%s"
               % (what, "\n".join(site.log)))
        time.sleep(0.05)
    events = site.events()
    start = re.compile(r"start: level 10, 30 minutes, remote on COM1 \(telnet-fd:0 from "
                       r"127\.0\.0\.1:\d+\) at 38400 bit/s, drop file DOOR32 D:\\DOOR32\.SYS")
    starts = [e for e in events if start.search(e)]
    ends = [e for e in events if e.endswith("end: Q, exit code 0")]
    expect(len(starts) == CALLERS and len(ends) == CALLERS,
           "%s: %d starts and %d ends of Q in the log:\n%s"
           % (what, len(starts), len(ends), "\n".join(site.log)))
    expect(all('caller "Guest Caller"' in e for e in starts), "%s: a start without the guest"
           % what)
    expect(any("page started" in e for e in events), "%s: no page in the log" % what)
    pids = set(re.findall(r"tollbell\[(\d+)\]", "\n".join(site.log)))
    expect(len(pids) == CALLERS, "%s: %d door processes in the log" % (what, len(pids)))
    consoles = "a console socket each" if site.socket_dir else \
        "consoles none (socket-dir is not in this build)"
    print("ok: %s: %d callers at once, a page, the bulletin, Q; %d starts and ends in the log, "
          "%s" % (what, CALLERS, CALLERS, consoles))


def unit_setting(unit, key):
    return [line.split("=", 1)[1] for line in unit.splitlines() if line.startswith(key + "=")]


def under_systemd(build, source):
    site = Site(build, source)
    activator = None
    try:
        unit = site.localize(site.installed("tollbell@.service"))
        socket_unit = site.localize(site.installed("tollbell.socket"))
        expect(unit_setting(socket_unit, "ListenStream") == ["127.0.0.1:%d" % site.port],
               "the socket unit does not listen on loopback: %r" % socket_unit)
        expect(unit_setting(socket_unit, "Accept") == ["yes"], "the socket unit has no Accept=yes")
        expect(unit_setting(unit, "StandardInput") == ["socket"], "no StandardInput=socket")
        # systemd takes "\\" in a command line as one backslash.
        command = unit_setting(unit, "ExecStart")[0].replace("\\\\", "\\").split()
        # systemd gives a service the home of its user, which SETUP makes the door's directory.
        env = ["-E", "HOME=" + unit_setting(unit, "WorkingDirectory")[0]]
        for value in unit_setting(unit, "Environment"):
            env += ["-E", value]
        # The settings file, which systemd reads after the unit's own lines.
        files = unit_setting(unit, "EnvironmentFile")
        expect(files == ["-" + site.root + "/etc/default/tollbell"],
               "the unit does not read the settings file: %r" % files)
        with open(site.settings()) as f:
            for line in f:
                if re.match(r"TOLLBELL_[A-Z_0-9]+=", line):
                    env += ["-E", line.strip()]
        with open(os.path.join(site.work, "stderr"), "wb") as err:
            activator = subprocess.Popen(
                ["systemd-socket-activate", "--accept", "--inetd", "-l",
                 "127.0.0.1:%d" % site.port] + env + ["--"] + command,
                cwd=unit_setting(unit, "WorkingDirectory")[0], stderr=err,
                stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        visits(site, "systemd-socket-activate")
    finally:
        if activator is not None:
            activator.send_signal(signal.SIGTERM)
            activator.wait(timeout=10)
        site.close()


def under_xinetd(build, source):
    site = Site(build, source)
    xinetd = None
    try:
        service = site.localize(site.installed("xinetd.tollbell"))
        service = re.sub(r"(\buser\s*=\s*)tollbell", r"\g<1>" + os.environ.get("USER", "root")
                         if os.getuid() != 0 else r"\g<1>root", service)
        expect(re.search(r"\bbind\s*=\s*127\.0\.0\.1", service), "xinetd: no loopback bind")
        conf = os.path.join(site.work, "xinetd.conf")
        with open(conf, "w") as f:
            f.write(service)
        with open(os.path.join(site.work, "xinetd.log"), "wb") as err:
            xinetd = subprocess.Popen(["xinetd", "-dontfork", "-stayalive", "-f", conf,
                                       "-pidfile", os.path.join(site.work, "xinetd.pid")],
                                      stderr=err, stdout=subprocess.DEVNULL,
                                      stdin=subprocess.DEVNULL)
        visits(site, "xinetd")
    finally:
        if xinetd is not None:
            xinetd.send_signal(signal.SIGTERM)
            xinetd.wait(timeout=10)
        site.close()


def units_verify(build, source):
    """systemd-analyze verify on the units installed under a prefix that is really there."""
    work = tempfile.mkdtemp()
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", work], check=True,
                       stdout=subprocess.DEVNULL)
        examples = os.path.join(work, "share", "tollbell", "examples")
        run = subprocess.run(["systemd-analyze", "verify", "./tollbell.socket",
                              "./tollbell@.service", "./tollbell-web.service"], cwd=examples, capture_output=True,
                             text=True, timeout=60)
        expect(run.returncode == 0 and run.stdout == "" and run.stderr == "",
               "systemd-analyze verify: exit code %d: %s%s"
               % (run.returncode, run.stdout, run.stderr))
        print("ok: systemd-analyze verify accepts tollbell.socket, tollbell@.service and "
              "tollbell-web.service")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_until(stream, text, seconds):
    """What a pipe gives until text has come; a failure when it does not come in time."""
    seen = b""
    deadline = time.monotonic() + seconds
    while text not in seen:
        left = deadline - time.monotonic()
        ready = select.select([stream], [], [], max(left, 0))[0]
        expect(ready, "no %r in time: %r" % (text, seen[-200:]))
        chunk = os.read(stream.fileno(), 4096)
        expect(chunk, "the door ended before %r: %r" % (text, seen[-200:]))
        seen += chunk
    return seen


def wrapper_scripts(build, source):
    """The installed wrappers run the door from the settings file's door directory with the
    node directory as D: (here a missing drop file, whose line reaches the log and whose code
    is 78); a node number becomes the directory of the settings file's pattern, where a visit
    runs, with a configuration of the configurations' directory; the environment wins over
    the settings file."""
    site = Site(build, source)
    try:
        log = os.path.join(site.work, "door.log")
        pattern = os.path.join(site.work, "bbs", "tmp", "%N")
        settings = site.settings(TOLLBELL_LOG="file:" + log, TOLLBELL_CONSOLE="none",
                                 TOLLBELL_NODE_DIR=pattern)
        scripts = {}
        for name in ("tollbell-door", "tollbell-stdio-door"):
            scripts[name] = os.path.join(site.work, name)
            with open(scripts[name], "w") as f:
                f.write(site.localize(site.installed(name)))
            os.chmod(scripts[name], 0o755)
        env = {"PATH": os.environ["PATH"], "TOLLBELL_SETTINGS": settings}

        def run(name, args, extra=None):
            return subprocess.run([scripts[name]] + args, env=dict(env, **(extra or {})),
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

        def logged():
            with open(log) as f:
                return f.read()

        node = os.path.join(site.work, "node7")
        os.makedirs(node)
        for name, config in (("tollbell-door", "door32.cfg"),
                             ("tollbell-stdio-door", "doorsys.cfg")):
            done = run(name, [node, config])
            drop = "DOOR32.SYS" if config == "door32.cfg" else "DOOR.SYS"
            line = "ERROR: D:\\%s not found!" % drop
            expect(done.returncode == 78, "%s: exit code %d, %r" % (name, done.returncode,
                                                                    done.stderr))
            expect(line in logged(), "%s: the log has no %r" % (name, line))

        # Node 3 by its number: its drop file is in the pattern's directory, its configuration
        # only in the settings file's TOLLBELL_CONFIG_DIR, the caller on standard input, and the
        # visit ends with Q.
        os.remove(os.path.join(site.srv, "door32.cfg"))
        node3 = pattern.replace("%N", "3")
        os.makedirs(node3)
        shutil.copy(os.path.join(site.examples, "guest", "DOOR32.SYS"), node3)
        door = subprocess.Popen([scripts["tollbell-door"], "3", "door32.cfg", "stdio"], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            # The menu is drawn by position: its last item, then Q.
            read_until(door.stdout, b"B\x1b[0;37;40m", 20)
            door.stdin.write(b"Q")
            door.stdin.flush()
            code = door.wait(timeout=20)
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
        expect(code == 0, "node 3: exit code %d, %r" % (code, door.stderr.read()))
        visit = [l for l in logged().splitlines() if '"Guest Caller"' in l]
        expect(len(visit) == 2 and "start:" in visit[0] and "end: Q, exit code 0" in visit[1],
               "node 3: no visit in the log: %r" % visit)
        # A number with no directory of the pattern's, and a number without a pattern.
        done = run("tollbell-door", ["4", "door32.cfg", "stdio"])
        expect(done.returncode == 78 and node3[:-1].encode() + b"4" in done.stderr,
               "node 4: exit code %d, %r" % (done.returncode, done.stderr))
        done = run("tollbell-door", ["3", "door32.cfg", "stdio"],
                   extra={"TOLLBELL_NODE_DIR": ""})
        expect(done.returncode == 78 and b"TOLLBELL_NODE_DIR" in done.stderr,
               "a number without a pattern: exit code %d, %r" % (done.returncode, done.stderr))
        # The environment wins over the settings file: another door directory.
        done = run("tollbell-door", [node, "door32.cfg"],
                   extra={"TOLLBELL_HOME": os.path.join(site.work, "elsewhere")})
        expect(done.returncode == 78 and b"elsewhere" in done.stderr,
               "TOLLBELL_HOME from the environment: exit code %d, %r"
               % (done.returncode, done.stderr))
        print("ok: the wrapper scripts run the door on D: = the node directory, by its number "
              "with the settings file's pattern, the environment over the settings file")
    finally:
        site.close()


def main():
    return run_cases(__doc__, [units_verify, under_systemd, under_xinetd, wrapper_scripts],
                     "the shipped service files")


if __name__ == "__main__":
    sys.exit(main())
