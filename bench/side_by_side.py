#!/usr/bin/env python3
"""Time vantrel against vantrel-floor and vantrel-fast-floor as whole processes.

Workloads, each run round after round in one scratch folder holding the
example coefficient files, so that a change in the machine's load falls on
all programs alike:

- the default invocation (30000 runs) and the same with n_repeats 1000
  (`vantrel-floor 1000`), vantrel and both floors in turn, and with
  --fastest-loop the fastest known loop of the default invocation (an
  outside program, built as its header says) beside them in the first;
- one default invocation after an idle pause (the machine left alone for
  --idle-pause seconds before each program's run, as a user running one
  invocation at a time sees it), vantrel and the plain floor;
- each function of the catalogue on its example file (30000 runs from
  level 36, rule 2U1D) paired with the linear function, with the median
  ratio; with --baseline each is also paired with the baseline's run of it;
- the slowest configurations known: the cumulative Gaussian and the degree
  12 polynomial, rule 4 from level 10 with steps 1 and 0.5, and long runs
  (level 90, steps 1 and 1), vantrel alone, or paired with --baseline, an
  earlier vantrel, with the median ratio;
- with --sweep, a sweep of 600 points of 2000 runs each (100 seeds times 6
  starting levels) through vantrel-sweep on --sweep-jobs jobs, against its
  ideal: the 600 invocations' times, measured one after another, divided by
  the jobs.

Prints each program's median wall time, the median over rounds of vantrel's
time divided by the other program's in the same round, and the peak resident
memory of vantrel itself, measured through vantrel-peak-memory (a small
launcher, so that the count is not the size of this script's process).

    side_by_side.py VANTREL VANTREL_FLOOR VANTREL_FAST_FLOOR COEFFICIENT_FILE
                    [--runs N] [--cpu K] [--idle-pause S] [--baseline VANTREL]
                    [--fastest-loop FASTEST_LOOP] [--peak-memory VANTREL_PEAK_MEMORY]
                    [--sweep VANTREL_SWEEP [--sweep-jobs J]]

The other example files are taken from COEFFICIENT_FILE's folder. With --cpu
all programs but the sweep's run on processor K only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_RUNS = 1000

# The slowest configurations: title, vantrel's arguments.
SLOW_CONFIGURATIONS = [
    (
        "pfn6 (cumulative Gaussian)",
        "20 12 30000 36 4 2 2 2 6 6 0 3 7777777 1 test_pfn_coeffs_pfn6_falling.txt",
    ),
    ("pfn22 (degree 12)", "20 12 30000 36 4 2 2 2 22 6 0 3 7777777 1 test_pfn_coeffs_pfn22.txt"),
    (
        "rule 4 from level 10, steps 1 and 0.5",
        "20 12 30000 10 1 0.5 2 4 1 6 0 3 7777777 1 test_pfn_coeffs_pfn1.txt",
    ),
    (
        "long runs (level 90, steps 1 and 1)",
        "20 12 30000 90 1 1 2 2 1 6 0 3 7777777 1 test_pfn_coeffs_pfn1.txt",
    ),
]


# Each function of the catalogue: its pfn_opt and example file.
CATALOGUE_EXAMPLES = [
    (1, "test_pfn_coeffs_pfn1.txt"),
    (2, "test_pfn_coeffs_pfn2.txt"),
    (3, "test_pfn_coeffs_pfn3.txt"),
    (5, "test_pfn_coeffs_pfn5.txt"),
    (6, "test_pfn_coeffs_pfn6_falling.txt"),
    (12, "test_pfn_coeffs_pfn12.txt"),
    (13, "test_pfn_coeffs_pfn13.txt"),
    (14, "test_pfn_coeffs_pfn14.txt"),
    (15, "test_pfn_coeffs_pfn15.txt"),
    (16, "test_pfn_coeffs_pfn16.txt"),
    (22, "test_pfn_coeffs_pfn22.txt"),
    (31, "test_pfn_coeffs_pfn31.txt"),
    (32, "test_pfn_coeffs_pfn32.txt"),
    (33, "test_pfn_coeffs_pfn33.txt"),
]


def catalogue_line(pfn_opt, file_name):
    return [
        "20",
        "12",
        "30000",
        "36",
        "4",
        "2",
        "2",
        "2",
        str(pfn_opt),
        "6",
        "0",
        "3",
        "7777777",
        "1",
        file_name,
    ]


def catalogue_table(vantrel, baseline, folder, rounds):
    """Each catalogue function against the linear one (and the baseline)."""
    linear = [vantrel] + catalogue_line(1, "test_pfn_coeffs_pfn1.txt")
    print(
        f"catalogue functions against the linear function, 30000 runs each, "
        f"{rounds} rounds, medians:"
    )
    heading = f"  {'function':9} {'ms':>6}  {'/ linear':>8}"
    if baseline:
        heading += f"  {'baseline ms':>11}  {'/ baseline':>10}"
    print(heading)
    for pfn_opt, file_name in CATALOGUE_EXAMPLES:
        commands = {"vantrel": [vantrel] + catalogue_line(pfn_opt, file_name), "linear": linear}
        if baseline:
            commands["baseline"] = [baseline] + catalogue_line(pfn_opt, file_name)
        seconds = measure(commands, folder, rounds)
        ratio = statistics.median([v / f for v, f in zip(seconds["vantrel"], seconds["linear"])])
        line = (
            f"  pfn{pfn_opt:<6} {statistics.median(seconds['vantrel']) * 1e3:6.1f}  "
            f"{ratio:8.2f}"
        )
        if baseline:
            to_baseline = statistics.median(
                [v / b for v, b in zip(seconds["vantrel"], seconds["baseline"])]
            )
            line += (
                f"  {statistics.median(seconds['baseline']) * 1e3:11.1f}  " f"{to_baseline:10.2f}"
            )
        print(line)


def timed_run(command, folder):
    """Wall seconds of one run of command."""
    start = time.perf_counter()
    child = subprocess.run(
        command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False
    )
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        raise SystemExit(f"{' '.join(command)} ended with status {child.returncode}")
    return seconds


def peak_kib(launcher, command, folder):
    """Peak resident KiB of command's own process, or None without a launcher."""
    if not launcher:
        return None
    out = subprocess.run(
        [launcher] + command, cwd=folder, capture_output=True, text=True, check=False
    )
    if out.returncode != 0:
        raise SystemExit(out.stderr.strip() or f"{launcher} failed")
    return int(out.stdout)


