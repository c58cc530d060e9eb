"""One telnet caller on 127.0.0.1:PORT reaches the door's menu and quits with Q.

Usage: package_visit.py PORT
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service_files import at_menu, connect  # noqa: E402
from telnet_caller import Failure  # noqa: E402


def main():
    try:
        caller = connect(int(sys.argv[1]))
        at_menu(caller)
        caller.key("Q")
        caller.wait("the door to hang up", lambda: caller.closed)
        if b"Returning To The Toll Booth BBS" not in caller.after:
            raise Failure("no goodbye: %r" % caller.after)
    except Failure as failure:
        print("FAIL: the caller: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
