#!/usr/bin/env python3
"""Compiler and linker launcher of the full-size build benchmark.

Runs the command it is given (the build's compile or link line) and appends
one line to the file that FULL_BUILD_LOG names: the wall time, the user and
system CPU time and the peak resident memory of the command, then its
output file. The exit status is the command's."""
import os
import sys
import time


def main():
    args = sys.argv[1:]
    out = args[args.index("-o") + 1] if "-o" in args else "?"
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(args[0], args)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    log = os.environ.get("FULL_BUILD_LOG")
    if log:
        with open(log, "a") as f:
            f.write(f"{wall:.3f} {usage.ru_utime:.3f} {usage.ru_stime:.3f} {usage.ru_maxrss} {out}\n")
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
