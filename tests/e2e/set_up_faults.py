"""Set-ups that cannot work, and the sysop's shell when the caller's socket is standard input,
against the built door as a real process.

- A drop file that names a serial port with nothing attached: the door ends at once with exit
  code 1 and a line on standard error that names the port, its speed and the setting, whether
  another port has a caller or not; on a terminal the line is left below the door's screen.
- A local logon without a console (TOLLBELL_CONSOLE=none, or no terminal at all): the door
  ends at once with exit code 1 and "local logon needs a console".
- Alt-D while the caller's socket is standard input and output (as inetd passes it), with the
  console on the controlling terminal (tmux): the shell's standard input, output and error are
  that terminal, it reads what the sysop types there, and the caller sees none of it.
- An 80x24 terminal: the notice says to resize, the door goes on (a logon typed meanwhile
  works), the screen comes back at 80x25, and F9 ends the door while the notice shows.

Usage: set_up_faults.py BUILD_DIR SOURCE_DIR
"""

import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, TmuxDoor, free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

AT_ONCE = 3.0  # seconds: the door reads its files and ends, with no wait for anything
MENU = b"P)age Sysop"
LOGON_HINT = ("tollbell: local logon needs a console: start it on a terminal, or set "
              "TOLLBELL_CONSOLE=tty\n")


def port_notice(number, speed):
    return ("tollbell: the program opened COM%d at %d bit/s, but TOLLBELL_COM%d is not set, "
            "so nothing is attached to COM%d\n" % (number, speed, number, number))


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_quick_end(door, code, stderr, what):
    got, took = door.wait_end(door.started, AT_ONCE, what)
    expect(got == code, "%s: exit code %d, expected %d; stderr: %r"
           % (what, got, code, door.stderr()))
    expect(door.stderr() == stderr, "%s: stderr %r, expected %r" % (what, door.stderr(), stderr))
    print("ok: %s: exit code %d after %.2f s" % (what, got, took))


def started(door, **start):
    door.start(**start)
    door.started = time.monotonic()
    return door


# --- a port with nothing attached --------------------------------------------------------------

def port_with_nothing_attached(build, source):
    door = Door(build, source, port="COM3:", speed=38400)
    try:
        started(door)
        expect_quick_end(door, 1, port_notice(3, 38400), "COM3 named, no TOLLBELL_COM* at all")
    finally:
        door.close()


class ListeningCaller(Caller):
    """A caller that answers no telnet offer: the door may be gone before an answer arrives."""

    def _answer(self, verb, option):
        self.offers.append((verb, option))


def port_with_nothing_attached_beside_a_caller(build, source):
    """COM1 has a telnet caller on standard input; the drop file names COM4."""
    door = Door(build, source, port="COM4:", speed=2400)
    mine, theirs = socket.socketpair()
    try:
        # cp437: the line asks the caller's terminal nothing, so any byte would be the door's.
        started(door, stdin=theirs,
                settings=door.settings("telnet-fd:0", TOLLBELL_CALLER_CHARSET="cp437"))
        theirs.close()
        caller = ListeningCaller(stream=mine)
        caller.wait("the end of the connection", lambda: caller.closed)
        expect(caller.after == b"", "the caller got door output: %r" % caller.after)
        expect_quick_end(door, 1, port_notice(4, 2400), "COM4 named, only COM1 has a caller")
    finally:
        mine.close()
        door.close()


def port_with_nothing_attached_on_a_terminal(build, source):
    """With the console on a terminal the line stays readable below the door's screen."""
    door = Door(build, source, port="COM2:", speed=19200)
    terminal = TmuxDoor("setup-port", door.work)
    try:
        terminal.start(door.demo, door.settings(console="tty"),
                       "'%s' tollbell.cfg" % door.program)
        code = terminal.exit_code(AT_ONCE + 2, "COM2 named, on a terminal")
        expect(code == 1, "on a terminal: exit code %d, expected 1" % code)
        terminal.wait_screen(port_notice(2, 19200).strip(), "on a terminal")
        print("ok: COM2 named, on a terminal: the line is below the screen, exit code 1")
    finally:
        terminal.close()
        door.close()


# --- a local logon without a console -----------------------------------------------------------

def local_logon_with_console_none(build, source):
    door = Door(build, source)
    try:
        started(door, args=("tollbell.cfg", "/L"))
        expect_quick_end(door, 1, LOGON_HINT, "/L with TOLLBELL_CONSOLE=none")
    finally:
        door.close()


def local_logon_without_any_terminal(build, source):
    """Standard input a pipe, no controlling terminal, the console left to its default."""
    door = Door(build, source)
    try:
        settings = door.settings()
        del settings["TOLLBELL_CONSOLE"]
        started(door, args=("tollbell.cfg", "/l"), settings=settings, stdin=subprocess.PIPE,
                new_session=True)
        expect_quick_end(door, 1, LOGON_HINT, "/l with no terminal")
    finally:
        door.close()


