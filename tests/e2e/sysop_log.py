"""The sysop's log (TOLLBELL_LOG), against the built door as a real process.

- file:PATH: a telnet caller's visit (a page the caller stops, a message, the bulletin, Q) gives
  one line for each event, each naming the node and the caller, and none holds the text the
  caller typed; a save into a read-only display file gives the file error with its DOS path,
  its host path and the reason;
- syslog:SOCKET: a datagram socket of the test's own receives the same events as RFC 3164
  messages with ident tollbell and facility user;
- a missing drop file on a terminal (tmux): exit code 78, the line readable after the end, and
  the line in the log;
- the caller on standard input, output and error (a stdio door, inetd): a set-up failure, a
  host setting that fails and TOLLBELL_LOG=stderr put nothing on the caller's connection, and
  the log has them;
- a page command that fails in a stdio door with the caller's socket on standard error: its
  report is in the log, never on the caller's screen;
- no syslog daemon (/dev/log hidden in a mount namespace of its own where there is one): one
  line on standard error says so and names TOLLBELL_LOG=file:PATH;
- TOLLBELL_LOG=stderr: each event on one line, with one prefix;
- an unknown TOLLBELL_LOG value: a clear line and exit code 1;
- --help and --version of tollbell and tollbell-attach.

Usage: sysop_log.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, TmuxDoor, free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"
SETUP_FAILURE = 78
NODE = 'node 1, caller "Tess Caller": '  # the demo's DOOR.SYS is for node 1
TYPED = "a secret only the sysop may read"


def expect(condition, message):
    if not condition:
        raise Failure(message)


def at_menu(caller):
    caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8")
    except FileNotFoundError:
        return ""


def events(text):
    """The events of a file log, without the time and process in front."""
    out = []
    for line in text.splitlines():
        m = re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} tollbell\[\d+\]: (.*)$", line)
        expect(m is not None, "a log line of another form: %r" % line)
        out.append(m.group(1))
    return out


def expect_in_order(got, wanted, what):
    """Each wanted line is a line of got, in this order (other lines may come between)."""
    at = 0
    for line in wanted:
        while at < len(got) and got[at] != line:
            at += 1
        expect(at < len(got), "%s: no line %r in order; the log:\n%s" % (what, line, "\n".join(got)))
        at += 1


def telnet_door(door, **more):
    port = free_port()
    door.start(settings=door.settings("telnet:127.0.0.1:%d" % port, **more))
    door.wait_stderr("waiting for a telnet caller on 127.0.0.1:%d" % port)
    return port, Caller(port)


def leave_message(caller):
    caller.leave_message(TYPED)


def visit_to_a_file(build, source):
    door = Door(build, source)
    log = os.path.join(door.work, "sysop.log")
    try:
        port, caller = telnet_door(door, TOLLBELL_LOG="file:" + log)
        at_menu(caller)
        caller.key("P")
        caller.wait("the page", lambda: caller.screen.contains(b"Press Any Key To Abort Page"))
        caller.key(" ")
        at_menu(caller)
        leave_message(caller)
        at_menu(caller)
        caller.key("B")
        caller.wait("the bulletin", lambda: caller.screen.contains(b"Press A Key To Continue"))
        caller.key(" ")
        at_menu(caller)
        caller.key("Q")
        code, _ = door.wait_end(time.monotonic(), 10, "a visit")
        expect(code == 0, "a visit: exit code %d; stderr %r" % (code, door.stderr()))
        got = events(read(log))
        node = NODE
        expect_in_order(got, [
            node + "start: level 110, 45 minutes, remote on COM1 (telnet:127.0.0.1:%d from "
                   "127.0.0.1:%d) at 38400 bit/s, drop file GAP C:\\BBS\\DOOR.SYS"
                   % (port, caller.sock.getsockname()[1]),
            node + "page started",
            node + "page not answered (the caller stopped it)",
            node + "bulletin shown",
            node + "end: Q, exit code 0",
        ], "a visit")
        expect(TYPED not in read(log), "the caller's typed text is in the log")
        expect(all(line.startswith(node) for line in got), "a line without the node and caller")
        mode = stat.S_IMODE(os.stat(log).st_mode)
        expect(mode & 0o007 == 0, "the log is open to everyone: %o" % mode)
        print("ok: file: a visit gives %d lines, each naming the node and the caller, none with "
              "the typed text" % len(got))
    finally:
        door.close()


def failed_save_to_a_file(build, source):
    door = Door(build, source)
    log = os.path.join(door.work, "sysop.log")
    display = os.path.join(door.demo, "tribbs", "display", "1.BBS")
    with open(display, "wb") as f:
        f.write(b"an older message\r\n")
    os.chmod(display, 0o444)  # read-only to DOS, whoever the host user is
    try:
        port, caller = telnet_door(door, TOLLBELL_LOG="file:" + log)
        at_menu(caller)
        leave_message(caller)
        deadline = time.monotonic() + 15
        while "file error" not in read(log) and time.monotonic() < deadline:
            caller.pump()
        got = events(read(log))
        node = NODE
        # The DOS path as the door wrote it, the host path as it is.
        wanted = (node + "file error: open c:\\tribbs\\display\\1.bbs (%s): access denied"
                  % display)
        expect(wanted.lower() in [line.lower() for line in got],
               "no file error line %r; the log:\n%s" % (wanted, "\n".join(got)))
        caller.sock.close()
        door.wait_end(time.monotonic(), 10, "a failed save")
        got = events(read(log))
        errors = [line for line in got if "run-time error" in line]
        if door.proc.returncode == 5:
            expect(errors and "access denied" in errors[0],
                   "exit code 5 without a run-time error line naming the file: %r" % got)
            expect(got[-1] == node + "end: error, exit code 5", "no end by error: %r" % got[-1])
        expect(got[-1].startswith(node + "end: "), "the last line is no end: %r" % got[-1])
        print("ok: file: a save into a read-only display file gives %r" % wanted)
    finally:
        os.chmod(display, 0o644)
        door.close()


def visit_to_syslog(build, source):
    door = Door(build, source)
    path = os.path.join(door.work, "syslog.sock")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(path)
    listener.settimeout(10)
    try:
        port, caller = telnet_door(door, TOLLBELL_LOG="syslog:" + path)
        at_menu(caller)
        caller.key("Q")
        code, _ = door.wait_end(time.monotonic(), 10, "syslog")
        expect(code == 0, "syslog: exit code %d" % code)
        got = []
        while not got or "end: " not in got[-1]:
            got.append(listener.recv(4096).decode("utf-8"))
        pattern = re.compile(r"^<14>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d tollbell\[%d\]: (.*)$"
                             % door.proc.pid)
        node = NODE
        for message in got:
            expect(pattern.match(message), "not an RFC 3164 user.info message: %r" % message)
        texts = [pattern.match(m).group(1) for m in got]
        expect(texts[0].startswith(node + "start: level 110"), "no start: %r" % texts)
        expect(texts[-1] == node + "end: Q, exit code 0", "no end: %r" % texts)
        print("ok: syslog: the test's socket received %d user.info messages from tollbell[%d]"
              % (len(got), door.proc.pid))
    finally:
        listener.close()
        door.close()


def missing_drop_file_on_a_terminal(build, source):
    door = Door(build, source)
    os.remove(os.path.join(door.demo, "bbs", "DOOR.SYS"))
    log = os.path.join(door.work, "sysop.log")
    terminal = TmuxDoor("syslog-missing", door.work)
    line = "\u25a0 ERROR: C:\\BBS\\DOOR.SYS not found!"
    try:
        terminal.start(door.demo, door.settings(console="tty", TOLLBELL_LOG="file:" + log),
                       "'%s' tollbell.cfg" % door.program)
        code = terminal.exit_code(10, "a missing drop file")
        expect(code == SETUP_FAILURE, "a missing drop file: exit code %d, expected %d"
               % (code, SETUP_FAILURE))
        time.sleep(0.3)
        screen = terminal.screen()
        expect(line in screen, "the line is not on the terminal after the end:\n" + screen)
        got = events(read(log))
        host_path = os.path.join(door.demo, "bbs", "door.sys")
        expect_in_order(got, ['node "local": file error: open for reading C:\\BBS\\door.sys '
                              '(%s): No such file or directory' % host_path,
                              'node "local": ' + line,
                              'node "local": end: set-up failure, exit code 78'],
                        "a missing drop file")
        print("ok: a missing drop file: exit code 78, the line on the terminal after the end, "
              "and in the log with the host path looked at")
    finally:
        terminal.close()
        door.close()


def caller_on_standard_error(build, source):
    """stdin, stdout and stderr are all the caller's socket, as under inetd."""
    cases = [
        ("a missing drop file", {}, True, SETUP_FAILURE, "\u25a0 ERROR: C:\\BBS\\DOOR.SYS not found!"),
        ("a drive that is not there", {"TOLLBELL_DRIVE_D": "/nonexistent/tollbell"}, False, 1,
         ": TOLLBELL_DRIVE_D=/nonexistent/tollbell"),
        ("the log on standard error", {"TOLLBELL_LOG": "stderr"}, True, SETUP_FAILURE, None),
    ]
    for what, more, remove_drop_file, wanted_code, logged in cases:
        door = Door(build, source)
        log = os.path.join(door.work, "sysop.log")
        if remove_drop_file:
            os.remove(os.path.join(door.demo, "bbs", "DOOR.SYS"))
        settings = door.settings("stdio", TOLLBELL_LOG="file:" + log)
        settings.update(more)
        mine, theirs = socket.socketpair()
        try:
            proc = subprocess.Popen([door.program, "tollbell.cfg"], cwd=door.demo,
                                    env=door.env(settings), stdin=theirs, stdout=theirs,
                                    stderr=theirs)
            theirs.close()
            mine.settimeout(10)
            received = b""
            while True:
                data = mine.recv(4096)
                if not data:
                    break
                received += data
            code = proc.wait(timeout=10)
            expect(code == wanted_code, "%s: exit code %d, expected %d" % (what, code, wanted_code))
            for word in (b"ERROR", b"tollbell", b"\xe2\x96\xa0", b"\xfe", b"node"):
                expect(word not in received, "%s: the caller received %r: %r"
                       % (what, word, received))
            if logged is not None:
                expect(logged in read(log), "%s: %r is not in the log:\n%s"
                       % (what, logged, read(log)))
            print("ok: the caller on standard error, %s: nothing for the sysop on the caller's "
                  "line (%d bytes received), exit code %d" % (what, len(received), code))
        finally:
            mine.close()
            door.close()


