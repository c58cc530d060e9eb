#!/usr/bin/python3
"""Soak: many nodes of one BBS, each running the built door for scripted telnet callers, for a
given time.

All nodes share one BBS directory (drive C:), and so one callers log and the display files,
as the nodes of a real BBS do; each has its own drop directory and configuration file. A node
runs the door for one caller at a time, over and over: the caller pages the sysop (and gives up
after a few seconds, or waits for the no-answer screen), leaves messages to either recipient,
reads the bulletin, and ends the visit with Q or by hanging up. Nobody is at the console, so no
visit chats.

At the end it reports:
- crashes: a door that ended with another code than 0, by a signal, or with a run-time error
  or sanitizer report on its standard error; and callers that found the door stuck;
- lost messages: every message a caller ended with /S must be in the callers log and in its
  recipient's display file, once, whole (its lines together, under its own heading);
- memory per node: the door's private dirty memory at the visit's first menu and its growth
  up to the visit's last menu;
- whether a save journal is left beside the callers log (no save was cut off, so none may be).
Exit status 0 when nothing crashed, stuck or got lost and no node grew by more than the limit.

Usage: soak.py [--nodes N] [--minutes M | --seconds S] [--build DIR] [--workers W]
               [--max-growth-kb K] [--seed X]
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from door_process import door_sys, free_port  # noqa: E402
from telnet_caller import Caller, Failure  # noqa: E402

MENU = b"P)age Sysop"
LOG = os.path.join("bbs", "nwork", "callers.log")
JOURNAL = os.path.join("bbs", "nwork", "callers.jnl")  # only there while a save runs
DISPLAY = {"1": os.path.join("tribbs", "display", "1.bbs"),
           "2": os.path.join("tribbs", "display", "2.bbs")}
CRASH_SIGNS = ("Runtime error", "AddressSanitizer", "runtime error:", "LeakSanitizer")


# --- the BBS --------------------------------------------------------------------------------------

CALLER = "Tess Caller"  # the name door_sys gives


def make_bbs(root, nodes):
    """The demo as the BBS, every node's drop directory and configuration file in it."""
    shutil.copytree(os.path.join(SOURCE, "demo"), root)
    for path in [LOG] + list(DISPLAY.values()):
        if os.path.exists(os.path.join(root, path)):
            os.remove(os.path.join(root, path))
    with open(os.path.join(root, "tollbell.cfg"), "rb") as f:
        config = f.read().decode("latin-1").splitlines()
    for node in range(nodes):
        drop = os.path.join(root, "nodes", "n%d" % node)
        os.makedirs(drop)
        with open(os.path.join(drop, "DOOR.SYS"), "wb") as f:
            f.write(door_sys("COM1:", 38400))
        mine = list(config)
        mine[1] = "C:\\NODES\\N%d" % node
        with open(os.path.join(root, "node%d.cfg" % node), "wb") as f:
            f.write("".join(line + "\r\n" for line in mine).encode("latin-1"))