# --- the sysop's shell while the caller is standard input --------------------------------------

SHELL = """#!/bin/sh
fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
echo "$fds" >"{work}/fds.tmp"
mv "{work}/fds.tmp" "{work}/fds"
echo "shell output for the sysop"
read -r line
echo "$line" >"{work}/typed.tmp"
mv "{work}/typed.tmp" "{work}/typed"
"""


def wait_file(path, what, seconds=10):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        expect(time.monotonic() < deadline, "%s: %s never appeared" % (what, path))
        time.sleep(0.05)
    with open(path) as f:
        return f.read()


def shell_with_the_caller_on_standard_input(build, source):
    door = Door(build, source)
    terminal = TmuxDoor("setup-shell", door.work)
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", free_port()))
        listener.listen(1)
        listener.settimeout(10)
        port = listener.getsockname()[1]
        shell = os.path.join(door.work, "shell.sh")
        with open(shell, "w") as f:
            f.write(SHELL.format(work=door.work))
        os.chmod(shell, 0o755)
        # As inetd runs it: the connected socket is descriptors 0 and 1.
        launch = os.path.join(door.work, "launch.sh")
        with open(launch, "w") as f:
            f.write('exec "$@" 0<>/dev/tcp/127.0.0.1/%d 1>&0\n' % port)
        terminal.start(door.demo, door.settings("telnet-fd:0", console="tty", COMSPEC=shell),
                       "bash '%s' '%s' tollbell.cfg 2>'%s'"
                       % (launch, door.program, door.stderr_path))
        connection, _ = listener.accept()
        caller = Caller(stream=connection)
        caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)

        caller.after = b""
        terminal.keys("M-d")
        fds = wait_file(os.path.join(door.work, "fds"), "Alt-D").split()
        # The console's own descriptor: the door's controlling terminal, the pane's.
        sysop_tty = terminal.pane_tty()
        expect(fds in (["/dev/tty"] * 3, [sysop_tty] * 3),
               "the shell's descriptors 0, 1, 2 are %s, expected the terminal %s"
               % (fds, sysop_tty))
        terminal.wait_screen("shell output for the sysop", "the shell's output")
        terminal.keys("typed by the sysop", "Enter")
        typed = wait_file(os.path.join(door.work, "typed"), "the sysop's line")
        expect(typed == "typed by the sysop\n", "the shell read %r" % typed)
        # Back in the door: the caller is still connected and saw nothing of the shell.
        until = time.monotonic() + 0.5
        while time.monotonic() < until:
            caller.pump()
        expect(not caller.closed, "the caller was dropped")
        expect(b"shell output" not in caller.after and b"typed by" not in caller.after,
               "the caller saw the shell: %r" % caller.after)
        caller.key("B")
        caller.wait("the bulletin", lambda: caller.screen.contains(b"Press A Key To Continue"))
        caller.key(" ")
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        code = terminal.exit_code(AT_ONCE, "the shell")
        expect(code == 0, "the shell case: exit code %d, expected 0" % code)
        print("ok: Alt-D with the caller on standard input: the shell had the terminal (%s)"
              % fds[0])
    finally:
        listener.close()
        terminal.close()
        door.close()


# --- a terminal one row short ------------------------------------------------------------------

def terminal_too_small(build, source):
    door = Door(build, source)
    terminal = TmuxDoor("setup-small", door.work, rows=24)
    try:
        terminal.start(door.demo, door.settings(console="tty"),
                       "'%s' tollbell.cfg /L" % door.program)
        for line in ("Terminal too small: 80x25 needed, this one is 80x24.",
                     "Resize it to at least 80 columns and 25 rows to see the door.",
                     "The door goes on meanwhile, and F9 still ends it."):
            terminal.wait_screen(line, "80x24")
        terminal.keys("Jane Doe", "Enter")  # the logon, typed while only the notice shows
        terminal.resize(80, 25)
        terminal.wait_screen(MENU.decode(), "resized to 80x25")
        terminal.wait_screen("Jane Doe", "resized to 80x25")
        terminal.resize(80, 24)
        terminal.wait_screen("Terminal too small", "back at 80x24")
        terminal.keys("F9")
        code = terminal.exit_code(AT_ONCE + 2, "F9 at 80x24")
        expect(code == 0, "F9 at 80x24: exit code %d, expected 0" % code)
        print("ok: 80x24: the notice says what to do, the door went on, F9 ended it")
    finally:
        terminal.close()
        door.close()


def main():
    cases = [port_with_nothing_attached, port_with_nothing_attached_beside_a_caller,
             port_with_nothing_attached_on_a_terminal, local_logon_with_console_none,
             local_logon_without_any_terminal, shell_with_the_caller_on_standard_input,
             terminal_too_small]
    return run_cases(__doc__, cases, "set-ups that cannot work end at once and say why; "
                     "the shell gets the terminal")


if __name__ == "__main__":
    sys.exit(main())
