#!/usr/bin/env python3
"""Guest passes per CPU second of a benchmark program's steady part, for
several builds in one sitting, with each build's spread.

On this kind of shared machine a run's speed moves by up to 1.8x with what
else runs on the same physical core (a throughput-bound host loop moves as
much; a latency-bound one does not), also within one run. Differencing a
short and a long run that ran at different moments doubles that noise, so
here the short (warm-up) run is taken several times and only its median CPU
time is subtracted: the guest is deterministic, so the warm-up's pass count
is the same every time, and each long run gives one figure for the steady
part (frames WARM..WARM+FRAMES) with the noise of that run alone. The long
runs of the builds alternate, round by round.

    bench/steady_rate.py BUILD [BUILD...] [--program bench_cpu]
                         [--frames 3000] [--rounds 8] [--interpreted]

Each BUILD is a build folder (its roms/ and found_runners/). Prints every
round's figures, then per build min / lower quartile / median / upper
quartile / max, and for each build after the first its median and upper
quartile over the first build's, and the median of the round-by-round
ratios."""
import argparse
import hashlib
import os
import resource
import subprocess
import tempfile


def run(build, program, frames, interpreted):
    rom = os.path.join(build, "roms", program + ".gba")
    runner = os.path.join(build, "found_runners", "found_runner_" + program)
    with open(rom, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    with tempfile.TemporaryDirectory(prefix="steady-") as folder:
        iwram = os.path.join(folder, "iwram.bin")
        env = dict(os.environ, HOME=folder, XDG_CACHE_HOME=folder, QUILLON_IWRAM_DUMP=iwram,
                   QUILLON_FORCE_INTERP="1" if interpreted else "0", QUILLON_SELFHEAL_RECOMPILE="1",
                   QUILLON_HANG_SECONDS="1000000")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([runner, "--rom", rom, "--rom-sha1", digest, "--no-bios", "--quiet", "--no-window", "--save",
                        os.path.join(folder, "run.sav"), "--frames", str(frames)], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        with open(iwram, "rb") as f:
            passes = int.from_bytes(f.read()[0:4], "little")
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return passes, cpu


def quantile(sorted_values, q):
    if len(sorted_values) == 1:
        return sorted_values[0]
    at = q * (len(sorted_values) - 1)
    low = int(at)
    high = min(low + 1, len(sorted_values) - 1)
    return sorted_values[low] + (sorted_values[high] - sorted_values[low]) * (at - low)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--program", default="bench_cpu")
    ap.add_argument("--frames", type=int, default=3000, help="steady frames after the warm-up")
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--warm-runs", type=int, default=5)
    ap.add_argument("--interpreted", action="store_true")
    a = ap.parse_args()
    # The function-entry observers join some 700 frames in; the steady part
    # starts after them (as in bench_runner).
    warm = 1000 if a.program == "bench_halt" else 900

    warm_passes = {}
    warm_cpu = {}
    for b in a.builds:
        counts = set()
        times = []
        for _ in range(a.warm_runs):
            passes, cpu = run(b, a.program, warm, a.interpreted)
            counts.add(passes)
            times.append(cpu)
        if len(counts) != 1:
            raise SystemExit(f"{b}: the warm-up's pass count differs between runs: {sorted(counts)}")
        warm_passes[b] = counts.pop()
        warm_cpu[b] = quantile(sorted(times), 0.5)

    rates = {b: [] for b in a.builds}
    for r in range(a.rounds):
        line = []
        for b in a.builds:
            passes, cpu = run(b, a.program, warm + a.frames, a.interpreted)
            rate = (passes - warm_passes[b]) / max(cpu - warm_cpu[b], 1e-9) / 1e6
            rates[b].append(rate)
            line.append(f"{rate:.2f}")
        print(f"round {r}: " + " | ".join(line) + " M passes/s (cpu)", flush=True)

    first = a.builds[0]
    for b in a.builds:
        v = sorted(rates[b])
        print(f"{b}: min {v[0]:.2f} q1 {quantile(v, 0.25):.2f} median {quantile(v, 0.5):.2f} "
              f"q3 {quantile(v, 0.75):.2f} max {v[-1]:.2f} (spread max/min {v[-1] / v[0]:.2f})")
        if b != first:
            f = sorted(rates[first])
            per_round = sorted(x / y for x, y in zip(rates[b], rates[first]))
            print(f"  over {first}: median {quantile(v, 0.5) / quantile(f, 0.5):.2f}x, "
                  f"q3 {quantile(v, 0.75) / quantile(f, 0.75):.2f}x, "
                  f"round by round {quantile(per_round, 0.5):.2f}x ({per_round[0]:.2f}..{per_round[-1]:.2f})")


if __name__ == "__main__":
    main()
