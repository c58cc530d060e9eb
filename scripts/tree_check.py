"""What the checks over src/ share: the command line SRC_DIR, one line per fault, exit status 1
when there is any (2 on a wrong call, with the check's usage)."""
import sys


def run(check, usage):
    if len(sys.argv) != 2:
        print(usage.strip(), file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0
