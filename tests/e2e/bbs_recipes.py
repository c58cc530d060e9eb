"""The README's recipes for adding the door to a BBS, run as a sysop would follow them: the
installed tollbell-door script, a settings file and the README's configurations, under a stand-in BBS (bbs_standin.py) that hands a
telnet caller over each of the ways BBSes do.

- DOOR32.SYS with comm type 2 and handle -1, the caller on a pseudo-terminal, `stdio`: the menu,
  a message saved, Q, exit code 0, and nothing of the sysop's screen on the caller's.
- The same without `stdio`: exit code 6 and the line that says the BBS passed no connection and
  names TOLLBELL_COM1=stdio; nothing of the door on the caller's screen.
- TOLLBELL_CONSOLE=tty where the terminal is the caller's: refused, exit code 1, with a line that
  says why; the caller sees nothing of the sysop's screen.
- `connect:127.0.0.1:{srvPort}` to a stand-in that listens for the door: the menu, a message
  saved, Q; a caller who hangs up at the menu ends the door within a second; with nobody
  listening, the door tries for about two seconds and ends with one line and exit code 1.
- Backspace in a message, seen through a terminal emulator (pyte): the rubbed-out characters
  leave the caller's screen, and the message keeps the corrected text.
- The configurations the README's loop makes (door32.cfg, doorsys.cfg, chain.cfg) are the ones
  examples/ ships, byte for byte.
- A BBS on Linux: DOOR32.SYS with LF line ends and comm type 0, DOOR.SYS with LF line ends,
  CHAIN.TXT with LF line ends and "    1794.00" seconds, each on an inherited socket and on a
  pseudo-terminal: the menu and Q.

Usage: bbs_recipes.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b")age Sysop"
NODE = "node1"
HANG_UP_NOTICED = 1.0  # seconds from the caller's hang-up to the end of the door
# What only the sysop's screen shows: the status line, and line drawing in UTF-8 (the console's
# terminal gets UTF-8, while the caller's line, in CP437, gets the PC's bytes).
CONSOLE_ONLY = (b"Security Level", b"Time Left", "─".encode(), "║".encode())


def expect(condition, message):
    if not condition:
        raise Failure(message)


PREFIX = "/opt/tollbell-test"


def installed_script(build, work):
    """The tollbell-door script as `make install` puts it under PREFIX, staged in work, with
    the staged paths for the installed ones; and the installed settings file."""
    stage = os.path.join(work, "stage")
    subprocess.run(["cmake", "--install", build, "--prefix", PREFIX], check=True,
                   env=dict(os.environ, DESTDIR=stage), stdout=subprocess.DEVNULL)
    root = stage + PREFIX
    with open(os.path.join(root, "share", "tollbell", "examples", "tollbell-door")) as f:
        script = f.read().replace(PREFIX, root)
    with open(os.path.join(root, "etc", "default", "tollbell")) as f:
        return script, f.read()


def recipe_configs(source):
    """The README's loop that makes the configurations, as shell lines."""
    lines = open(os.path.join(source, "README.md"), encoding="utf-8").read().split("\n")
    start = lines.index("    cd /srv/tollbell")
    loop = []
    for body in lines[start + 1:]:
        if not body.startswith("    "):
            break
        loop.append(body[4:])
    return loop