def memory_kb(pid):
    """Private dirty memory of the process in kB, or None once it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Private_Dirty:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


# --- one node -------------------------------------------------------------------------------------

class Node:
    def __init__(self, number, root, program, deadline, seed):
        self.number = number
        self.root = root
        self.program = program
        self.deadline = deadline
        self.rng = random.Random(seed * 100003 + number)
        self.stderr_path = os.path.join(root, "nodes", "n%d" % number, "stderr")
        self.visits = self.quits = self.hang_ups = 0
        self.pages = self.no_answers = self.bulletins = 0
        self.messages = []   # (recipient, first line, second line) of every message saved
        self.crashes = []    # what went wrong, one text each
        self.first_kb = []   # private dirty memory at each visit's first menu
        self.growth_kb = []  # its growth up to the visit's last menu
        self.proc = None

    def start_door(self):
        """The door waiting for a caller; its port. A port another program took is tried anew."""
        for _ in range(5):
            port = free_port()
            env = dict(os.environ, TOLLBELL_CONSOLE="none", TOLLBELL_SOUND="none",
                       TOLLBELL_COM1="telnet:127.0.0.1:%d" % port, TOLLBELL_DRIVE_C=self.root)
            with open(self.stderr_path, "wb") as err:
                self.proc = subprocess.Popen([self.program, "node%d.cfg" % self.number],
                                             cwd=self.root, env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=err)
            waiting = "waiting for a telnet caller on 127.0.0.1:%d" % port
            limit = time.monotonic() + 20
            while time.monotonic() < limit and self.proc.poll() is None:
                if waiting in self.stderr():
                    return port
                time.sleep(0.05)
            if self.proc.poll() is None:
                self.stop_door()
                raise Failure("the door did not wait for a caller within 20 s")
            self.proc.wait()
        raise Failure("the door could not listen: %r" % self.stderr()[-300:])

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop_door(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    # What the caller does.

    def wait(self, caller, what, condition, seconds=20):
        limit = time.monotonic() + seconds
        while not condition():
            if caller.closed:
                raise Failure("the door hung up while the caller waited for " + what)
            if time.monotonic() > limit:
                raise Failure("the caller waited %d s for %s" % (seconds, what))
            caller.pump()

    def at_menu(self, caller):
        return caller.screen.text(16, 11, len(MENU)) == MENU

    def back_at_menu(self, caller, what):
        self.wait(caller, "the menu after " + what, lambda: self.at_menu(caller))

    def page(self, caller, wait_for_no_answer):
        self.pages += 1
        caller.key("P")
        self.wait(caller, "the paging", lambda: caller.screen.contains(b"Abort Page"))
        if wait_for_no_answer:
            self.no_answers += 1
            self.wait(caller, "the no-answer screen",
                      lambda: caller.screen.contains(b"You May Want To Leave Him A Message"), 60)
        else:
            time.sleep(self.rng.uniform(0.5, 3))
        caller.key(" ")  # ends the paging; the menu ignores it
        self.back_at_menu(caller, "paging")

    def bulletin(self, caller):
        self.bulletins += 1
        caller.key("B")
        self.wait(caller, "the bulletin", lambda: caller.screen.contains(b"Press A Key To Continue"))
        caller.key(" ")
        self.back_at_menu(caller, "the bulletin")

    def message(self, caller):
        recipient = self.rng.choice("12")
        tag = "node %d visit %d message %d" % (self.number, self.visits, len(self.messages))
        first = "soak " + tag
        second = "the second line of " + tag
        caller.key("L")
        self.wait(caller, "the recipient question", lambda: caller.screen.contains(b"Who Do You Want"))
        caller.key(recipient)
        self.wait(caller, "the entry box", lambda: caller.screen.contains(b"/S Ends & Saves Message"))
        for line in (first, second):
            caller.key(line + "\r")
            self.wait(caller, "the echo of a line", lambda: caller.screen.contains(line.encode()))
            time.sleep(self.rng.uniform(0, 0.3))
        caller.key("/S\r")
        self.back_at_menu(caller, "a message")
        self.messages.append((recipient, first, second))

    def sample(self):
        return memory_kb(self.proc.pid)

    def visit(self):
        self.visits += 1
        port = self.start_door()
        caller = None
        try:
            caller = Caller(port)
            self.wait(caller, "the menu", lambda: self.at_menu(caller))
            first_kb = self.sample()
            actions = ["message"] if self.visits == 1 else []
            actions += [self.rng.choice(["page", "page", "message", "message", "bulletin"])
                        for _ in range(self.rng.randint(1, 4))]
            for action in actions:
                if time.monotonic() > self.deadline:
                    break
                if action == "page":
                    # Waiting out 29 page cycles takes half a minute: only when there is time.
                    long_wait = (self.deadline - time.monotonic() > 60 and
                                 self.rng.random() < 0.1)
                    self.page(caller, long_wait)
                elif action == "message":
                    self.message(caller)
                else:
                    self.bulletin(caller)
            last_kb = self.sample()
            if first_kb is not None and last_kb is not None:
                self.first_kb.append(first_kb)
                self.growth_kb.append(last_kb - first_kb)
            if self.rng.random() < 0.5:
                self.quits += 1
                caller.key("Q")
                self.wait(caller, "the door to hang up after Q", lambda: caller.closed, 15)
            else:
                self.hang_ups += 1
                time.sleep(self.rng.uniform(0, 0.5))
            caller.sock.close()
            try:
                code = self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("the door still ran 10 s after the caller left")
            err = self.stderr()
            if code != 0:
                self.crashes.append("visit %d: exit code %d; stderr: %r" %
                                    (self.visits, code, err[-400:]))
            elif any(sign in err for sign in CRASH_SIGNS):
                self.crashes.append("visit %d: stderr: %r" % (self.visits, err[-400:]))
        except (Failure, OSError) as e:
            self.crashes.append("visit %d: %s" % (self.visits, e))
            if caller is not None:
                caller.sock.close()
            self.stop_door()

    def run(self):
        time.sleep(self.rng.uniform(0, 2))  # nodes do not all start at one instant
        while time.monotonic() < self.deadline:
            self.visit()
        return {k: v for k, v in self.__dict__.items()
                if k in ("number", "visits", "quits", "hang_ups", "pages", "no_answers",
                         "bulletins", "messages", "crashes", "first_kb", "growth_kb")}


def run_nodes(numbers, root, program, deadline_in, seed):
    """One worker process: its nodes, one thread each."""
    deadline = time.monotonic() + deadline_in
    nodes = [Node(n, root, program, deadline, seed) for n in numbers]
    results = [None] * len(nodes)

    def run(i):
        results[i] = nodes[i].run()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(nodes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


# --- the check of the files -----------------------------------------------------------------------

def read_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").split("\r\n")
    except FileNotFoundError:
        return []


def index_lines(lines):
    """Where each line stands."""
    at = {}
    for i, line in enumerate(lines):
        at.setdefault(line, []).append(i)
    return at


def count_whole(lines, at, heading, between, body):
    """How often body stands in lines below a line that heading matches, with the lines
    between in between."""
    found = 0
    for i in at.get(body[0], []):
        top = i - len(between) - 1
        if (top >= 0 and lines[i:i + len(body)] == body and lines[top + 1:i] == between
                and heading.search(lines[top])):
            found += 1
    return found


def check_files(root, results):
    log = read_lines(os.path.join(root, LOG))
    log_at = index_lines(log)
    displays = {r: read_lines(os.path.join(root, p)) for r, p in DISPLAY.items()}
    displays_at = {r: index_lines(lines) for r, lines in displays.items()}
    saved = lost_log = lost_display = 0
    examples = []
    log_heading = re.compile(r" -=- %s Left The Following Message:$" % CALLER)
    display_heading = re.compile(r" -=- %s Said:@X0C $" % CALLER)
    for node in results:
        for recipient, first, second in node["messages"]:
            saved += 1
            in_log = count_whole(log, log_at, log_heading, [], [first, second, " ", "", ""])
            in_display = count_whole(displays[recipient], displays_at[recipient], display_heading,
                                     [""], ["   " + first, "   " + second, "    ", "   ", "   "])
            if in_log != 1:
                lost_log += 1
                examples.append("%r in the callers log %d times" % (first, in_log))
            if in_display != 1:
                lost_display += 1
                examples.append("%r in display file %s %d times" % (first, recipient, in_display))
    return saved, lost_log, lost_display, examples


# --- the report -----------------------------------------------------------------------------------

def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nodes", type=int, default=250)
    parser.add_argument("--minutes", type=float, default=5)
    parser.add_argument("--seconds", type=float, help="instead of --minutes")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--workers", type=int, default=5, help="caller processes")
    parser.add_argument("--max-growth-kb", type=int, default=512,
                        help="the most a door may grow within one visit")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the BBS directory")
    args = parser.parse_args()
    seconds = args.seconds if args.seconds is not None else args.minutes * 60
    program = os.path.join(os.path.abspath(args.build), "tollbell")
    if not os.access(program, os.X_OK):
        print("soak: %s is not built" % program)
        return 2

    work = tempfile.mkdtemp(prefix="tollbell-soak-")
    root = os.path.join(work, "bbs")
    make_bbs(root, args.nodes)
    print("soak: %d nodes for %.0f s, BBS in %s" % (args.nodes, seconds, root), flush=True)
    workers = max(1, min(args.workers, args.nodes))
    slices = [list(range(w, args.nodes, workers)) for w in range(workers)]
    results = []
    started = time.monotonic()
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        futures = [pool.submit(run_nodes, s, root, program, seconds, args.seed) for s in slices]
        for f in futures:
            results += f.result()
    took = time.monotonic() - started
    results.sort(key=lambda r: r["number"])

    saved, lost_log, lost_display, examples = check_files(root, results)
    crashes = [(r["number"], c) for r in results for c in r["crashes"]]
    total = lambda key: sum(r[key] for r in results)  # noqa: E731
    growth = [(max(r["growth_kb"]), r["number"]) for r in results if r["growth_kb"]]
    firsts = [kb for r in results for kb in r["first_kb"]]
    over = [(g, n) for g, n in growth if g > args.max_growth_kb]

    print("soak: ran %.0f s: %d visits (%d ended with Q, %d hung up), %d pages (%d waited for "
          "no answer), %d bulletins, %d messages saved" %
          (took, total("visits"), total("quits"), total("hang_ups"), total("pages"),
           total("no_answers"), total("bulletins"), saved))
    print("crashes: %d" % len(crashes))
    for number, text in crashes[:20]:
        print("  node %d: %s" % (number, text))
    print("lost or torn messages: %d of %d in the callers log, %d of %d in the display files" %
          (lost_log, saved, lost_display, saved))
    for text in examples[:20]:
        print("  " + text)
    # Every door ended its saves: none was cut off, so no save journal may be left.
    journal_left = os.path.lexists(os.path.join(root, JOURNAL))
    print("save journal left at the end: %s" % ("yes" if journal_left else "no"))
    if growth:
        worst = max(growth)
        print("memory per node (private dirty): %d kB at the first menu (median; max %d kB); "
              "growth within a visit: median %d kB, max %d kB (node %d); nodes over %d kB: %d" %
              (median(firsts), max(firsts), median([g for g, _ in growth]), worst[0], worst[1],
               args.max_growth_kb, len(over)))
    else:
        print("memory per node: no visit reached its last menu")
    for g, n in over[:20]:
        print("  node %d grew by %d kB within a visit" % (n, g))

    ok = (not crashes and lost_log == 0 and lost_display == 0 and not over and saved > 0 and
          not journal_left)
    if args.keep or not ok:
        print("soak: the BBS is kept in %s" % root)
    else:
        shutil.rmtree(work, ignore_errors=True)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