def measure(commands, folder, rounds, pause=0.0):
    """Per program, the wall seconds of each round (after one warm-up).

    Each round starts one program further on, so that every program takes
    every place in the order as often: the first of a round, which follows
    the pause or the previous round's last program, ran up to 6 % slower
    than the same command run second."""
    for command in commands.values():  # warm the page cache
        timed_run(command, folder)
    names = list(commands)
    seconds = {name: [] for name in names}
    for round_number in range(rounds):
        start = round_number % len(names)
        for name in names[start:] + names[:start]:
            if pause:  # before each program, so that each meets an idle machine
                time.sleep(pause)
            seconds[name].append(timed_run(commands[name], folder))
    return seconds


def report(title, seconds, rounds, versus, peak=None):
    print(f"{title}, {rounds} rounds:")
    for name, times in seconds.items():
        print(
            f"  {name:19} median {statistics.median(times) * 1e3:6.1f} ms  "
            f"(min {min(times) * 1e3:.1f}, max {max(times) * 1e3:.1f})"
        )
    for other in versus:
        ratios = [v / f for v, f in zip(seconds["vantrel"], seconds[other])]
        print(
            f"  ratio vantrel / {other}: {statistics.median(ratios):.2f} "
            f"(median of the rounds' ratios)"
        )
    if peak is not None:
        print(f"  vantrel peak resident memory: {peak / 1024:.1f} MiB")


SWEEP_SEEDS = 100
SWEEP_LEVELS = ("30", "32", "34", "36", "38", "40")
SWEEP_RUNS = "2000"


