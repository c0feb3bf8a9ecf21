#!/usr/bin/env python3
"""Time vantrel's default invocation against vantrel-floor as whole processes.

Both run in one scratch folder holding the default coefficient file, one
after the other in turn, so that a change in the machine's load falls on
both alike. Prints the median wall time of each, their ratio, and the
highest peak resident memory of vantrel's runs (as the kernel counts it for
the child, which for a program as small as vantrel-floor is the size of this
script's own process before the program starts).

    side_by_side.py VANTREL VANTREL_FLOOR COEFFICIENT_FILE [--runs N] [--cpu K]

With --cpu both programs run on processor K only, so that they share its
caches and whatever else runs beside it.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def timed_run(program, folder):
    """Wall seconds and peak resident kilobytes of one run of program."""
    start = time.perf_counter()
    child = subprocess.Popen([program], cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{program} ended with status {child.returncode}")
    return seconds, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vantrel")
    parser.add_argument("floor")
    parser.add_argument("coefficient_file")
    parser.add_argument("--runs", type=int, default=15,
                        help="runs of each program (default 15)")
    parser.add_argument("--cpu", type=int,
                        help="run both programs on this processor only")
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})  # inherited by the programs

    folder = tempfile.mkdtemp(prefix="vantrel-side-by-side-")
    try:
        shutil.copy(args.coefficient_file, folder)
        programs = {"vantrel": os.path.abspath(args.vantrel),
                    "vantrel-floor": os.path.abspath(args.floor)}
        for program in programs.values():  # warm the page cache
            timed_run(program, folder)
        seconds = {name: [] for name in programs}
        peak_kb = {name: 0 for name in programs}
        for _ in range(args.runs):
            for name, program in programs.items():
                wall, rss = timed_run(program, folder)
                seconds[name].append(wall)
                peak_kb[name] = max(peak_kb[name], rss)
    finally:
        shutil.rmtree(folder)

    median = {name: statistics.median(times) for name, times in seconds.items()}
    for name in programs:
        print(f"{name:14} median {median[name] * 1e3:6.1f} ms  "
              f"(min {min(seconds[name]) * 1e3:.1f}, max {max(seconds[name]) * 1e3:.1f}, "
              f"{args.runs} runs)")
    print(f"vantrel peak resident memory: {peak_kb['vantrel'] / 1e3:.1f} MB")
    print(f"ratio vantrel / vantrel-floor: {median['vantrel'] / median['vantrel-floor']:.2f}")


if __name__ == "__main__":
    main()
