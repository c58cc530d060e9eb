"""A message saved while the files fail under it, against the built door as a real process.

A telnet caller leaves a message while something goes wrong with the callers log, the display
file or the save's journal (in the door's private folder, named for the log): the disk fills up at the worst byte (a tiny tmpfs,
the file 150 bytes short of a page), a write fails with EIO, a directory is read-only, another
node holds the lock past the wait, or the door is sent SIGTERM, SIGHUP or SIGKILL at the very
write of an entry, of the journal, or at the journal's removal (strace's fault injection on that
file). Every entry in both files is whole (no line torn, nothing of one entry in another), the
message is in both files or in neither, what other nodes saved before is untouched, no journal
is left, and a failed save says so on the caller's screen and ends the door with the file
error's number.

SIGKILL cannot be held: a door killed inside the save may leave its entry in the callers log
only, with the journal. "Afterwards" is then after the next save by any door: here the next
caller's message on the same files. That save takes the cut-off one back before its own
(the sysop's log says so, with the paths), so the killed message is in neither file and the
next one in both. A torn journal is removed; a file changed since the cut-off save by something
else is left alone and named in the sysop's log.

The tmpfs and read-only cases mount file systems and need root; without it they are skipped
with a line that says so. The cases run side by side, each on its own door and port.

Usage: save_faults.py BUILD_DIR SOURCE_DIR
"""

import functools
import fcntl
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, free_port, run_cases  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"
NOT_SAVED = b"Sorry, Your Message Could Not Be Saved!"
PAGE = 4096

LOG_SEPARATOR = "   " + "=\x7f= " * 17 + "=\x7f = "
DISPLAY_SEPARATOR = "  @X04" + "=\x7f=-" * 17 + "=\x7f=@X0C "
LOG_HEADING = re.compile(r"^[A-Z][a-z]+ \d+, \d+ -=- .* Left The Following Message:$")
DISPLAY_HEADING = re.compile(r"^   @X0F[A-Z][a-z]+ \d+, \d+ -=-.* -=- .* Said:@X0C $")


def lines_of(text, path):
    if text and not text.endswith("\r\n"):
        raise Failure("%s ends in the middle of a line: %r" % (path, text[-80:]))
    return text.split("\r\n")[:-1]


def log_entries(path):
    """The first message line of each callers-log entry; Failure on anything not whole."""
    lines = lines_of(read(path), path)
    if len(lines) % 7:
        raise Failure("%s holds %d lines, not whole entries of 7" % (path, len(lines)))
    tags = []
    for at in range(0, len(lines), 7):
        entry = lines[at:at + 7]
        if entry[0] != LOG_SEPARATOR or not LOG_HEADING.match(entry[1]):
            raise Failure("%s: torn entry at line %d: %r" % (path, at + 1, entry[:2]))
        tags.append(entry[2])
    return tags


def display_entries(path):
    """The first message line of each display-file entry; Failure on anything not whole."""
    lines = lines_of(read(path), path)
    if len(lines) % 18:
        raise Failure("%s holds %d lines, not whole entries of 18" % (path, len(lines)))
    tags = []
    for at in range(0, len(lines), 18):
        e = lines[at:at + 18]
        whole = (e[0:6] == ["@CLS@", "", "", "", "", DISPLAY_SEPARATOR] and
                 DISPLAY_HEADING.match(e[6]) and e[7] == "" and
                 all(line.startswith("   ") for line in e[8:13]) and
                 e[13:18] == [DISPLAY_SEPARATOR, "", "", " " * 26 + "@X0F@PAUSE@", "@CLS@"])
        if not whole:
            raise Failure("%s: torn entry at line %d: %r" % (path, at + 1, e))
        tags.append(e[8][3:])
    return tags


