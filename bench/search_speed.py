#!/usr/bin/env python3
"""Time vantrel-search, whole process, against its yardsticks.

1. Designs of the default's size (20 + 12 changepoints, 20 steps then a
   final step of 2) with the linear observer: a space of 300 designs
   (rules 2U1D and 3U1D, 25 start levels, first steps 3, 4 and 5, fast
   start or not) searched on every core, paired round by round with the
   same designs answered one vantrel-exact process each, one after the
   other, as a script around vantrel-exact does it. Prints the medians in
   designs a second and the median of the pairs' ratios (yardstick: 500
   designs a second on 15 cores).
2. A 1000-design space over five logistic observers (thresholds 27 to 47,
   slope -0.2, lapse 0.02, 2AFC, start 36): the median seconds of a few
   searches (yardstick: 30 s).

    search_speed.py VANTREL_SEARCH VANTREL_EXACT [--runs N] [--logistic-runs N]
"""

import argparse
import itertools
import os
import statistics
import subprocess
import tempfile
import time

LINEAR = "linear:intercept=165,slope=-2.5"
RULES = ("2down1up", "3down1up")
STARTS = tuple(str(level) for level in range(26, 51))
FIRST_STEPS = ("3", "4", "5")
FAST_STARTS = ("no", "yes")

LOGISTIC_SPACE = """adaptive_opt = 2, 3
n_initial_changepoints = 1, 2, 4, 6, 8
n_final_changepoints = 4, 6, 8, 10, 12
starting_step_size = 2, 3, 4, 6, 8
final_step_size = 1, 2, 3, 4
"""
LOGISTIC_OBSERVERS = "logistic:alpha=27..47/5,beta=-0.2,lapse=0.02"


def wall_seconds(command, folder, **kwargs):
    start = time.perf_counter()
    subprocess.run(
        command,
        cwd=folder,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        check=True,
        **kwargs,
    )
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vantrel_search")
    parser.add_argument("vantrel_exact")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--logistic-runs", type=int, default=3)
    options = parser.parse_args()
    search = os.path.abspath(options.vantrel_search)
    exact = os.path.abspath(options.vantrel_exact)
    with tempfile.TemporaryDirectory(prefix="vantrel-search-bench-") as folder:
        with open(os.path.join(folder, "linear.txt"), "w") as stream:
            stream.write(
                "rule = %s\nstart = %s\nsteps = %s\nfast-start = %s\n"
                % (
                    ", ".join(RULES),
                    ", ".join(STARTS),
                    ", ".join('"%s*20,2"' % step for step in FIRST_STEPS),
                    ", ".join(FAST_STARTS),
                )
            )
        designs = list(itertools.product(RULES, STARTS, FIRST_STEPS, FAST_STARTS))
        # The one-process-per-design script: a shell loop, no Python between.
        loop = "\n".join(
            "%s --tsv --rule %s --start %s --steps %s*20,2%s --observer %s"
            % (exact, rule, start, step, " --fast-start" if fast == "yes" else "", LINEAR)
            for rule, start, step, fast in designs
        )
        with open(os.path.join(folder, "loop.sh"), "w") as stream:
            stream.write(loop + "\n")
        search_command = [search, "--tsv", "--no-bar", "linear.txt", "--observer", LINEAR]
        in_process, per_process, ratios = [], [], []
        for _ in range(options.runs):
            a = wall_seconds(search_command, folder)
            b = wall_seconds(["sh", "loop.sh"], folder)
            in_process.append(a)
            per_process.append(b)
            ratios.append(b / a)
        count = len(designs)
        print(
            "vantrel-search, %d default-size designs, linear observer, %d cores, "
            "%d rounds, medians:" % (count, os.cpu_count(), options.runs)
        )
        print("  in one process        %8.1f designs/s" % (count / statistics.median(in_process)))
        print("  a process per design  %8.1f designs/s" % (count / statistics.median(per_process)))
        print(
            "  speed-up              %8.1f x  (yardstick: 500 designs/s)"
            % statistics.median(ratios)
        )
        with open(os.path.join(folder, "logistic.txt"), "w") as stream:
            stream.write(LOGISTIC_SPACE)
        command = [
            search,
            "--tsv",
            "--no-bar",
            "logistic.txt",
            "--observer",
            LOGISTIC_OBSERVERS,
            "--start",
            "36",
            "--alternatives",
            "2",
        ]
        seconds = [wall_seconds(command, folder) for _ in range(options.logistic_runs)]
        if not seconds:
            return
        print(
            "vantrel-search, 1000 designs x 5 logistic observers, %d searches: "
            "median %.1f s (yardstick: 30 s)" % (options.logistic_runs, statistics.median(seconds))
        )


if __name__ == "__main__":
    main()
