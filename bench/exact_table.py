#!/usr/bin/env python3
"""Time vantrel-exact against vantrel's own 30000 runs, setting by setting.

For every catalogue function (the example coefficient file of each, the
Gaussian falling), rules 2, 3 and 4 and steps in ratios p:q with q up to 4
(4 and 2, 4 and 1, 2 and 0.5, 8 and 3), vantrel (display_opt 0) and
vantrel-exact run in turn in one scratch folder, round after round, and the
table gives each one's median wall seconds and the median of the ratios,
then how many settings meet exact <= 0.5 x simulation. The same setting in
named options with --drop-below 1e-15 (the bound) runs in the same rounds:
its seconds and ratio to the simulation are the last two columns. Last, the
slowest settings known (steps 1 and 1/sqrt(2) on the Gaussian, 4 and 0.3 on
the logistic, 4 and 0.001), timed once each with their peak memory, exact
and with the bound.

    exact_table.py VANTREL VANTREL_EXACT EXAMPLES_FOLDER [--rounds N]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

FUNCTIONS = (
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
)
RULES = ("2", "3", "4")
STEPS = (("4", "2"), ("4", "1"), ("2", "0.5"), ("8", "3"))
SLOWEST = (
    (
        "Gaussian, steps 1 and 1/sqrt(2), rule 2",
        6,
        "test_pfn_coeffs_pfn6_falling.txt",
        "2",
        ("1", "0.7071067811865476"),
    ),
    ("logistic, steps 4 and 0.3, rule 2", 31, "test_pfn_coeffs_pfn31.txt", "2", ("4", "0.3")),
    ("linear, steps 4 and 0.001, rule 2", 1, "test_pfn_coeffs_pfn1.txt", "2", ("4", "0.001")),
)


def long_form(rule, steps, pfn, coeffs):
    return [
        "20",
        "12",
        "30000",
        "36",
        steps[0],
        steps[1],
        "2",
        rule,
        str(pfn),
        "6",
        "0",
        "0",
        "7777777",
        "1",
        coeffs,
    ]


BOUND = "1e-15"


def named_form(rule, steps, pfn, coeffs):
    """The long form's setting in named options, with the bound."""
    return [
        "--rule",
        rule + "down1up",
        "--steps",
        "%s*20,%s" % steps,
        "--stop",
        "changepoints=32",
        "--estimate",
        "skip-changepoints=20",
        "--observer",
        "catalogue:function=%d,set=1,file=%s" % (pfn, coeffs),
        "--alternatives",
        "2",
        "--start",
        "36",
        "--drop-below",
        BOUND,
    ]


def wall_seconds(command, folder, timeout=None):
    start = time.perf_counter()
    done = subprocess.run(
        command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout
    )
    return time.perf_counter() - start, done.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vantrel")
    parser.add_argument("vantrel_exact")
    parser.add_argument("examples")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    vantrel = os.path.abspath(options.vantrel)
    exact = os.path.abspath(options.vantrel_exact)
    with tempfile.TemporaryDirectory(prefix="vantrel-exact-table-") as folder:
        for _, name in FUNCTIONS:
            shutil.copy(os.path.join(options.examples, name), os.path.join(folder, name))
        print(
            "vantrel-exact against vantrel's 30000 runs, %d rounds, median wall seconds:"
            % options.rounds
        )
        print(
            "%-5s %-5s %-9s %10s %10s %8s %10s %8s"
            % ("pfn", "rule", "steps", "vantrel", "exact", "ratio", "bounded", "ratio")
        )
        met = met_bounded = counted = 0
        for pfn, name in FUNCTIONS:
            for rule in RULES:
                for steps in STEPS:
                    arguments = long_form(rule, steps, pfn, name)
                    named = named_form(rule, steps, pfn, name)
                    simulated, solved, bounded, ratios, bounded_ratios = [], [], [], [], []
                    failed = False
                    for _ in range(options.rounds):
                        s, s_code = wall_seconds([vantrel] + arguments, folder)
                        e, e_code = wall_seconds([exact] + arguments, folder)
                        b, b_code = wall_seconds([exact] + named, folder)
                        if s_code != 0 or e_code != 0 or b_code != 0:
                            failed = True
                            break
                        simulated.append(s)
                        solved.append(e)
                        bounded.append(b)
                        ratios.append(e / s)
                        bounded_ratios.append(b / s)
                    label = "%s,%s" % steps
                    if failed:
                        print(
                            "%-5d %-5s %-9s %10s %10s %8s" % (pfn, rule, label, "-", "-", "no halt")
                        )
                        continue
                    ratio = statistics.median(ratios)
                    bounded_ratio = statistics.median(bounded_ratios)
                    counted += 1
                    met += ratio <= 0.5
                    met_bounded += bounded_ratio <= 0.5
                    print(
                        "%-5d %-5s %-9s %10.4f %10.4f %8.3f %10.4f %8.3f"
                        % (
                            pfn,
                            rule,
                            label,
                            statistics.median(simulated),
                            statistics.median(solved),
                            ratio,
                            statistics.median(bounded),
                            bounded_ratio,
                        )
                    )
        print(
            "settings with vantrel-exact <= 0.5 x vantrel: %d of %d exact, %d of %d with "
            "--drop-below %s" % (met, counted, met_bounded, counted, BOUND)
        )
        print("slowest settings known, vantrel-exact once each:")
        for label, pfn, name, rule, steps in SLOWEST:
            for form, command in (
                ("exact", long_form(rule, steps, pfn, name)),
                ("bounded", named_form(rule, steps, pfn, name)),
            ):
                before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
                try:
                    seconds, code = wall_seconds([exact] + command, folder, timeout=600)
                except subprocess.TimeoutExpired:
                    print("  %-42s %-7s over 600 s" % (label, form))
                    continue
                peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
                memory = "%.0f MiB" % (peak / 1024) if peak > before else "below an earlier peak"
                print(
                    "  %-42s %-7s %8.3f s, peak %s, status %d"
                    % (label, form, seconds, memory, code)
                )


if __name__ == "__main__":
    main()