def read(path):
    """A plain file's text; nothing for anything else (a link is not followed, a pipe not
    waited on)."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def log_entry(tag, padding=0):
    lines = [LOG_SEPARATOR, "June 15, 1996 -=- Other Node Left The Following Message:", tag,
             "x" * padding, "", "", ""]
    return "".join(line + "\r\n" for line in lines)


def display_entry(tag, padding=0):
    lines = ["@CLS@", "", "", "", "", DISPLAY_SEPARATOR,
             "   @X0FJune 15, 1996 -=- 9:05 pm -=- Other Node Said:@X0C ", "",
             "   " + tag, "   " + "x" * padding, "   ", "   ", "   ", DISPLAY_SEPARATOR, "", "",
             " " * 26 + "@X0F@PAUSE@", "@CLS@"]
    return "".join(line + "\r\n" for line in lines)


def write(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


class Visit:
    """One door on a fresh demo copy whose files hold another node's entry, and what became of
    a caller's message there."""

    def __init__(self, build, source, name):
        self.name = name
        self.door = Door(build, source)
        self.log = os.path.join(self.door.demo, "bbs", "nwork", "callers.log")
        os.makedirs(self.door.state, 0o700)
        self.sysop_log = os.path.join(self.door.work, "sysop.log")
        self.display = os.path.join(self.door.demo, "tribbs", "display", "1.bbs")
        self.mounts = []
        self.holder = None

    @property
    def journal_name(self):
        """The journal's name: the log's, then its identity on the host (the log must be
        there)."""
        st = os.stat(self.log)
        return "callers_log.%x.%x.jnl" % (st.st_dev, st.st_ino)

    @property
    def journal(self):
        return os.path.join(self.door.state, self.journal_name)

    def journal_dos(self):
        """The journal's DOS path: the private folder is the last free drive."""
        return "Z:\\" + self.journal_name

    def earlier_entries(self, log_padding=0, display_padding=0):
        write(self.log, log_entry("earlier", log_padding))
        write(self.display, display_entry("earlier", display_padding))

    def mount_tmpfs(self, folder, pages, mode=None):
        options = "size=%dk" % (pages * 4) + ("" if mode is None else ",mode=%o" % mode)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tollbell-test", folder],
                       check=True)
        self.mounts.append(folder)

    def fill_up(self, folder, spare_pages=0):
        """Takes every free page of the tmpfs at folder but spare_pages."""
        spare = os.path.join(folder, "spare")
        write(spare, "s" * PAGE * spare_pages)
        with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"f" * 512)
            except OSError:
                pass
        os.remove(spare)

    def file_150_short_of_a_page(self, path, entry, pages=2):
        """The other node's entry, padded so that the file ends 150 bytes short of a page."""
        padding = pages * PAGE - 150 - len(entry("earlier", 0))
        write(path, entry("earlier", padding))

    def read_only(self, folder):
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        self.mounts.append(folder)
        subprocess.run(["mount", "-o", "remount,ro,bind", folder], check=True)

    def hold_lock(self, path):
        """Another node in the middle of its own save: a lock on the whole file, never let go
        while the door runs."""
        self.holder = open(path, "r+b")
        fcntl.fcntl(self.holder, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))

    def run(self, message, fault=None):
        """A caller's visit: L, 1, the message's one line, /S. With fault (path, syscalls, what),
        the door runs under strace with that fault on those calls on the file at path. Answers
        (exit code, what the caller's screen said)."""
        port = free_port()
        door = self.door
        settings = door.settings("telnet:127.0.0.1:%d" % port,
                                 TOLLBELL_LOG="file:" + self.sysop_log)
        args = ["tollbell.cfg"]
        program = door.program
        if fault is not None:
            path, syscalls, what = fault
            args = ["-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + syscalls, "-e",
                    "inject=%s:%s" % (syscalls, what), door.program] + args
            door.program = shutil.which("strace")
        try:
            door.start(args=args, settings=settings)
        finally:
            door.program = program
        door.wait_stderr("waiting for a telnet caller on 127.0.0.1:%d" % port)
        caller = Caller(port)
        caller.wait("the menu", lambda: caller.screen.text(16, 11, len(MENU)) == MENU)
        caller.leave_message(message)
        # The door ends (the save failed, or a signal) or shows the menu again.
        deadline = time.monotonic() + 15
        while not caller.closed and door.proc.poll() is None and time.monotonic() < deadline:
            caller.pump()
            if caller.screen.text(16, 11, len(MENU)) == MENU:
                break
        said_not_saved = caller.screen.contains(NOT_SAVED)
        if door.proc.poll() is None:
            caller.key("Q")  # saved: the caller leaves
        code, _ = door.wait_end(time.monotonic(), 15, message)
        caller.sock.close()
        return code, said_not_saved

    def sysop_lines(self):
        return read(self.sysop_log).splitlines()

    def tags(self):
        return log_entries(self.log), display_entries(self.display)

    def close(self):
        if self.door.proc is not None and self.door.proc.poll() is None:
            self.door.proc.kill()
            self.door.proc.wait()
        if self.holder is not None:
            self.holder.close()
        for folder in reversed(self.mounts):
            subprocess.run(["umount", folder], check=False)
        self.door.close()


