#!/usr/bin/env python3
"""Time vantrel against vantrel-floor and vantrel-fast-floor as whole processes.

Two workloads: the default invocation (30000 runs) and the same invocation
with n_repeats 1000, which the floors do as `vantrel-floor 1000`. For each,
the three programs run in turn in one scratch folder holding the default
coefficient file, round after round, so that a change in the machine's load
falls on all of them alike. Prints each program's median wall time, the
median over rounds of vantrel's time divided by each floor's in the same
round, and the highest peak resident memory of vantrel's runs (as the kernel
counts it for the child; for programs as small as the floors that is the
size of this script's own process before the program starts).

    side_by_side.py VANTREL VANTREL_FLOOR VANTREL_FAST_FLOOR COEFFICIENT_FILE
                    [--runs N] [--cpu K]

With --cpu all programs run on processor K only, so that they share its
caches and whatever else runs beside it.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

SMALL_RUNS = 1000


def timed_run(command, folder):
    """Wall seconds and peak resident kilobytes of one run of command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{' '.join(command)} ended with status {child.returncode}")
    return seconds, usage.ru_maxrss


def workloads(vantrel, floor, fast_floor, coefficient_name):
    """The two workloads: their titles and the three commands of each."""
    small = [vantrel, "20", "12", str(SMALL_RUNS), "36", "4", "2", "2", "2", "1", "6",
             "0", "3", "7777777", "1", coefficient_name]
    return [
        ("default invocation (30000 runs)",
         {"vantrel": [vantrel], "vantrel-floor": [floor], "vantrel-fast-floor": [fast_floor]}),
        (f"n_repeats {SMALL_RUNS}",
         {"vantrel": small, "vantrel-floor": [floor, str(SMALL_RUNS)],
          "vantrel-fast-floor": [fast_floor, str(SMALL_RUNS)]}),
    ]


def measure(commands, folder, rounds):
    """Per program: the wall seconds of each round and the highest peak."""
    for command in commands.values():  # warm the page cache
        timed_run(command, folder)
    seconds = {name: [] for name in commands}
    peak_kb = {name: 0 for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            wall, rss = timed_run(command, folder)
            seconds[name].append(wall)
            peak_kb[name] = max(peak_kb[name], rss)
    return seconds, peak_kb


def report(title, seconds, peak_kb, rounds):
    print(f"{title}, {rounds} rounds:")
    for name, times in seconds.items():
        print(f"  {name:19} median {statistics.median(times) * 1e3:6.1f} ms  "
              f"(min {min(times) * 1e3:.1f}, max {max(times) * 1e3:.1f})")
    for floor in ("vantrel-floor", "vantrel-fast-floor"):
        ratios = [v / f for v, f in zip(seconds["vantrel"], seconds[floor])]
        print(f"  ratio vantrel / {floor}: {statistics.median(ratios):.2f} "
              f"(median of the rounds' ratios)")
    print(f"  vantrel peak resident memory: {peak_kb['vantrel'] / 1024:.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vantrel")
    parser.add_argument("floor")
    parser.add_argument("fast_floor")
    parser.add_argument("coefficient_file")
    parser.add_argument("--runs", type=int, default=21,
                        help="rounds, each running every program once (default 21)")
    parser.add_argument("--cpu", type=int,
                        help="run the programs on this processor only")
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})  # inherited by the programs

    folder = tempfile.mkdtemp(prefix="vantrel-side-by-side-")
    try:
        shutil.copy(args.coefficient_file, folder)
        for title, commands in workloads(os.path.abspath(args.vantrel),
                                         os.path.abspath(args.floor),
                                         os.path.abspath(args.fast_floor),
                                         os.path.basename(args.coefficient_file)):
            seconds, peak_kb = measure(commands, folder, args.runs)
            report(title, seconds, peak_kb, args.runs)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
