"""F9 at the local logon's name prompt, against the built door in a real terminal (tmux).

- At 80x25, the sysop starts a local logon, types part of a name and presses F9: the door ends
  with exit code 0 (after its closing pause), having taken no name.
- At 80x24 the door shows only its notice, which says "F9 still ends it", while the name prompt
  waits behind it: F9 ends the door there too, with exit code 0.

Usage: logon_f9.py BUILD_DIR SOURCE_DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, TmuxDoor, run_cases  # noqa: E402
from telnet_caller import Failure  # noqa: E402

WITHIN = 8.0  # seconds from F9 to the end: the closing block's 2 s pause, on a busy machine
PROMPT = "Please enter your name:"


def expect(condition, message):
    if not condition:
        raise Failure(message)


def f9_at_the_prompt(build, source, rows):
    door = Door(build, source)
    terminal = TmuxDoor("logon-f9-%d" % rows, door.work, rows=rows)
    try:
        terminal.start(door.demo, door.settings(console="tty"),
                       "'%s' tollbell.cfg /L" % door.program)
        if rows == 25:
            terminal.wait_screen(PROMPT, "the name prompt")
            terminal.keys("Jane")
            terminal.wait_screen(PROMPT + " Jane", "the typed name")
        else:
            terminal.wait_screen("The door goes on meanwhile, and F9 still ends it.",
                                 "the notice at 80x%d" % rows)
        pressed = time.monotonic()
        terminal.keys("F9")
        code = terminal.exit_code(WITHIN, "F9 at the name prompt (80x%d)" % rows)
        expect(code == 0, "F9 at the name prompt (80x%d): exit code %d" % (rows, code))
        expect("P)age Sysop" not in terminal.screen(), "the menu came up after F9")
        return "ok: F9 at the name prompt (80x%d) ended the door, exit code 0, in %.1f s" % (
            rows, time.monotonic() - pressed)
    finally:
        terminal.close()
        door.close()


def full_size(build, source):
    return f9_at_the_prompt(build, source, 25)


def behind_the_notice(build, source):
    return f9_at_the_prompt(build, source, 24)


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [full_size, behind_the_notice],
                       "F9 ends the door at the local logon's name prompt"))