def is_root():
    return os.geteuid() == 0


def spoil_none(v):
    v.earlier_entries()


def spoil_log_disk_full(v):
    """The log's folder full: the entry needs a page more than the log has."""
    folder = os.path.dirname(v.log)
    v.mount_tmpfs(folder, 4)
    write(v.display, display_entry("earlier"))
    v.file_150_short_of_a_page(v.log, log_entry)
    v.fill_up(folder)


def spoil_journal_disk_full(v):
    """The private folder full: the journal cannot be written."""
    v.mount_tmpfs(v.door.state, 3, mode=0o700)
    v.earlier_entries()
    v.fill_up(v.door.state)


def spoil_display_disk_full(v):
    folder = os.path.dirname(v.display)
    v.mount_tmpfs(folder, 3)
    write(v.log, log_entry("earlier"))
    v.file_150_short_of_a_page(v.display, display_entry)
    v.fill_up(folder)


def spoil_read_only_display_folder(v):
    write(v.log, log_entry("earlier"))
    v.read_only(os.path.dirname(v.display))


def spoil_display_held(v):
    v.earlier_entries()
    v.hold_lock(v.display)


def spoil_torn_journal(v):
    """A journal whose one write was cut short (its end mark missing), naming sizes that would
    cut the other node's entries if it were believed."""
    v.earlier_entries()
    write(v.journal, "TOLLBELL SAVE JOURNAL\r\n0 %d \\bbs\\nwork\\callers.log\r\n0 %d c:\\tri" %
          (len(read(v.log)), len(read(v.display))))
    os.chmod(v.journal, 0o600)


def log_file(v):
    return v.log


def display_file(v):
    return v.display


def journal_file(v):
    return v.journal


def journal_folder(v):
    """The journal is removed by name within its folder (unlinkat on the folder's descriptor),
    so its removal is found by the folder: nothing else is removed there during a visit."""
    return v.door.state


def change_display(v):
    """Something other than a door appends to the display file after the cut-off save."""
    with open(v.display, "ab") as f:
        f.write(display_entry("outside").encode("latin-1"))


KILL = "signal=SIGKILL:when=1"
LOG_DOS = "\\bbs\\nwork\\callers.log"
DISPLAY_DOS = "c:\\tribbs\\display\\1.bbs"
JOURNAL_DOS = "@JOURNAL@"  # the visit's journal_dos() stands here
TAKEN_BACK = "an interrupted save was taken back: "
TORN = "an unfinished save journal was removed, no entry had been written: " + JOURNAL_DOS


CUT = r"cut back from \d+ bytes to \d+ bytes"
NOTHING = "had nothing of it"
CHANGED = r"left alone: changed since \(\d+ bytes, the save had left \d+ bytes\)"


def taken_back(log_said, display_said):
    """The sysop's log line of the next save, as a regular expression: what became of each
    file (regular expressions too)."""
    return "%s%s %s; %s %s; journal %s" % (re.escape(TAKEN_BACK), re.escape(LOG_DOS), log_said,
                                          re.escape(DISPLAY_DOS), display_said,
                                          re.escape(JOURNAL_DOS))


