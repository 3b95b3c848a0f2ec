#!/usr/bin/env python3
"""Fails the build when an object of one of the project's static libraries
refers to a name that only project libraries it does not link define.
Such a reference links only while every program happens to name the
defining library after it on its link line, and breaks in the next build
type or program that does not.

check_library_links.py --nm NM --list LIST
LIST names each library and what it links, one "library <name> <path>" or
"links <name> <other>" a line (library_links_check writes it).
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys

# nm's letters for a name a unit refers to without defining it: U must be
# met, w and v (weak) may stay unmet.
UNDEFINED = {"U", "w", "v"}


def scan(nm, path):
    """The external names the archive at path defines, and per member the
    names it refers to (strongly) without defining them."""
    out = subprocess.run([nm, "-g", "-A", "--format=posix", path], check=True,
                         capture_output=True, text=True).stdout
    defined, referred = set(), collections.defaultdict(set)
    for line in out.splitlines():
        # "<path>[<member>]: name type value size"
        head, _, rest = line.rpartition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        member = head[head.rfind("[") + 1:-1] if head.endswith("]") else os.path.basename(head)
        if fields[1] == "U":
            referred[member].add(fields[0])
        elif fields[1] not in UNDEFINED:
            defined.add(fields[0])
    return defined, referred


def readable(names):
    """The names demangled where c++filt is there to do it."""
    cxxfilt = shutil.which("c++filt")
    if not cxxfilt:
        return {name: name for name in names}
    out = subprocess.run([cxxfilt], input="\n".join(names) + "\n", capture_output=True,
                         text=True).stdout.splitlines()
    return {name: (f"{plain} ({name})" if plain != name else name) for name, plain in zip(names, out)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--list", required=True)
    args = parser.parse_args()

    paths, links = {}, collections.defaultdict(set)
    with open(args.list) as listing:
        for line in listing:
            kind, _, rest = line.strip().partition(" ")
            name, _, value = rest.partition(" ")
            if kind == "library":
                paths[name] = value
            elif kind == "links":
                links[name].add(value)

    defined, referred = {}, {}
    for name, path in paths.items():
        defined[name], referred[name] = scan(args.nm, path)
    definers = collections.defaultdict(list)
    for name in sorted(defined):
        for symbol in defined[name]:
            definers[symbol].append(name)

    faults = []
    for name in sorted(paths):
        reach = set(defined[name])
        for other in links[name]:
            reach |= defined.get(other, set())
        for member in sorted(referred[name]):
            for symbol in sorted(referred[name][member] - reach):
                if symbol in definers:
                    faults.append((name, member, symbol))
    if faults:
        shown = readable(sorted({symbol for _, _, symbol in faults}))
        for name, member, symbol in faults:
            print(f"library_links: {name}({member}) refers to {shown[symbol]}, defined only in "
                  f"{', '.join(definers[symbol])}, which {name} does not link", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
