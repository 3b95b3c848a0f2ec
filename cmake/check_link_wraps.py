#!/usr/bin/env python3
"""Fails a target's link when a symbol it wraps at link time would leave the
real routine running inside it:
- the symbol is defined in none of the objects and libraries it links (a
  routine renamed, or re-signed so that its mangled name changed);
- no object other than one that defines it refers to it: --wrap rewrites
  only undefined references, so calls made inside the defining object
  (the only ones left once its callers reach it through a table of calls,
  or inline it) still go to the real routine.

check_link_wraps.py --nm NM --target TARGET --list LIST OBJECT...
LIST holds the target's wraps and the static libraries it links, one
"wrap <symbol>" or "library <path>" a line (link_wraps_check writes it);
the OBJECTs are the target's own, which count like a library's members.
"""
import argparse
import subprocess
import sys

# nm's letters for a symbol a unit refers to without defining it.
UNDEFINED = {"U", "w", "v"}


def scan(nm, path, wanted, defined, referred):
    """Adds the wanted symbols that a unit of path (an object, an archive's
    member) defines to defined, and those a unit refers to undefined to
    referred. A unit never does both for one name, so a reference always
    comes from another object than the definition."""
    out = subprocess.run([nm, "-A", "--format=posix", path], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        # "<path>[<member>]: name type value size", or "<path>: ..." for
        # an object file.
        fields = line.rpartition(": ")[2].split()
        if len(fields) >= 2 and fields[0] in wanted:
            (referred if fields[1] in UNDEFINED else defined).add(fields[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("objects", nargs="*")
    args = parser.parse_args()

    wraps = []
    files = list(args.objects)
    try:
        with open(args.list) as listing:
            for line in listing:
                kind, _, value = line.strip().partition(" ")
                if kind == "wrap" and value not in wraps:
                    wraps.append(value)
                elif kind == "library" and value:
                    files.append(value)
    except OSError as error:
        print(f"link_wraps: {args.target}: cannot read its wraps ({error}); "
              "link_wraps_check() must be called after the last link_wraps()", file=sys.stderr)
        return 1

    defined, referred = set(), set()
    for path in files:
        scan(args.nm, path, set(wraps), defined, referred)
    failed = False
    for symbol in wraps:
        if symbol not in defined:
            print(f"link_wraps: {args.target} wraps {symbol}, which no library defines "
                  "(renamed, or its signature changed): the test's double would never be called",
                  file=sys.stderr)
            failed = True
        elif symbol not in referred:
            print(f"link_wraps: {args.target} wraps {symbol}, which no object but the one defining it "
                  "refers to (--wrap rewrites only references between objects): "
                  "the test's double would never be called", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