# Each case: a name (also the message's line), whether it needs root, how the files are spoilt
# before the visit, the strace fault (file, syscalls, fault) or None, the exit code, whether the
# message ends up saved in both files, and for the SIGKILL cases what happens before the next
# caller's save and the line that save writes to the sysop's log (a regular expression).
CASES = [
    # name, root, spoil, fault, exit code, saved, (between, sysop's log line)
    ("saved-as-usual", False, spoil_none, None, 0, True, None),
    ("log-disk-full", True, spoil_log_disk_full, None, 101, False, None),
    ("journal-disk-full", True, spoil_journal_disk_full, None, 101, False, None),
    ("display-disk-full", True, spoil_display_disk_full, None, 101, False, None),
    ("display-eio", False, spoil_none, (display_file, "write", "error=EIO:when=1"), 101, False,
     None),
    ("log-enospc", False, spoil_none, (log_file, "write", "error=ENOSPC:when=1"), 101, False,
     None),
    ("journal-eio", False, spoil_none, (journal_file, "write", "error=EIO:when=1"), 101, False,
     None),
    ("read-only-folder", True, spoil_read_only_display_folder, None, 5, False, None),
    ("display-lock-held", False, spoil_display_held, None, 33, False, None),
    ("torn-journal", False, spoil_torn_journal, None, 0, True, None),
    ("term-at-log-write", False, spoil_none, (log_file, "write", "signal=SIGTERM:when=1"), -15,
     True, None),
    ("term-at-display-write", False, spoil_none,
     (display_file, "write", "signal=SIGTERM:when=1"), -15, True, None),
    ("hup-at-display-write", False, spoil_none, (display_file, "write", "signal=SIGHUP:when=1"),
     -1, True, None),
    ("term-at-journal-removal", False, spoil_none,
     (journal_folder, "unlink,unlinkat", "signal=SIGTERM:when=1"), -15, True, None),
    # SIGKILL: the next caller's save takes the cut-off one back, whatever was written of it.
    ("kill-at-journal-write", False, spoil_none, (journal_file, "write", KILL), -9, False,
     (None, re.escape(TORN))),
    ("kill-at-log-write", False, spoil_none, (log_file, "write", KILL), -9, False,
     (None, taken_back(NOTHING, NOTHING))),
    ("kill-at-display-write", False, spoil_none, (display_file, "write", KILL), -9, False,
     (None, taken_back(CUT, NOTHING))),
    ("kill-at-journal-removal", False, spoil_none, (journal_folder, "unlink,unlinkat", KILL), -9,
     False, (None, taken_back(CUT, CUT))),
    # The display file changed by something else since: it keeps the killed message, the log
    # loses it, and the sysop's log says which file was left alone.
    ("kill-then-display-changed", False, spoil_none, (journal_folder, "unlink,unlinkat", KILL), -9,
     "left alone", (change_display, taken_back(CUT, CHANGED))),
]


# The file a failed save names in the sysop's log ("message not saved: PATH: error N").
FAILS_AT = {
    "log-disk-full": LOG_DOS, "journal-disk-full": JOURNAL_DOS,
    "display-disk-full": DISPLAY_DOS, "display-eio": DISPLAY_DOS, "log-enospc": LOG_DOS,
    "journal-eio": JOURNAL_DOS, "read-only-folder": DISPLAY_DOS, "display-lock-held": DISPLAY_DOS,
}


def check_visit(v, name, code, expected_code, said_not_saved):
    if code != expected_code:
        raise Failure("%s: exit code %d, expected %d; stderr: %r" %
                      (name, code, expected_code, v.door.stderr()[-400:]))
    if expected_code > 0 and not said_not_saved:
        raise Failure("%s: the caller's screen does not say the message was not saved" % name)
    if expected_code <= 0 and said_not_saved:
        raise Failure("%s: the caller was told the message was not saved" % name)