class Bbs:
    """A copy of the demo set up by the README's recipe in its own directory (standing for
    /srv/tollbell), the door's directory of a settings file of its own, with the installed
    script and door."""

    def __init__(self, build, source):
        self.source = source
        self.work = tempfile.mkdtemp()
        self.home = os.path.join(self.work, "srv")
        shutil.copytree(os.path.join(source, "demo"), self.home)
        for folder in ("bbs/nwork", "tribbs/display"):
            for name in os.listdir(os.path.join(self.home, folder)):
                if name != ".keep":
                    os.remove(os.path.join(self.home, folder, name))
        script, settings = installed_script(build, self.work)
        self.script = os.path.join(self.home, "tollbell-door")
        with open(self.script, "w") as f:
            f.write(script)
        os.chmod(self.script, 0o755)
        # The site's settings: this door directory, its console sockets, no log.
        self.settings = os.path.join(self.work, "tollbell.settings")
        site = {"TOLLBELL_HOME": self.home, "TOLLBELL_LOG": "none",
                "TOLLBELL_CONSOLE": "socket-dir:" + os.path.join(self.home, "run"),
                "TOLLBELL_CONFIG_DIR": ""}
        lines = []
        for line in settings.split("\n"):
            name = line.split("=", 1)[0]
            lines.append("%s=%s" % (name, site[name]) if name in site else line)
        with open(self.settings, "w") as f:
            f.write("\n".join(lines))
        subprocess.run(["/bin/sh", "-c", "\n".join(recipe_configs(source))], cwd=self.home,
                       check=True)
        self.node = os.path.join(self.work, NODE)
        self.port_file = os.path.join(self.work, "port")
        self.stderr_path = os.path.join(self.work, "stderr")
        self.proc = None

    def start(self, config, line=None, io="socket", drop="door32", settings=None,
              door_stderr=False):
        """The stand-in BBS runs the recipe's script for its caller; line is the script's third
        argument. With door_stderr the door's standard error goes to a file of its own."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOLLBELL_")}
        env.update({"TOLLBELL_SOUND": "none", "TOLLBELL_CALLER_CHARSET": "cp437",
                    "TOLLBELL_SETTINGS": self.settings,
                    "TOLLBELL_STATE_DIR": os.path.join(self.work, "state")})
        env.update(settings or {})
        command = [sys.executable, os.path.join(self.source, "tests/e2e/bbs_standin.py"),
                   "--io", io, "--drop", drop]
        if door_stderr:
            command += ["--stderr", self.stderr_path]
        command += [self.port_file, self.node, self.script, self.node, config]
        if line:
            command.append(line)
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.work, "standin"), "wb"))
        deadline = time.monotonic() + 10
        while not os.path.exists(self.port_file):
            expect(time.monotonic() < deadline and self.proc.poll() is None,
                   "the stand-in BBS did not listen")
            time.sleep(0.02)
        return int(open(self.port_file).read())

    def exit_code(self, within=20):
        try:
            return self.proc.wait(timeout=within)
        except subprocess.TimeoutExpired:
            raise Failure("the door still runs %d s later" % within)

    def door_stderr(self):
        try:
            return open(self.stderr_path, "rb").read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def callers_log(self):
        try:
            return open(os.path.join(self.home, "bbs/nwork/callers.log"), "rb").read()
        except FileNotFoundError:
            return b""

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class RecordingCaller(Caller):
    """A caller that keeps everything the door sent, and feeds it to a terminal emulator."""

    def __init__(self, port):
        super().__init__(port)
        self.everything = b""
        self.terminal = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.terminal)

    def _telnet(self, data):
        data = super()._telnet(data)
        self.everything += data
        self.stream.feed(data)
        return data

    def drain(self, seconds):
        """Takes what arrives for a while, and whether the door hung up."""
        until = time.monotonic() + seconds
        while time.monotonic() < until and not self.closed:
            self.pump()
        return self.closed


def at_menu(caller):
    return caller.screen.contains(MENU)


def leave_message(caller, text):
    caller.leave_message(text)
    caller.wait("the menu after the message",
                lambda: at_menu(caller) and not caller.screen.contains(b"Saves Message"))


def quit_door(caller):
    caller.key("Q")
    caller.wait("the door to hang up", lambda: caller.closed)
    expect(b"Returning To" in caller.after, "no \"Returning To\" after Q: %r" % caller.after)


def nothing_of_the_console(caller, what):
    for text in CONSOLE_ONLY:
        expect(text not in caller.everything,
               "%s: the caller's screen got the sysop's %r" % (what, text.decode("utf-8")))


# --- DOOR32.SYS 2 / -1, the caller on a pseudo-terminal -----------------------------------------

def stdio_on_a_pseudo_terminal(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg", "stdio", io="pty"))
        caller.wait("the menu", lambda: at_menu(caller))
        caller.drain(0.5)  # the sysop's screen would be drawn by now
        nothing_of_the_console(caller, "stdio on a pseudo-terminal, at the menu")
        leave_message(caller, "Hello over a pseudo-terminal")
        quit_door(caller)
        code = bbs.exit_code()
        expect(code == 0, "exit code %d, expected 0" % code)
        expect(b"Hello over a pseudo-terminal" in bbs.callers_log(),
               "the message is not in the callers log")
        nothing_of_the_console(caller, "stdio on a pseudo-terminal")
        print("ok: DOOR32.SYS 2/-1 with stdio on a pseudo-terminal: menu, message saved, Q, "
              "nothing of the console")
    finally:
        bbs.close()


def no_handle_and_no_line(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg", io="pty", door_stderr=True,
                                           settings={"TOLLBELL_CONSOLE": "none"}))
        code = bbs.exit_code()
        caller.drain(0.5)
        expect(code == 6, "exit code %d, expected 6" % code)
        line = ("DOOR32.SYS: the BBS passed no connection (socket handle -1); for a caller on "
                "standard input and output, set TOLLBELL_COM1=stdio!")
        expect(line in bbs.door_stderr(), "no clear line; stderr: %r" % bbs.door_stderr())
        expect(MENU not in caller.everything, "the caller got the menu")
        print("ok: DOOR32.SYS handle -1 without a line: exit code 6 and the line naming "
              "TOLLBELL_COM1=stdio")
    finally:
        bbs.close()


def set_up_failure_on_a_pseudo_terminal(build, source):
    """A set-up failure while the caller's terminal is the door's standard error too."""
    bbs = Bbs(build, source)
    try:
        with open(os.path.join(bbs.home, "missing.cfg"), "wb") as f:
            f.write(b"DOOR32\r\nD:\\NOWHERE\r\n")
        caller = RecordingCaller(bbs.start("missing.cfg", "stdio", io="pty"))
        code = bbs.exit_code()
        caller.drain(0.5)
        expect(code == 78, "exit code %d, expected 78 (a set-up failure)" % code)
        for text in (b"ERROR", b"\xfe", "\u25a0".encode()):
            expect(text not in caller.everything,
                   "the caller saw the set-up failure: %r" % caller.everything)
        print("ok: a set-up failure shows the caller no error text")
    finally:
        bbs.close()


def tty_console_on_the_callers_terminal(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg", "stdio", io="pty", door_stderr=True,
                                           settings={"TOLLBELL_CONSOLE": "tty"}))
        code = bbs.exit_code()
        caller.drain(0.5)
        expect(code == 1, "exit code %d, expected 1" % code)
        expect("TOLLBELL_CONSOLE=tty: the terminal is the caller's line (TOLLBELL_COM1=stdio)"
               in bbs.door_stderr(), "no clear line; stderr: %r" % bbs.door_stderr())
        nothing_of_the_console(caller, "a refused tty console")
        print("ok: TOLLBELL_CONSOLE=tty on the caller's terminal is refused with exit code 1")
    finally:
        bbs.close()


# --- a door that connects back ------------------------------------------------------------------

CONNECT = "connect:127.0.0.1:{port}"


def connect_back_visit(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg", CONNECT, io="connect",
                                           settings={"TOLLBELL_CONSOLE": "none"}))
        caller.wait("the menu", lambda: at_menu(caller))
        leave_message(caller, "Hello over a connection back")
        quit_door(caller)
        code = bbs.exit_code()
        expect(code == 0, "exit code %d, expected 0" % code)
        expect(b"Hello over a connection back" in bbs.callers_log(),
               "the message is not in the callers log")
        print("ok: connect: to a listening stand-in: menu, message saved, Q")
    finally:
        bbs.close()


def connect_back_hang_up(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg", CONNECT, io="connect",
                                           settings={"TOLLBELL_CONSOLE": "none"}))
        caller.wait("the menu", lambda: at_menu(caller))
        time.sleep(0.5)  # the door waits for a key by now
        caller.sock.close()
        hung_up = time.monotonic()
        code = bbs.exit_code()
        took = time.monotonic() - hung_up
        expect(code == 0, "exit code %d, expected 0" % code)
        expect(took < HANG_UP_NOTICED, "the door ended %.2f s after the hang-up" % took)
        print("ok: connect: hang-up at the menu noticed in %.3f s" % took)
    finally:
        bbs.close()


def connect_back_nobody_answers(build, source):
    bbs = Bbs(build, source)
    try:
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()  # nobody listens there
        os.makedirs(bbs.node)
        with open(os.path.join(bbs.node, "DOOR32.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in (
                "2", "-1", "38400", "BBS", "7", "Tess Caller", "Tess", "110", "42", "1", "1"))
                .encode())
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOLLBELL_")}
        env["TOLLBELL_CONSOLE"] = "none"
        env["TOLLBELL_LOG"] = "none"  # no word on a missing syslog daemon among the lines
        env["TOLLBELL_SETTINGS"] = bbs.settings
        env["TOLLBELL_STATE_DIR"] = os.path.join(bbs.work, "state")
        started = time.monotonic()
        door = subprocess.run([bbs.script, bbs.node, "door32.cfg",
                               "connect:127.0.0.1:%d" % port], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        took = time.monotonic() - started
        expect(door.returncode == 1, "exit code %d, expected 1" % door.returncode)
        line = ("tollbell: TOLLBELL_COM1=connect:127.0.0.1:%d: cannot connect to 127.0.0.1:%d "
                "(tried for 2 s): Connection refused\n" % (port, port))
        expect(door.stderr.decode() == line, "stderr %r, expected %r" % (door.stderr, line))
        expect(took >= 1.5, "gave up after %.2f s" % took)
        print("ok: connect: with nobody listening: tried for %.1f s, one line, exit code 1" % took)
    finally:
        bbs.close()


# --- Backspace on the caller's screen -----------------------------------------------------------

def row_text(caller, row):
    return caller.terminal.display[row - 1]


def backspace_rubs_out(build, source):
    bbs = Bbs(build, source)
    try:
        caller = RecordingCaller(bbs.start("door32.cfg",
                                           settings={"TOLLBELL_CALLER_CHARSET": "utf8",
                                                     "TOLLBELL_CONSOLE": "none"}))
        caller.wait("the menu", lambda: at_menu(caller))
        caller.key("L")
        caller.wait("the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
        caller.key("1")
        caller.wait("the message lines",
                    lambda: caller.screen.contains(b"/S Ends & Saves Message"))
        caller.key("plink caller xx")
        caller.wait("the typed text",
                    lambda: any("plink caller xx" in line for line in caller.terminal.display))
        row = next(i for i, line in enumerate(caller.terminal.display, 1)
                   if "plink caller xx" in line)
        column = row_text(caller, row).index("plink caller xx")
        caller.key("\x7f\x7f\x7f")  # DEL, as PuTTY and xterm send Backspace
        caller.wait("the rubbed-out characters to go",
                    lambda: row_text(caller, row)[column:column + 16] == "plink caller    ")
        caller.key("yz\x08\x08")  # BS, as other terminals send it
        caller.wait("the second rub-out",
                    lambda: row_text(caller, row)[column:column + 16] == "plink caller    ")
        cursor = (caller.terminal.cursor.y + 1, caller.terminal.cursor.x)
        expect(cursor == (row, column + len("plink caller")),
               "the cursor is at %r, expected row %d column %d"
               % (cursor, row, column + len("plink caller")))
        caller.key("\r/S\r")
        caller.wait("the menu after the message",
                    lambda: at_menu(caller) and not caller.screen.contains(b"Saves Message"))
        quit_door(caller)
        expect(bbs.exit_code() == 0, "the door did not end with 0")
        log = bbs.callers_log()
        expect(b"plink caller\r\n" in log and b"plink caller x" not in log,
               "the callers log holds %r" % log)
        print("ok: Backspace and DEL leave no character on the caller's screen; the log holds "
              "\"plink caller\"")
    finally:
        bbs.close()


# --- a BBS on Linux: LF drop files, comm type 0, CHAIN.TXT with fractions -----------------------

LINUX_BBS = [
    # drop file, configuration, the caller's line, the stand-in's way
    ("door32-local", "door32.cfg", "telnet-fd:{handle}", "socket"),
    ("doorsys", "doorsys.cfg", "telnet-fd:{handle}", "socket"),
    ("chain", "chain.cfg", "telnet-fd:{handle}", "socket"),
    ("door32-local", "door32.cfg", "stdio", "pty"),
    ("doorsys", "doorsys.cfg", "stdio", "pty"),
    ("chain", "chain.cfg", "stdio", "pty"),
]


def linux_bbs_forms(build, source):
    failed = []
    for drop, config, line, io in LINUX_BBS:
        what = "%s (%s) with %s" % (drop, config, line)
        bbs = Bbs(build, source)
        try:
            caller = RecordingCaller(bbs.start(config, line, io=io, drop=drop,
                                               settings={"TOLLBELL_CONSOLE": "none"}))
            caller.wait("the menu", lambda: at_menu(caller))
            quit_door(caller)
            code = bbs.exit_code()
            expect(code == 0, "exit code %d, expected 0" % code)
            print("ok: %s: the menu and Q" % what)
        except Failure as e:
            failed.append("%s: %s" % (what, e))
        finally:
            bbs.close()
    if failed:
        raise Failure("; ".join(failed))


# --- the configurations the README's loop makes are the ones shipped -----------------------------

def shipped_configurations(build, source):
    bbs = Bbs(build, source)
    try:
        made = sorted(n for n in os.listdir(bbs.home) if n.endswith(".cfg") and n != "tollbell.cfg")
        expect(made, "the README's loop made no configuration")
        for name in made:
            shipped = os.path.join(source, "examples", name)
            expect(os.path.exists(shipped), "the README's loop makes %s, examples/ has none" % name)
            with open(os.path.join(bbs.home, name), "rb") as a, open(shipped, "rb") as b:
                expect(a.read() == b.read(), "examples/%s is not what the README's loop makes"
                       % name)
        return "ok: examples/ ships every configuration the README's loop makes: " + ", ".join(made)
    finally:
        bbs.close()


def main():
    cases = [
        shipped_configurations,
        stdio_on_a_pseudo_terminal,
        no_handle_and_no_line,
        tty_console_on_the_callers_terminal,
        connect_back_visit,
        connect_back_hang_up,
        connect_back_nobody_answers,
        backspace_rubs_out,
        linux_bbs_forms,
        set_up_failure_on_a_pseudo_terminal,
    ]
    return run_cases(__doc__, cases, "the README's recipes work under the stand-in BBS")


if __name__ == "__main__":
    sys.exit(main())
