"""The built door as a process on a fresh copy of the demo, for the end-to-end tests.

Door makes the copy with a DOOR.SYS that names a serial port, starts build/tollbell on it with
the TOLLBELL_* settings a test gives, and reads its standard error and exit code. TmuxDoor runs
the same door in tmux, as the sysop's terminal.
"""

import concurrent.futures
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import slowness
from telnet_caller import Caller, Failure


class FdStream:
    """A descriptor (the caller's side of a pseudo-terminal) with the socket calls Caller uses."""

    def __init__(self, fd):
        self.fd = fd
        self.timeout = 0.2

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, size):
        ready, _, _ = select.select([self.fd], [], [], self.timeout)
        if not ready:
            raise socket.timeout()
        try:
            return os.read(self.fd, size)
        except OSError:
            return b""

    def sendall(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


class RawCaller(Caller):
    """A caller on a raw byte stream (a socket pair's end given to the door as fd:N): no telnet
    commands either way; every byte received is kept in all."""

    def __init__(self, stream):
        super().__init__(stream=stream)
        self.all = b""

    def send(self, data):
        self.sock.sendall(data)

    def _telnet(self, data):
        self.all += data
        return data


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def door_sys(port, speed):
    """A DOOR.SYS for Tess Caller on port ("COM1:") at speed, as CRLF lines."""
    lines = [port, str(speed), "8", "1", "Y", "Y", "Y", "Y", "Y", "Tess Caller",
             "Springfield, IL", "555-1234", "555-5678", "SECRET", "110", "5", "12/31/99",
             "2700", "45", "GR"]
    lines += ["filler %d" % n for n in range(21, 36)] + ["Tess", "filler 37", "Y"]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


class Door:
    """A fresh copy of the demo with a DOOR.SYS for port at speed, and the door run on it."""

    def __init__(self, build, source, port="COM1:", speed=38400):
        self.program = os.path.join(build, "tollbell")
        self.work = tempfile.mkdtemp()
        self.demo = os.path.join(self.work, "demo")
        shutil.copytree(os.path.join(source, "demo"), self.demo)
        for folder in ("bbs/nwork", "tribbs/display"):
            for name in os.listdir(os.path.join(self.demo, folder)):
                if name != ".keep":
                    os.remove(os.path.join(self.demo, folder, name))
        with open(os.path.join(self.demo, "bbs", "DOOR.SYS"), "wb") as f:
            f.write(door_sys(port, speed))
        self.stderr_path = os.path.join(self.work, "stderr")
        # The door's private folder (save journals, locks between nodes), made by the door.
        self.state = os.path.join(self.work, "state")
        self.proc = None

    def settings(self, com1=None, console="none", **more):
        """TOLLBELL_* settings: COM1's line (none: nothing attached), the console, and more
        NAME=VALUE pairs (TOLLBELL_COM3=..., COMSPEC=...)."""
        env = {"TOLLBELL_CONSOLE": console, "TOLLBELL_DRIVE_C": self.demo,
               "TOLLBELL_SOUND": "none", "TOLLBELL_LOG": "none", "TOLLBELL_STATE_DIR": self.state}
        if com1 is not None:
            env["TOLLBELL_COM1"] = com1
        env.update(more)
        return env

    def env(self, settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOLLBELL_")}
        env.update(settings)
        return env

    def start(self, com1=None, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=(),
              args=("tollbell.cfg",), settings=None, new_session=False, stderr=None):
        """stderr: a descriptor for the door's standard error (default: the file stderr()
        reads)."""
        if settings is None:
            settings = self.settings(com1)
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.program] + list(args), cwd=self.demo,
                                         env=self.env(settings), stdin=stdin, stdout=stdout,
                                         stderr=err if stderr is None else stderr,
                                         pass_fds=pass_fds, start_new_session=new_session)

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""  # not made yet

    def wait_stderr(self, text, seconds=10):
        deadline = time.monotonic() + slowness.seconds(seconds)
        while text not in self.stderr():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failure("the door did not say %r; stderr: %r" % (text, self.stderr()))
            time.sleep(0.05)

    def wait_end(self, since, within, what):
        """The exit code, once the process has ended within `within` seconds of since."""
        try:
            code = self.proc.wait(
                timeout=max(0.0, since + slowness.seconds(within) - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("%s: the door still runs %.1f s later" % (what, within))
        return code, time.monotonic() - since

    def message_files(self):
        found = []
        for folder in ("bbs/nwork", "tribbs/display"):
            found += [n for n in os.listdir(os.path.join(self.demo, folder)) if n != ".keep"]
        return found

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class TmuxDoor:
    """A tmux server of its own with one pane of columns x rows that runs a shell command line
    (the door); the command's exit code lands in rc_path."""

    def __init__(self, name, work, columns=80, rows=25):
        self.tmux = ["tmux", "-L", "tollbell-%s-%d" % (name, os.getpid()), "-f", "/dev/null"]
        self.rc_path = os.path.join(work, "rc")
        self.columns, self.rows = columns, rows

    def start(self, directory, settings, command):
        """Runs command (already quoted for the shell) in directory with the settings."""
        env = " ".join("%s='%s'" % (k, v) for k, v in sorted(settings.items()))
        line = "cd '%s' && env TERM=tmux-256color %s %s; echo $? >'%s'; sleep 60" % (
            directory, env, command, self.rc_path)
        subprocess.run(self.tmux + ["new-session", "-d", "-x", str(self.columns), "-y",
                                    str(self.rows), line], check=True)

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", "0"] + list(keys), check=True)

    def resize(self, columns, rows):
        subprocess.run(self.tmux + ["resize-window", "-t", "0", "-x", str(columns), "-y",
                                    str(rows)], check=True)

    def screen(self):
        """The pane's text, wrapped lines joined."""
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-J", "-t", "0"],
                              capture_output=True, text=True).stdout

    def pane_tty(self):
        return subprocess.run(self.tmux + ["display-message", "-p", "-t", "0", "#{pane_tty}"],
                              capture_output=True, text=True).stdout.strip()

    def wait_screen(self, text, what, seconds=10):
        deadline = time.monotonic() + slowness.seconds(seconds)
        while text not in self.screen():
            if time.monotonic() > deadline:
                raise Failure("%s: the terminal does not show %r; it shows:\n%s"
                              % (what, text, self.screen()))
            time.sleep(0.05)

    def exit_code(self, within, what):
        """The door's exit code, once it has ended within `within` seconds from now."""
        deadline = time.monotonic() + slowness.seconds(within)
        while not (os.path.exists(self.rc_path) and open(self.rc_path).read().strip()):
            if time.monotonic() > deadline:
                raise Failure("%s: the door still runs %.1f s later" % (what, within))
            time.sleep(0.02)
        return int(open(self.rc_path).read().strip())

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def run_cases(doc, cases, passed, workers=1):
    """A test's main: BUILD_DIR and SOURCE_DIR from the command line, each case called with
    them (a failing case is reported and the others still run); a case that answers a line has
    it printed. With workers above 1 that many cases run side by side, reported in their order.
    Answers the exit status."""
    if len(sys.argv) != 3:
        print(doc)
        return 2
    build, source = (os.path.abspath(a) for a in sys.argv[1:])
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, workers)) as pool:
        futures = [pool.submit(case, build, source) for case in cases]
        for future in futures:
            try:
                said = future.result()
                if isinstance(said, str):
                    print(said)
            except (Failure, OSError, subprocess.SubprocessError) as e:
                print("FAIL:", e)
                failed += 1
    if failed:
        return 1
    print("PASS:", passed)
    return 0