def sweep_against_ideal(vantrel, sweep, jobs, folder, coefficient_name, rounds):
    """Per round, the sweep's wall seconds and its ideal."""
    results = os.path.join(folder, "sweep-results.txt")
    walls, ideals = [], []
    for _ in range(rounds):
        alone = 0.0
        for level in SWEEP_LEVELS:
            for seed in range(1, SWEEP_SEEDS + 1):
                alone += timed_run(
                    [
                        vantrel,
                        "20",
                        "12",
                        SWEEP_RUNS,
                        level,
                        "4",
                        "2",
                        "2",
                        "2",
                        "1",
                        "6",
                        "0",
                        "4",
                        str(seed),
                        "1",
                        coefficient_name,
                        os.path.join(folder, "alone-results.txt"),
                    ],
                    folder,
                )
        ideals.append(alone / jobs)
        for name in ("sweep-results.txt", "alone-results.txt"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        walls.append(
            timed_run(
                [
                    sys.executable,
                    sweep,
                    "--vantrel",
                    vantrel,
                    "--jobs",
                    str(jobs),
                    "--no-bar",
                    results,
                    "n_repeats=" + SWEEP_RUNS,
                    "seed=" + ",".join(str(seed) for seed in range(1, SWEEP_SEEDS + 1)),
                    "starting_level=" + ",".join(SWEEP_LEVELS),
                    "pfn_coefficient_filename=" + coefficient_name,
                ],
                folder,
            )
        )
        os.remove(results)
    return walls, ideals


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vantrel")
    parser.add_argument("floor")
    parser.add_argument("fast_floor")
    parser.add_argument("coefficient_file")
    parser.add_argument(
        "--runs", type=int, default=21, help="rounds, each running every program once (default 21)"
    )
    parser.add_argument("--cpu", type=int, help="run the programs on this processor only")
    parser.add_argument(
        "--idle-pause",
        type=float,
        default=3.0,
        help="seconds of idleness before each run of the "
        "single invocation (default 3; 0 skips it)",
    )
    parser.add_argument(
        "--baseline",
        help="an earlier vantrel to pair the catalogue and the slow " "configurations with",
    )
    parser.add_argument(
        "--fastest-loop",
        help="the fastest known loop of the default invocation, to time "
        "beside the default invocation",
    )
    parser.add_argument("--peak-memory", help="vantrel-peak-memory, to measure vantrel's own peak")
    parser.add_argument("--sweep", help="vantrel-sweep, to time a sweep against its ideal")
    parser.add_argument(
        "--sweep-jobs",
        type=int,
        default=os.cpu_count() or 2,
        help="jobs of the sweep (default: the processors)",
    )
    args = parser.parse_args()
    if args.cpu is not None:
        all_cpus = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {args.cpu})  # inherited by the programs

    vantrel = os.path.abspath(args.vantrel)
    floor = os.path.abspath(args.floor)
    fast_floor = os.path.abspath(args.fast_floor)
    launcher = os.path.abspath(args.peak_memory) if args.peak_memory else None
    examples = os.path.dirname(os.path.abspath(args.coefficient_file))
    coefficient_name = os.path.basename(args.coefficient_file)
    folder = tempfile.mkdtemp(prefix="vantrel-side-by-side-")
    try:
        for name in os.listdir(examples):
            if name.startswith("test_pfn_coeffs") and name.endswith(".txt"):
                shutil.copy(os.path.join(examples, name), folder)
        small = [
            vantrel,
            "20",
            "12",
            str(SMALL_RUNS),
            "36",
            "4",
            "2",
            "2",
            "2",
            "1",
            "6",
            "0",
            "3",
            "7777777",
            "1",
            coefficient_name,
        ]
        both_floors = ("vantrel-floor", "vantrel-fast-floor")
        default = {
            "vantrel": [vantrel],
            "vantrel-floor": [floor],
            "vantrel-fast-floor": [fast_floor],
        }
        if args.fastest_loop:
            default["fastest-loop"] = [os.path.abspath(args.fastest_loop)]
        for title, commands, versus in [
            (
                "default invocation (30000 runs)",
                default,
                both_floors + (("fastest-loop",) if args.fastest_loop else ()),
            ),
            (
                f"n_repeats {SMALL_RUNS}",
                {
                    "vantrel": small,
                    "vantrel-floor": [floor, str(SMALL_RUNS)],
                    "vantrel-fast-floor": [fast_floor, str(SMALL_RUNS)],
                },
                both_floors,
            ),
        ]:
            seconds = measure(commands, folder, args.runs)
            report(
                title, seconds, args.runs, versus, peak_kib(launcher, commands["vantrel"], folder)
            )
            if "fastest-loop" in commands:
                ratios = [
                    f / o for f, o in zip(seconds["vantrel-fast-floor"], seconds["fastest-loop"])
                ]
                print(
                    f"  ratio vantrel-fast-floor / fastest-loop: "
                    f"{statistics.median(ratios):.2f} (median of the rounds' ratios)"
                )

        if args.idle_pause > 0:
            seconds = measure(
                {"vantrel": [vantrel], "vantrel-floor": [floor]},
                folder,
                args.runs,
                pause=args.idle_pause,
            )
            report(
                f"default invocation after {args.idle_pause:g} s idle",
                seconds,
                args.runs,
                ("vantrel-floor",),
            )

        catalogue_table(
            vantrel, os.path.abspath(args.baseline) if args.baseline else None, folder, args.runs
        )

        for title, line in SLOW_CONFIGURATIONS:
            commands = {"vantrel": [vantrel] + line.split()}
            if args.baseline:
                commands["baseline"] = [os.path.abspath(args.baseline)] + line.split()
            seconds = measure(commands, folder, args.runs)
            report(
                title,
                seconds,
                args.runs,
                ("baseline",) if args.baseline else (),
                peak_kib(launcher, commands["vantrel"], folder),
            )

        if args.sweep:
            if args.cpu is not None:  # the sweep's jobs run side by side
                os.sched_setaffinity(0, all_cpus)
            rounds = min(args.runs, 3)
            walls, ideals = sweep_against_ideal(
                vantrel,
                os.path.abspath(args.sweep),
                args.sweep_jobs,
                folder,
                coefficient_name,
                rounds,
            )
            print(
                f"sweep of {SWEEP_SEEDS * len(SWEEP_LEVELS)} points of {SWEEP_RUNS} runs, "
                f"{args.sweep_jobs} jobs, {rounds} rounds:"
            )
            print(f"  sweep               median {statistics.median(walls) * 1e3:6.1f} ms")
            print(
                f"  ideal               median {statistics.median(ideals) * 1e3:6.1f} ms  "
                f"(the invocations one after another, over the jobs)"
            )
            print(
                f"  ratio sweep / ideal: "
                f"{statistics.median([w / i for w, i in zip(walls, ideals)]):.2f}"
            )
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
