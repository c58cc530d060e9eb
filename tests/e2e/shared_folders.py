"""The BBS's shared folders turned against a root door by another local user, as real processes.

The door runs as root on a fresh demo copy whose message folders (the callers log's and the
display files') anyone may write, as they often are on a BBS; the attacker is `nobody`, whose
steps run through setpriv. Each case plants what such a user can (a journal beside the log, a
link in or out of the drive, a folder or pipe at a name the door uses, a read lock, a file of
its own at the sysop's log path, the door's private folder made first) and a caller then leaves
a message. Afterwards no file outside the drive or of another owner has changed, the message is
whole in both files or in neither, and the sysop's log says what was refused; where the door
cannot save, it fails at once with a file error the door reports, never by hanging.

Usage: shared_folders.py BUILD_DIR SOURCE_DIR    (run as root: the door must be root)
"""

import functools
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, free_port, run_cases  # noqa: E402
from save_faults import (LOG_DOS, DISPLAY_DOS, Visit, display_entry, log_entry,  # noqa: E402
                         read, write)
from telnet_caller import Failure  # noqa: E402

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
SECRET = "root's own file, 0600, outside the BBS\n" * 20  # 780 bytes
CTRL_Z_SECRET = "root's file with a Ctrl-Z near its end\n" * 4 + "\x1a" + "tail\n"