class Recorder:
    """A socket that keeps every byte received."""

    def __init__(self, sock):
        self.sock = sock
        self.received = b""

    def recv(self, size):
        data = self.sock.recv(size)
        self.received += data
        return data

    def __getattr__(self, name):
        return getattr(self.sock, name)


def failed_page_command_on_a_stdio_door(build, source):
    door = Door(build, source)
    log = os.path.join(door.work, "sysop.log")
    settings = door.settings("stdio", TOLLBELL_LOG="file:" + log, TOLLBELL_ON_PAGE="exit 6")
    mine, theirs = socket.socketpair()
    try:
        proc = subprocess.Popen([door.program, "tollbell.cfg"], cwd=door.demo,
                                env=door.env(settings), stdin=theirs, stdout=theirs,
                                stderr=theirs)
        theirs.close()
        recorder = Recorder(mine)
        caller = Caller(stream=recorder)
        at_menu(caller)
        caller.key("P")
        caller.wait("the page", lambda: caller.screen.contains(b"Press Any Key To Abort Page"))
        deadline = time.monotonic() + 10
        while "page command ended with exit code 6" not in read(log):
            expect(time.monotonic() < deadline, "the page command's end is not in the log:\n"
                   + read(log))
            caller.pump()
        caller.key(" ")
        at_menu(caller)
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        expect(proc.wait(timeout=10) == 0, "exit code %d" % proc.returncode)
        for word in (b"TOLLBELL_ON_PAGE", b"tollbell:", b"exited with"):
            expect(word not in recorder.received, "the caller received %r" % word)
        return ("ok: a page command that exits with 6 in a stdio door: in the log, not on the "
                "caller's screen")
    finally:
        mine.close()
        door.close()


