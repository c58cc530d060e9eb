"""A BBS stand-in that hands a telnet caller to a door the ways today's BBSes do. It takes one
caller on 127.0.0.1, writes a drop file into its node directory, runs the door and exits with
the door's exit code. The listening port is written to PORT_FILE once the stand-in listens; it
stops by itself when no caller comes within a minute.

How the door gets the caller (--io):
  socket   (the default) the accepted socket is inherited by the door; "{handle}" in the door's
           command line stands for its descriptor, as a BBS's %H does
  pty      the door runs on a new pseudo-terminal of 80x25 (its controlling terminal, standard
           input and output, and standard error unless --stderr says otherwise) and the
           stand-in passes the caller's bytes raw between the caller and the pseudo-terminal
  connect  the stand-in listens on a second port of 127.0.0.1 for the door ("{port}" in the
           door's command line) and passes the caller's bytes raw over that connection; the
           caller's hang-up closes it, and so does the end of the door

The drop file (--drop):
  door32        DOOR32.SYS, CR LF, comm type 2 with the socket's descriptor (with --io socket;
                -1, no handle, with the other ways); TOLLBELL_COM1 is taken out of the door's
                environment with --io socket, so that the line comes from the file alone
  door32-local  DOOR32.SYS with LF line ends and comm type 0, handle 0, speed 0, as a BBS on
                Linux writes it for every caller
  doorsys       DOOR.SYS for COM1, LF line ends
  chain         CHAIN.TXT, LF line ends, the seconds left as "    1794.00"

Usage: bbs_standin.py [--io KIND] [--drop KIND] [--stderr FILE]
                      PORT_FILE NODE_DIR DOOR_COMMAND...
"""

import argparse
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import termios

WAIT_FOR_CALLER = 60  # seconds
WAIT_FOR_DOOR = 10    # seconds for the door to connect back

# The caller the BBS knows: real name, alias, security level, minutes left.
CALLER = ("Tess Caller", "Tess", 110, 42)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def lf(lines):
    return "".join(line + "\n" for line in lines).encode("cp437")


def door32_lines(comm_type, handle, speed):
    real_name, alias, level, minutes = CALLER
    return [
        str(comm_type),       # comm type: 0 local, 1 serial, 2 telnet
        str(handle),          # the connection's descriptor
        str(speed),
        "Stand-in BBS 1.0",   # the BBS's name and version
        "7",                  # the user's record number
        real_name,
        alias,
        str(level),
        str(minutes),
        "1",                  # emulation: ANSI
        "1",                  # node
    ]


def door_sys_lines():
    real_name, alias, level, minutes = CALLER
    lines = ["COM1:", "38400", "8", "1", "N", "Y", "Y", "Y", "Y", real_name, "Springfield",
             "555-1234", "555-5678", "", str(level), "12", "12/25/26", str(minutes * 60),
             str(minutes), "GR"]
    lines += ["" for _ in range(21, 36)] + [alias, "", "N"]
    return lines


def chain_lines():
    real_name, alias, level, _ = CALLER
    # WWIV's CHAIN.TXT: the seconds on line 16 and the time on line 15 as fixed-point numbers.
    return ["7", alias, real_name, "", "30", "M", "0", "12/25/26", "80", "25", str(level),
            "0", "0", "1", "       0.00", "    1794.00", "/bbs/gfiles/", "/bbs/data/",
            "download.log", "38400", "1", "Stand-in BBS", "Sysop", "0", "0", "0", "0",
            "0", "0", "0", "8N1", "0"]


def drop_file(kind, handle):
    if kind == "door32":
        return "DOOR32.SYS", crlf(door32_lines(2, handle, 38400))
    if kind == "door32-local":
        return "door32.sys", lf(door32_lines(0, 0, 0))
    if kind == "doorsys":
        return "door.sys", lf(door_sys_lines())
    if kind == "chain":
        return "chain.txt", lf(chain_lines())
    raise ValueError(kind)


def pass_bytes(a, b, door):
    """Passes bytes between descriptors a and b until one side ends or the door has ended."""
    while True:
        try:
            ready, _, _ = select.select([a, b], [], [], 0.05)
        except (OSError, ValueError):
            return
        for source, sink in ((a, b), (b, a)):
            if source not in ready:
                continue
            try:
                data = os.read(source, 4096)
            except OSError:
                data = b""  # a pseudo-terminal whose other side closed
            if not data:
                return
            try:
                os.write(sink, data)
            except OSError:
                return
        if not ready and door.poll() is not None:
            return


def on_new_terminal(slave):
    """For the door's process: a session of its own with the pseudo-terminal as controlling
    terminal."""
    def start():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    return start


def run_door(args, caller, env):
    handle = caller.fileno()
    command = [part.replace("{handle}", str(handle)) for part in args.command]
    err = open(args.stderr, "wb") if args.stderr else None
    try:
        if args.io == "socket":
            return subprocess.run(command, pass_fds=(handle,), env=env, stderr=err).returncode
        if args.io == "pty":
            master, slave = os.openpty()
            # A BBS gives the terminal its caller's size.
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            door = subprocess.Popen(command, stdin=slave, stdout=slave,
                                    stderr=err if err else slave, env=env,
                                    preexec_fn=on_new_terminal(slave))
            os.close(slave)
            pass_bytes(caller.fileno(), master, door)
            # The caller hung up, or the door ended: the terminal goes away, as a BBS closes it.
            os.close(master)
            caller.shutdown(socket.SHUT_RDWR)
            return door.wait()
        # connect: the door calls the stand-in back on a port of its own.
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(WAIT_FOR_DOOR)
        port = str(server.getsockname()[1])
        command = [part.replace("{port}", port) for part in command]
        door = subprocess.Popen(command, env=env, stderr=err)
        try:
            link, _ = server.accept()
        except socket.timeout:
            print("bbs_standin: the door did not connect back", file=sys.stderr)
            door.kill()
            return door.wait()
        server.close()
        pass_bytes(caller.fileno(), link.fileno(), door)
        link.close()  # the caller hung up, or the door ended
        caller.shutdown(socket.SHUT_RDWR)
        return door.wait()
    finally:
        if err:
            err.close()


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--io", choices=("socket", "pty", "connect"), default="socket")
    parser.add_argument("--drop", choices=("door32", "door32-local", "doorsys", "chain"),
                        default="door32")
    parser.add_argument("--stderr")
    parser.add_argument("port_file")
    parser.add_argument("node_dir")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if not args.command:
        parser.print_usage()
        return 2
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(WAIT_FOR_CALLER)
    with open(args.port_file + ".new", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(args.port_file + ".new", args.port_file)
    try:
        caller, _ = listener.accept()
    except socket.timeout:
        print("bbs_standin: no caller came", file=sys.stderr)
        return 3
    listener.close()  # one caller for this node
    caller.setblocking(True)
    name, content = drop_file(args.drop, caller.fileno() if args.io == "socket" else -1)
    os.makedirs(args.node_dir, exist_ok=True)
    with open(os.path.join(args.node_dir, name), "wb") as f:
        f.write(content)
    env = dict(os.environ)
    if args.io == "socket" and args.drop == "door32":
        env.pop("TOLLBELL_COM1", None)  # the caller's line comes from the drop file alone
    code = run_door(args, caller, env)
    caller.close()
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
