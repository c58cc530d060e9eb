"""A BBS stand-in that hands a telnet caller to a door the way today's BBSes do: it takes one
caller on 127.0.0.1, writes DOOR32.SYS into its node directory naming the accepted socket's
descriptor (comm type 2), runs the door with that descriptor inherited, and exits with the
door's exit code. The listening port is written to PORT_FILE once the stand-in listens; it
stops by itself when no caller comes within a minute.

Usage: bbs_standin.py PORT_FILE NODE_DIR DOOR_COMMAND...
"""

import os
import socket
import subprocess
import sys

WAIT_FOR_CALLER = 60  # seconds

# The caller the BBS knows: real name, alias, security level, minutes left.
CALLER = ("Tess Caller", "Tess", 110, 42)


def door32_sys(handle):
    real_name, alias, level, minutes = CALLER
    lines = [
        "2",                  # comm type: telnet
        str(handle),          # the socket's descriptor
        "38400",              # speed
        "Stand-in BBS 1.0",   # the BBS's name and version
        "7",                  # the user's record number
        real_name,
        alias,
        str(level),
        str(minutes),
        "1",                  # emulation: ANSI
        "1",                  # node
    ]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    port_file, node_dir, command = argv[0], argv[1], argv[2:]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(WAIT_FOR_CALLER)
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(port_file + ".new", port_file)
    try:
        caller, _ = listener.accept()
    except socket.timeout:
        print("bbs_standin: no caller came", file=sys.stderr)
        return 3
    listener.close()  # one caller for this node
    caller.setblocking(True)
    handle = caller.fileno()
    os.makedirs(node_dir, exist_ok=True)
    with open(os.path.join(node_dir, "DOOR32.SYS"), "wb") as f:
        f.write(door32_sys(handle))
    env = dict(os.environ)
    env.pop("TOLLBELL_COM1", None)  # the caller's line comes from the drop file alone
    door = subprocess.run(command, pass_fds=(handle,), env=env)
    caller.close()
    return door.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