def without_syslog_daemon(build, source):
    """The default log with no daemon at /dev/log: one line, whatever else fails."""
    door = Door(build, source)
    os.remove(os.path.join(door.demo, "bbs", "DOOR.SYS"))
    try:
        command = [door.program, "tollbell.cfg"]
        if os.path.exists("/dev/log"):
            if os.geteuid() != 0 or shutil.which("unshare") is None:
                return "skip: no syslog daemon: /dev/log is there and cannot be hidden (not root)"
            empty = os.path.join(door.work, "no-daemon")
            open(empty, "w").close()
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" /dev/log && exec "$@"', empty] + command
        settings = door.settings()
        del settings["TOLLBELL_LOG"]
        run = subprocess.run(command, cwd=door.demo, env=door.env(settings), timeout=20,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        expect(run.returncode == SETUP_FAILURE, "exit code %d; %r" % (run.returncode, run.stderr))
        said = [line for line in run.stderr.splitlines() if "syslog" in line]
        expect(len(said) == 1 and said[0].startswith("tollbell: the sysop's log goes nowhere: "
                                                     "no syslog daemon at /dev/log")
               and "TOLLBELL_LOG=file:PATH" in said[0], "standard error: %r" % run.stderr)
        return "ok: no syslog daemon: one line says so and names TOLLBELL_LOG=file:PATH"
    finally:
        door.close()


def log_on_standard_error(build, source):
    """Each event once, each line with one prefix: a bad setting, a missing drop file."""
    cases = [
        ("a bad line setting", {"TOLLBELL_COM1": "telnet:2323"}, False, 1,
         "TOLLBELL_COM1=telnet:2323: expected telnet:HOST:PORT"),
        ("a missing drop file", {}, True, SETUP_FAILURE, "\u25a0 ERROR: C:\\BBS\\DOOR.SYS not found!"),
    ]
    for what, more, remove_drop_file, wanted_code, event in cases:
        door = Door(build, source)
        try:
            if remove_drop_file:
                os.remove(os.path.join(door.demo, "bbs", "DOOR.SYS"))
            settings = door.settings(TOLLBELL_LOG="stderr")
            settings.update(more)
            run = subprocess.run([door.program, "tollbell.cfg"], cwd=door.demo,
                                 env=door.env(settings), timeout=20, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True)
            expect(run.returncode == wanted_code, "%s: exit code %d" % (what, run.returncode))
            lines = run.stderr.splitlines()
            expect(sum(event in line for line in lines) == 1, "%s: the event is not there once: "
                   "%r" % (what, lines))
            expect(all(line.startswith("tollbell: node ") and line.count("tollbell:") == 1
                       for line in lines), "%s: a line without its prefix, or with two: %r"
                   % (what, lines))
            expect(len(set(lines)) == len(lines), "%s: a line twice: %r" % (what, lines))
        finally:
            door.close()
    return "ok: TOLLBELL_LOG=stderr: each event once, one prefix a line"


def unknown_log_setting(build, source):
    door = Door(build, source)
    try:
        door.start(settings=door.settings(TOLLBELL_LOG="journal"))
        code, _ = door.wait_end(time.monotonic(), 10, "TOLLBELL_LOG=journal")
        wanted = ('tollbell: TOLLBELL_LOG must be syslog, syslog:SOCKET, file:PATH, stderr or '
                  'none, not "journal"\n')
        expect(code == 1 and door.stderr() == wanted, "TOLLBELL_LOG=journal: exit code %d, %r"
               % (code, door.stderr()))
        door.start(settings=door.settings(TOLLBELL_LOG="file:/nonexistent/dir/log"))
        code, _ = door.wait_end(time.monotonic(), 10, "a log file that cannot be made")
        expect(code == 1 and "TOLLBELL_LOG=file:/nonexistent/dir/log: cannot open: No such "
               "file or directory" in door.stderr(), "an unopenable log file: exit code %d, %r"
               % (code, door.stderr()))
        print("ok: an unknown TOLLBELL_LOG value and an unopenable log file: the line, exit code 1")
    finally:
        door.close()


def help_and_version(build, source):
    for program in ("tollbell", "tollbell-attach"):
        path = os.path.join(build, program)
        for flag, wanted in (("--help", "usage: " + program), ("--version", program + " ")):
            run = subprocess.run([path, flag], capture_output=True, text=True, timeout=10,
                                 stdin=subprocess.DEVNULL)
            expect(run.returncode == 0, "%s %s: exit code %d" % (program, flag, run.returncode))
            expect(run.stdout.startswith(wanted), "%s %s: %r" % (program, flag, run.stdout))
            expect(run.stderr == "", "%s %s wrote on standard error: %r"
                   % (program, flag, run.stderr))
    print("ok: --help and --version of both programs")


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [visit_to_a_file, failed_save_to_a_file, visit_to_syslog,
                                 missing_drop_file_on_a_terminal, caller_on_standard_error,
                                 failed_page_command_on_a_stdio_door, without_syslog_daemon,
                                 log_on_standard_error, unknown_log_setting, help_and_version],
                       "the sysop's log"))