def as_nobody(*command):
    """One step of the attacker's, as nobody; it must succeed."""
    done = subprocess.run(AS_NOBODY + list(command), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise Failure("nobody could not %r: %s" % (command, done.stdout.decode(errors="replace")))


def journal_text(*files):
    """A save journal's text: (before, after, DOS path) for each file."""
    lines = ["TOLLBELL SAVE JOURNAL"] + ["%d %d %s" % f for f in files] + ["END OF SAVE JOURNAL"]
    return "".join(line + "\r\n" for line in lines)


class Attack(Visit):
    """A visit on a BBS whose message folders anyone may write, with a root file outside it."""

    def __init__(self, build, source, name):
        super().__init__(build, source, name)
        work = self.door.work
        for folder, _, _ in os.walk(work):
            os.chmod(folder, 0o755)
        os.chmod(self.door.state, 0o700)  # the door's own, as it makes it
        os.chmod(os.path.dirname(self.log), 0o777)
        os.chmod(os.path.dirname(self.display), 0o777)
        self.secret = os.path.join(work, "secret")
        write(self.secret, SECRET)
        os.chmod(self.secret, 0o600)
        self.display_folder = os.path.dirname(self.display)
        self.planted_journal = os.path.join(os.path.dirname(self.log), "callers.jnl")

    def plant_journal(self, text):
        """A journal beside the log, where a door used to look for one."""
        as_nobody("sh", "-c", 'printf "%s" "$1" > "$2"', "sh", text, self.planted_journal)


def plant_journal_link_out(v):
    """A link in the display folder to the root file, and a journal that would cut it to 0."""
    v.earlier_entries()
    evil = os.path.join(v.display_folder, "EVIL.BBS")
    as_nobody("ln", "-s", v.secret, evil)
    size = os.stat(v.secret).st_size
    v.plant_journal(journal_text((0, 0, LOG_DOS), (0, size, "c:\\tribbs\\display\\EVIL.BBS")))


def plant_journal_ctrl_z(v):
    """The same with sizes that fit nothing, at a root file with a Ctrl-Z near its end."""
    write(v.secret, CTRL_Z_SECRET)
    v.earlier_entries()
    as_nobody("ln", "-s", v.secret, os.path.join(v.display_folder, "EVIL.BBS"))
    v.plant_journal(journal_text((0, 0, LOG_DOS), (0, 1, "c:\\tribbs\\display\\EVIL.BBS")))


def plant_journal_empties_log(v):
    """A journal that says the whole of root's callers log (and display file) is a cut-off
    save's entry."""
    v.earlier_entries()
    v.plant_journal(journal_text((0, len(read(v.log)), LOG_DOS),
                                 (0, len(read(v.display)), DISPLAY_DOS)))


def log_made_a_link(v):
    """The callers log is not there yet: nobody puts a link to the root file in its place."""
    write(v.display, display_entry("earlier"))
    as_nobody("ln", "-s", v.secret, v.log)


def tribbs_made_a_link(v):
    """The drive's root is open too: nobody moves C:\\TRIBBS away and links one of its own
    outside the drive in its place, whose display file is nobody's."""
    v.earlier_entries()
    demo = v.door.demo
    os.chmod(demo, 0o777)
    outside = os.path.join(v.door.work, "theirs")
    os.mkdir(outside)
    os.chown(outside, 65534, 65534)
    as_nobody("sh", "-c", 'mkdir -p "$1/display" && printf "theirs\\r\\n" > "$1/display/1.bbs" && '
              'mv "$2/tribbs" "$2/moved" && ln -s "$1" "$2/tribbs"', "sh", outside, demo)
    v.outside_file = os.path.join(outside, "display", "1.bbs")
    v.display = os.path.join(demo, "moved", "display", "1.bbs")  # where the real one is now


def journal_name_a_folder(v):
    v.earlier_entries()
    as_nobody("mkdir", v.planted_journal)


def journal_names_a_pipe(v):
    v.earlier_entries()
    as_nobody("mkfifo", os.path.join(v.display_folder, "PIPE.BBS"))
    v.plant_journal(journal_text((0, 0, LOG_DOS), (0, 1, "c:\\tribbs\\display\\PIPE.BBS")))


def display_a_pipe(v):
    """Recipient 1's display file is not there yet: nobody makes a pipe of that name."""
    write(v.log, log_entry("earlier"))
    as_nobody("mkfifo", v.display)


def read_locks_held(v):
    """nobody, who may only read them, holds read locks on the whole of both files."""
    v.earlier_entries()
    code = ("import fcntl, struct, sys, time\n"
            "files = [open(p, 'rb') for p in sys.argv[1:]]\n"
            "for f in files:\n"
            "    fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 0, 0, 0))\n"
            "print('held', flush=True)\n"
            "time.sleep(60)\n")
    v.reader = subprocess.Popen(AS_NOBODY + ["/usr/bin/python3", "-c", code, v.log, v.display],
                                stdout=subprocess.PIPE)
    if v.reader.stdout.readline().strip() != b"held":
        raise Failure("nobody's reader took no locks")


def private_folder_taken(v):
    """The door's private folder is to be made in a folder anyone may write: nobody makes it
    first. The door saves all the same, without a journal, and says so."""
    v.earlier_entries()
    parent = os.path.join(v.door.work, "open")
    os.mkdir(parent)
    os.chmod(parent, 0o1777)
    v.door.state = os.path.join(parent, "state")
    as_nobody("mkdir", "-m", "0777", v.door.state)


# Each case: a name (also the message's line), how the attacker spoils the folders, the exit
# code, whether the message is saved (in both files) or in neither, and a text the sysop's log
# must hold.
CASES = [
    ("journal-cuts-a-root-file-through-a-link", plant_journal_link_out, 0, True, None),
    ("journal-cut-at-a-ctrl-z", plant_journal_ctrl_z, 0, True, None),
    ("journal-empties-root-files", plant_journal_empties_log, 0, True, None),
    ("callers-log-a-link-out", log_made_a_link, 5, False,
     "/bbs/nwork/callers.log: a symbolic link, not followed"),
    ("tribbs-a-link-out", tribbs_made_a_link, 5, False, "/tribbs: a symbolic link, not followed"),
    ("journal-name-a-folder", journal_name_a_folder, 0, True, None),
    ("journal-names-a-pipe", journal_names_a_pipe, 0, True, None),
    ("display-file-a-pipe", display_a_pipe, 5, False, "/1.bbs: not a plain file"),
    ("read-locks-held", read_locks_held, 0, True, None),
    ("private-folder-taken", private_folder_taken, 0, True,
     "the message is saved without a save journal (no private folder: "),
]


def run_case(build, source, case):
    name, spoil, expected_code, saved, logged = case
    v = Attack(build, source, name)
    v.reader = None
    v.outside_file = None
    try:
        spoil(v)
        before_secret = read(v.secret)
        before_outside = read(v.outside_file) if v.outside_file else None
        before_planted = (os.path.lexists(v.planted_journal) and
                          os.path.isfile(v.planted_journal) and read(v.planted_journal))
        started = time.monotonic()
        code, said_not_saved = v.run(name)
        took = time.monotonic() - started
        if code != expected_code:
            raise Failure("%s: exit code %d, expected %d; sysop's log %r" %
                          (name, code, expected_code, v.sysop_lines()[-4:]))
        if read(v.secret) != before_secret:
            raise Failure("%s: the root file outside the BBS was changed: %r" %
                          (name, read(v.secret)[:80]))
        if v.outside_file and read(v.outside_file) != before_outside:
            raise Failure("%s: nobody's file outside the drive was written: %r" %
                          (name, read(v.outside_file)[:80]))
        log_tags, display_tags = v.tags()  # whole, or Failure
        in_log, in_display = name in log_tags, name in display_tags
        if saved and not (in_log and in_display):
            raise Failure("%s: the message is not in both files (log %s, display %s)" %
                          (name, in_log, in_display))
        if not saved and (in_log or in_display):
            raise Failure("%s: a message that failed is in a file (log %s, display %s)" %
                          (name, in_log, in_display))
        if not saved and not said_not_saved:
            raise Failure("%s: the caller was not told the message was not saved" % name)
        if saved and (log_tags[:1] != ["earlier"] or display_tags[:1] != ["earlier"]):
            raise Failure("%s: an earlier entry is gone: %r, %r" % (name, log_tags, display_tags))
        if logged is not None and not any(logged in line for line in v.sysop_lines()):
            raise Failure("%s: the sysop's log does not say %r: %r" %
                          (name, logged, v.sysop_lines()))
        # Left as it was: the door neither believes nor removes what it did not write.
        if before_planted and read(v.planted_journal) != before_planted:
            raise Failure("%s: the planted journal was changed or removed: %r" %
                          (name, v.sysop_lines()[-3:]))
        return "ok: %s: exit %d after %.1f s, no file outside or of another owner changed, " \
               "saved: %s" % (name, code, took, saved)
    finally:
        if v.reader is not None:
            v.reader.kill()
            v.reader.wait()
        v.close()


# The sysop's log path: what another user put there is a set-up failure, said at once (the
# reason given, or its start).
def log_pipe(path, work):
    os.mkfifo(path, 0o666)


def log_pipe_with_reader(path, work):
    """A pipe whose reader never reads: the door would block once it is full."""
    os.mkfifo(path, 0o666)
    return subprocess.Popen(["sleep", "30"], stdin=os.open(path, os.O_RDONLY | os.O_NONBLOCK))


def log_link(path, work):
    secret = os.path.join(work, "secret")
    write(secret, SECRET)
    os.chmod(secret, 0o600)
    as_nobody("ln", "-s", secret, path)


def log_foreign(path, work):
    as_nobody("sh", "-c", 'printf "nobody reads what lands here\\n" > "$1"', "sh", path)


LOG_CASES = [
    ("log-a-pipe", log_pipe, "cannot open: not a plain file (a pipe or socket)"),
    ("log-a-pipe-with-a-reader", log_pipe_with_reader, "not a plain file"),
    # Where the link sits in a sticky folder the host itself may refuse the open first.
    ("log-a-link", log_link, "cannot open: "),
    ("log-of-another-user", log_foreign, "owned by another user (uid 65534), not the door's"),
]


def run_log_case(build, source, case):
    name, plant, why = case
    door = Door(build, source)
    holder = None
    try:
        os.chmod(door.work, 0o1777)
        path = os.path.join(door.work, "sysop.log")
        holder = plant(path, door.work)
        before = read(path) if os.path.isfile(path) else None
        started = time.monotonic()
        door.start(settings=door.settings("telnet:127.0.0.1:%d" % free_port(),
                                          TOLLBELL_LOG="file:" + path))
        code, took = door.wait_end(started, 10, name)
        said = "tollbell: TOLLBELL_LOG=file:%s: %s" % (path, why)
        if code != 1 or said not in door.stderr():
            raise Failure("%s: exit %d, expected the set-up failure %r; stderr %r" %
                          (name, code, said, door.stderr()))
        if before is not None and read(path) != before:
            raise Failure("%s: the file at the log path was written" % name)
        secret = os.path.join(door.work, "secret")
        if os.path.exists(secret) and read(secret) != SECRET:
            raise Failure("%s: the link's target was written" % name)
        return "ok: %s: a set-up failure after %.1f s: %s" % (name, took, why)
    finally:
        if holder is not None:
            holder.kill()
            holder.wait()
        door.close()


def main():
    if os.geteuid() != 0:
        print("skip: the door must run as root against nobody (run the suite as root)")
        return 0
    cases = [functools.partial(run_case, case=case) for case in CASES]
    cases += [functools.partial(run_log_case, case=case) for case in LOG_CASES]
    return run_cases(__doc__, cases, "nothing another user planted was followed, believed or "
                     "waited for", workers=6)


if __name__ == "__main__":
    sys.exit(main())
