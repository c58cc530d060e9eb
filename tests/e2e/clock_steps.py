"""The host's wall clock stepped under a running door (libfaketime), against the built door.

The door starts ten seconds before midnight for a telnet caller with 45 minutes. While the
caller is on, the host's clock is set back 30 seconds (an NTP step) and later forward an hour
(a daylight-saving change). The door's PC keeps its own time: the caller's time does not run
out, the midnight passes on the PC's clock after ten seconds whatever the wall clock says, and
both messages carry the PC's date, the day after the start, although the wall clock is still
on the start day when the first one is saved. The door ends with Q and exit code 0.

Usage: clock_steps.py BUILD_DIR SOURCE_DIR LIBFAKETIME
"""

import calendar
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, free_port  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"
START = (2026, 3, 14, 23, 59, 50)  # the host's local time (UTC here) when the door starts
EXPIRED = b"Sorry, your time has expired!"


def wait(caller, what, condition, seconds=20):
    limit = time.monotonic() + seconds
    while not condition():
        if EXPIRED in caller.screen_bytes:
            raise Failure("the caller's time ran out while waiting for " + what)
        if caller.closed:
            raise Failure("the door hung up while waiting for " + what)
        if time.monotonic() > limit:
            raise Failure("timed out waiting for " + what)
        caller.pump()
        caller.screen_bytes += caller.after
        caller.after = b""


def at_menu(caller):
    return caller.screen.text(16, 11, len(MENU)) == MENU


def leave_message(caller, text):
    caller.key("L")
    wait(caller, "the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
    caller.key("1")
    wait(caller, "the entry box", lambda: caller.screen.contains(b"/S Ends & Saves Message"))
    caller.key(text + "\r")
    wait(caller, "the echo", lambda: caller.screen.contains(text.encode()))
    caller.key("/S\r")
    wait(caller, "the menu after the message", lambda: at_menu(caller))


def bulletin(caller):
    caller.key("B")
    wait(caller, "the bulletin", lambda: caller.screen.contains(b"Press A Key To Continue"))
    caller.key(" ")
    wait(caller, "the menu after the bulletin",
         lambda: at_menu(caller) and not caller.screen.contains(b"Press A Key To Continue"))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, source = (os.path.abspath(a) for a in sys.argv[1:3])
    libfaketime = sys.argv[3]
    door = Door(build, source)
    # libfaketime steps the clock of a dynamically linked program only: the door's objects
    # linked with the shared C library (the program itself is static).
    door.program = os.path.join(build, "tests", "tollbell_shared_libc")
    try:
        # The wall clock's offset from the real time, in a file libfaketime reads on every call.
        clock = os.path.join(door.work, "faketime.rc")
        offset = calendar.timegm(START + (0, 0, 0)) - time.time()

        def set_offset(seconds):
            with open(clock + ".new", "w") as f:
                f.write("%+d\n" % round(seconds))
            os.replace(clock + ".new", clock)

        set_offset(offset)
        port = free_port()
        door.start(settings=door.settings(
            "telnet:127.0.0.1:%d" % port, TZ="UTC", LD_PRELOAD=libfaketime,
            FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
            FAKETIME_DONT_FAKE_MONOTONIC="1"))
        started = time.monotonic()
        door.wait_stderr("waiting for a telnet caller")
        caller = Caller(port)
        caller.screen_bytes = b""
        wait(caller, "the menu", lambda: at_menu(caller))

        set_offset(offset - 30)
        print("ok: the host's clock went back 30 s")
        time.sleep(1)
        bulletin(caller)
        print("ok: the caller goes on after the step back")

        # The PC's midnight: ten seconds after the start on the PC's own clock, while the
        # wall clock, 30 s behind, still shows the start day.
        time.sleep(max(0.0, started + 12 - time.monotonic()))
        leave_message(caller, "before the hour")
        saved_first_at = time.monotonic() - started
        if saved_first_at > 35:
            raise Failure("the first message took until %.0f s: the wall clock had passed "
                          "midnight too" % saved_first_at)

        set_offset(offset - 30 + 3600)
        print("ok: the host's clock went forward an hour")
        time.sleep(1)
        bulletin(caller)
        leave_message(caller, "after the hour")
        print("ok: the caller goes on after the hour")

        caller.key("Q")
        wait(caller, "the door to hang up", lambda: caller.closed)
        code, _ = door.wait_end(time.monotonic(), 10, "after Q")
        if code != 0:
            raise Failure("exit code %d; stderr: %r" % (code, door.stderr()))
        if EXPIRED in caller.screen_bytes:
            raise Failure("the caller was told the time had expired")

        with open(os.path.join(door.demo, "bbs", "nwork", "callers.log"), "rb") as f:
            log = f.read().decode("latin-1").split("\r\n")
        dates = [line.split(" -=- ")[0] for line in log if "Left The Following Message" in line]
        if dates != ["March 15, 2026", "March 15, 2026"]:
            raise Failure("the messages are dated %r, expected the PC's March 15, 2026 twice"
                          % dates)
        with open(os.path.join(door.demo, "tribbs", "display", "1.bbs"), "rb") as f:
            display = f.read().decode("latin-1")
        if display.count("March 15, 2026 -=-11:59 pm -=- Tess Caller Said:") != 2:
            raise Failure("the display file's headings lack the PC's date and start time: %r"
                          % display)
        print("ok: both messages carry the PC's date, after its own midnight, and start time")
        print("PASS: the door's PC keeps its own time while the host's clock is stepped")
        return 0
    except (Failure, OSError, subprocess.SubprocessError) as e:
        print("FAIL:", e)
        return 1
    finally:
        door.close()


if __name__ == "__main__":
    sys.exit(main())
