#!/usr/bin/env python3
"""Fails when a symbol a test wraps at link time is defined in none of the
given libraries: the wrap would link silently and leave the real routine
running inside the test.

check_link_wraps.py --nm NM --wraps LIST --stamp STAMP LIBRARY...
LIST holds one "target:symbol" a line; STAMP is written when all exist.
"""
import argparse
import subprocess
import sys


def defined_symbols(nm, library):
    out = subprocess.run([nm, "--defined-only", "--format=posix", library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        # "name type value size"; archive member headers end in ':' or ']:'.
        if len(fields) >= 2 and not line.endswith(":"):
            names.add(fields[0])
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--wraps", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("libraries", nargs="*")
    args = parser.parse_args()

    defined = set()
    for library in args.libraries:
        defined |= defined_symbols(args.nm, library)
    missing = []
    with open(args.wraps) as wraps:
        for line in wraps:
            line = line.strip()
            if not line:
                continue
            target, _, symbol = line.rpartition(":")
            if symbol not in defined:
                missing.append((target, symbol))
    for target, symbol in missing:
        print(f"link_wraps: {target} wraps {symbol}, which no library defines "
              "(renamed, or its signature changed): the test's double would never be called",
              file=sys.stderr)
    if missing:
        return 1
    with open(args.stamp, "w") as stamp:
        stamp.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
