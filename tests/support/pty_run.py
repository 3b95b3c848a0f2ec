#!/usr/bin/env python3
"""Runs a program with a pseudo-terminal as its standard error, as a player's
terminal would be, and keeps what reached that terminal.

    pty_run.py TERMINAL_FILE SECONDS PROGRAM [ARGUMENTS...]

Standard input is /dev/null and standard output this script's own. What the
program writes to the terminal goes into TERMINAL_FILE, with the terminal's
"\\r\\n" line ends turned back into "\\n". The script's status is the
program's; a program still running after SECONDS is killed and gives 124.
"""
import os
import pty
import select
import signal
import subprocess
import sys
import time


def main():
    out_path, seconds, argv = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    master, slave = pty.openpty()
    with open(os.devnull, "rb") as null:
        child = subprocess.Popen(argv, stdin=null, stderr=slave, close_fds=True)
    os.close(slave)
    seen = bytearray()
    deadline = time.monotonic() + seconds
    hung_up = False
    while True:
        if hung_up:
            time.sleep(0.05)
        elif select.select([master], [], [], 0.05)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:  # every writer gone: the terminal hung up
                data = b""
            if data:
                seen += data
                continue
            hung_up = True
        if child.poll() is not None:
            status = child.returncode
            break
        if time.monotonic() > deadline:
            child.send_signal(signal.SIGKILL)
            child.wait()
            status = 124
            break
    os.close(master)
    with open(out_path, "wb") as out:
        out.write(bytes(seen).replace(b"\r\n", b"\n"))
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
