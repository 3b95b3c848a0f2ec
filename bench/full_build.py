#!/usr/bin/env python3
"""The full-size build benchmark: the program built from a cartridge of the
game's size, as a player builds it (the release build of scripts/run.sh,
with the cartridge given at configure time), from an empty build folder and
without a compiler cache.

It configures the build (which builds the code generator and runs it over
the cartridge), builds the program with the given number of jobs, and
reports the generator's time and output, each generated shard's compile
time and peak memory, the rest of the program's compiles, the link, and the
totals, with the machine's load before and after. Every compile and the
link go through bench/full_build_launcher.py, which records them.

    bench/full_build.py --source TREE --rom CART.gba --build-dir DIR [--jobs 8]
                        [--cpus 0-7]

--cpus runs everything on those cores only (taskset)."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time


def run(cmd, env=None, log=None):
    start = time.monotonic()
    with open(log, "w") if log else open(os.devnull, "w") as out:
        status = subprocess.run(cmd, env=env, stdout=out, stderr=subprocess.STDOUT).returncode
    if status != 0:
        if log:
            with open(log) as f:
                sys.stdout.write(f.read()[-4000:])
        sys.exit(f"full_build: {' '.join(cmd[:3])} ... failed ({status})")
    return time.monotonic() - start


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--rom", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--cpus")
    ap.add_argument("--optimization", help="options of the generated code's compiles (the build's default if not given)")
    a = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    launcher = os.path.join(here, "full_build_launcher.py")
    pin = ["taskset", "-c", a.cpus] if a.cpus else []
    build = os.path.abspath(a.build_dir)
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(build)
    compiles = os.path.join(build, "full_build_compiles.txt")
    env = dict(os.environ, FULL_BUILD_LOG=compiles)

    lines = [f"machine: {os.cpu_count()} cores, "
             f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.1f} GiB; jobs {a.jobs}"
             + (f", cores {a.cpus}" if a.cpus else "") + f"; load before {load()}"]
    configure = pin + ["cmake", "-S", os.path.abspath(a.source), "-B", build, "-G", "Ninja",
                       "-DCMAKE_BUILD_TYPE=Release", "-DASHGROVE_TESTS=OFF", "-DASHGROVE_BENCH=OFF",
                       "-DASHGROVE_ROM_USA=" + os.path.abspath(a.rom),
                       "-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher, "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher,
                       "-DCMAKE_CXX_LINKER_LAUNCHER=" + launcher]
    if a.optimization:
        configure.append("-DASHGROVE_GENERATED_OPTIMIZATION=" + a.optimization)
    configure_log = os.path.join(build, "full_build_configure.txt")
    configure_wall = run(configure, env, configure_log)
    with open(configure_log) as f:
        text = f.read()
    summary = re.search(r"ashgrove_gen: usa: (.*?), ([0-9.]+) s\n", text)
    pool = re.search(r"Generated code: up to (\d+) compiles at once", text)
    build_log = os.path.join(build, "full_build_build.txt")
    build_wall = run(pin + ["cmake", "--build", build, "--target", "AshgroveRecomp", "-j", str(a.jobs)], env, build_log)

    shards, rest, tool, link = [], [], [], []
    with open(compiles) as f:
        for line in f:
            wall, user, system, rss, out = line.split(None, 4)
            out = out.strip()
            entry = (float(wall), float(user) + float(system), int(rss) / 1024.0, out)
            if "/gen_tool/" in out:
                tool.append(entry)
            elif "generated_usa.dir" in out:
                shards.append(entry)
            elif out.endswith("AshgroveRecomp"):
                link.append(entry)
            else:
                rest.append(entry)
    source_bytes = 0
    for name in os.listdir(os.path.join(build, "generated", "usa")):
        if name.endswith(".cpp"):
            source_bytes += os.path.getsize(os.path.join(build, "generated", "usa", name))

    def total(entries):
        return sum(e[1] for e in entries)

    lines.append(f"load after {load()}")
    if summary:
        lines.append(f"generator: {summary.group(1)}, {float(summary.group(2)):.1f} s")
    lines.append(f"generated C++: {source_bytes / 1e6:.1f} MB in {len(shards)} compiles"
                 + (f", at most {pool.group(1)} at once (job pool)" if pool else ""))
    lines.append(f"configure (code generator built and run): {configure_wall / 60:.1f} min wall")
    lines.append(f"build with -j {a.jobs}: {build_wall / 60:.1f} min wall")
    lines.append(f"total: {(configure_wall + build_wall) / 60:.1f} min wall")
    if shards:
        peak = max(shards, key=lambda e: e[2])
        slowest = max(shards, key=lambda e: e[1])
        lines.append(f"generated code: {total(shards) / 60:.1f} min of compiler CPU time, "
                     f"the longest compile {slowest[1]:.0f} s, peak memory of one compile {peak[2]:.0f} MiB "
                     f"({os.path.basename(peak[3])})")
    lines.append(f"rest of the program: {len(rest)} compiles, {total(rest) / 60:.1f} min of compiler CPU time")
    for e in link:
        lines.append(f"link: {e[0]:.0f} s wall, {e[1]:.0f} s CPU, {e[2]:.0f} MiB")
    lines.append("each generated compile (CPU s, wall s, peak MiB, object):")
    for e in sorted(shards, key=lambda e: e[3]):
        lines.append(f"  {e[1]:7.1f} {e[0]:7.1f} {e[2]:7.0f}  {os.path.basename(e[3])}")
    report = "\n".join(lines) + "\n"
    with open(os.path.join(build, "full_build_report.txt"), "w") as f:
        f.write(report)
    sys.stdout.write(report)


if __name__ == "__main__":
    main()
