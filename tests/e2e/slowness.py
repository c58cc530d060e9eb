"""How much more time than usual the end-to-end tests give this machine now: a whole number
from 1 up that every wait for the door is multiplied by. The test's shell measures it
(tests/e2e/slowness_lib.sh) and exports it as TOLLBELL_TEST_SLOWNESS, or a run sets it; a helper
started without it measures it here the same way: a short loop timed against its speed on an
idle machine of the project's, rounded up from a quarter over."""

import os
import time

REFERENCE_MS = 15  # the loop below on an idle machine
_factor = None


def _calibrate():
    start = time.monotonic()
    n = 0
    for i in range(300000):
        n += i
    elapsed = (time.monotonic() - start) * 1000
    return max(1, min(10, int((elapsed + REFERENCE_MS * 0.75) // REFERENCE_MS)))


def factor():
    global _factor
    if _factor is None:
        value = os.environ.get("TOLLBELL_TEST_SLOWNESS", "")
        _factor = int(value) if value.isdigit() and int(value) > 0 else _calibrate()
        os.environ["TOLLBELL_TEST_SLOWNESS"] = str(_factor)
    return _factor


def seconds(s):
    """A wait of s seconds on an idle machine, for this one now."""
    return s * factor()
