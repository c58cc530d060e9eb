"""Runs one of the checks over src/ on a small tree written for the test."""
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def run_check(script, files):
    """Writes files ({path under src: text}) into a fresh tree and runs scripts/SCRIPT on it."""
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), src],
                                capture_output=True, text=True)
        return result.returncode, result.stdout
