#!/usr/bin/env python3
"""Host instructions per pass of a benchmark program's loop, under callgrind.

Runs a found runner (build/found_runners/found_runner_<program>) on its
cartridge twice, for a short and a long run, and divides the difference of
the host instructions callgrind counted by the difference of the pass
counters the program keeps in IWRAM (its word at 0x03000000). The count is
repeatable even on a loaded machine, unlike a time: the figure for
comparing two builds of the generated code in one sitting.

    bench/callgrind_passes.py BUILD [BUILD...] [--program bench_cpu]
                              [--frames 300 600] [--interpreted] [--accesses]

Each BUILD is a build folder (its roms/ and found_runners/); each gets one
line: instructions per pass, passes, and the IWRAM's SHA-1 at the end of the
long run (equal lines mean the same guest state). With --accesses callgrind
also counts data reads and writes (its cache simulation: an access of up to
16 bytes counts once), and the line gives both per pass."""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile


def run(build, program, frames, interpreted, folder, accesses=False):
    rom = os.path.join(build, "roms", program + ".gba")
    runner = os.path.join(build, "found_runners", "found_runner_" + program)
    with open(rom, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    iwram = os.path.join(folder, "iwram.bin")
    out = os.path.join(folder, "callgrind.out")
    env = dict(os.environ, HOME=folder, XDG_CACHE_HOME=folder, QUILLON_IWRAM_DUMP=iwram,
               QUILLON_FORCE_INTERP="1" if interpreted else "0", QUILLON_SELFHEAL_RECOMPILE="1",
               # Under valgrind the hang watchdog's wall-clock check would fire after a
               # few seconds, at a point that moves with the machine's load, and change
               # what every later check costs: keep it from firing.
               QUILLON_HANG_SECONDS="1000000")
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + (["--cache-sim=yes"] if accesses else []) + [
           runner, "--rom", rom, "--rom-sha1", digest, "--no-bios", "--quiet", "--no-window", "--save", os.path.join(folder, "run.sav"), "--frames",
           str(frames)]
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total, events = None, ["Ir"]
    with open(out) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            m = re.match(r"(?:summary|totals):((?: \d+)+)", line)
            if m:
                total = dict(zip(events, map(int, m.group(1).split())))
    with open(iwram, "rb") as f:
        dump = f.read()
    return total, int.from_bytes(dump[0:4], "little"), hashlib.sha1(dump).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--program", default="bench_cpu")
    ap.add_argument("--frames", type=int, nargs=2, default=[300, 600])
    ap.add_argument("--interpreted", action="store_true")
    ap.add_argument("--accesses", action="store_true")
    a = ap.parse_args()
    for build in map(os.path.abspath, a.builds):
        with tempfile.TemporaryDirectory(prefix="callgrind-passes-") as folder:
            short, short_passes, _ = run(build, a.program, a.frames[0], a.interpreted, folder, a.accesses)
            long, long_passes, state = run(build, a.program, a.frames[1], a.interpreted, folder, a.accesses)
        if long_passes <= short_passes:
            sys.exit(f"{build}: the long run made no more passes than the short one")
        per_pass = {k: (long[k] - short[k]) / (long_passes - short_passes) for k in long}
        extra = f", {per_pass['Dr']:.1f} reads, {per_pass['Dw']:.1f} writes" if a.accesses else ""
        print(f"{build}: {per_pass['Ir']:.1f} host instructions per pass{extra} ({long_passes - short_passes} passes, "
              f"frames {a.frames[0]}-{a.frames[1]}), IWRAM {state[:12]}")


if __name__ == "__main__":
    main()