def run_case(build, source, case):
    name, needs_root, spoil, fault, expected_code, saved, killed = case
    if needs_root and not is_root():
        return "skip: %s: needs root to mount a file system (run the suite as root)" % name
    v = Visit(build, source, name)
    try:
        spoil(v)
        before_log, before_display = read(v.log), read(v.display)
        if fault is not None:
            fault = (fault[0](v),) + fault[1:]
        code, said_not_saved = v.run(name, fault)
        check_visit(v, name, code, expected_code, said_not_saved)
        after = ""
        if name in FAILS_AT:
            said = "message not saved: %s: error %d" % (
                FAILS_AT[name].replace(JOURNAL_DOS, v.journal_dos()), expected_code)
            if not any(said in line for line in v.sysop_lines()):
                raise Failure("%s: the sysop's log does not say %r: %r" %
                              (name, said, v.sysop_lines()))
        if killed is not None:
            if not os.path.exists(v.journal):
                raise Failure("%s: the door killed inside the save left no journal" % name)
            between, logged = killed
            if between is not None:
                between(v)
            # Afterwards: once the next caller's message is saved, by a door of its own.
            nxt = "next-after-" + name
            code, said_not_saved = v.run(nxt)
            check_visit(v, nxt, code, 0, said_not_saved)
            log_tags, display_tags = v.tags()
            if nxt not in log_tags or nxt not in display_tags:
                raise Failure("%s: the next message is not in both files" % name)
            logged = logged.replace(JOURNAL_DOS, re.escape(v.journal_dos()))
            lines = [line for line in v.sysop_lines() if re.search(logged, line)]
            if len(lines) != 1:
                raise Failure("%s: the sysop's log does not say %r once: %r" %
                              (name, logged, v.sysop_lines()))
            if name in lines[0]:
                raise Failure("%s: the sysop's log holds the message's text" % name)
            after = ", then %s saved in both" % nxt
        log_tags, display_tags = v.tags()  # whole, or Failure
        in_log, in_display = name in log_tags, name in display_tags
        if saved is True and not (in_log and in_display):
            raise Failure("%s: the message is not in both files (log %s, display %s)" %
                          (name, in_log, in_display))
        if saved is False:
            if in_log or in_display:
                raise Failure("%s: a message that failed is in a file (log %s, display %s)" %
                              (name, in_log, in_display))
            if killed is None and (read(v.log) != before_log or
                                   read(v.display) != before_display):
                raise Failure("%s: a file is not as it was before the failed save" % name)
        if saved == "left alone" and (in_log or display_tags != ["earlier", name, "outside",
                                                                 "next-after-" + name]):
            raise Failure("%s: expected the changed display file left alone (log %s, display "
                          "%r)" % (name, in_log, display_tags))
        if os.path.lexists(v.journal):
            raise Failure("%s: a save journal is left: %r" % (name, read(v.journal)))
        if any(line.startswith("an interrupted") or "journal" in line
               for line in v.sysop_lines()) and killed is None and spoil != spoil_torn_journal:
            raise Failure("%s: the sysop's log tells of a journal: %r" % (name, v.sysop_lines()))
        torn = TORN.replace(JOURNAL_DOS, v.journal_dos())
        if spoil == spoil_torn_journal and not any(torn in line for line in v.sysop_lines()):
            raise Failure("%s: the sysop's log does not tell of the torn journal: %r" %
                          (name, v.sysop_lines()))
        if log_tags[:1] != ["earlier"] or (before_display and display_tags[:1] != ["earlier"]):
            raise Failure("%s: the other node's entry is gone" % name)
        return "ok: %s: exit %d, files whole, saved: %s%s%s" % (
            name, expected_code, saved, after,
            ", the caller was told" if said_not_saved and not after else "")
    finally:
        v.close()


def main():
    cases = [functools.partial(run_case, case=case) for case in CASES]
    return run_cases(__doc__, cases, "every entry whole, each message in both files or in neither",
                     workers=6)


if __name__ == "__main__":
    sys.exit(main())
