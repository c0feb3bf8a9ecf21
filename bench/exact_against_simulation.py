#!/usr/bin/env python3
"""Time vantrel-exact against vantrel's simulation of the same setting.

Two settings: the default invocation, and a slow one (rule 4U1D with final
step 1, whose runs are the longest of the table's rules). For each, vantrel
(display_opt 0) and vantrel-exact run in turn in one scratch folder holding
the default coefficient file, round after round, so that a change in the
machine's load falls on both alike. Prints each program's median wall time
and the median over rounds of vantrel-exact's time divided by vantrel's.
Last, the speed of vantrel-exact --simulate on the default setting: a
million runs on every core, and on one, in runs per second (medians).

    exact_against_simulation.py VANTREL VANTREL_EXACT COEFFICIENT_FILE [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

SETTINGS = (
    ("default (2U1D, final step 2)", "2", "2"),
    ("slow (4U1D, final step 1)", "4", "1"),
)


def long_form(adaptive_opt, final_step, coeffs):
    return [
        "20",
        "12",
        "30000",
        "36",
        "4",
        final_step,
        "2",
        adaptive_opt,
        "1",
        "6",
        "0",
        "0",
        "7777777",
        "1",
        coeffs,
    ]


def wall_seconds(command, folder):
    start = time.perf_counter()
    subprocess.run(
        command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True
    )
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vantrel")
    parser.add_argument("vantrel_exact")
    parser.add_argument("coefficients")
    parser.add_argument("--runs", type=int, default=21)
    options = parser.parse_args()
    vantrel = os.path.abspath(options.vantrel)
    vantrel_exact = os.path.abspath(options.vantrel_exact)
    with tempfile.TemporaryDirectory(prefix="vantrel-exact-bench-") as folder:
        coeffs = os.path.basename(options.coefficients)
        shutil.copy(options.coefficients, os.path.join(folder, coeffs))
        print("vantrel-exact against vantrel, %d rounds, medians:" % options.runs)
        for name, adaptive_opt, final_step in SETTINGS:
            arguments = long_form(adaptive_opt, final_step, coeffs)
            simulated, exact, ratios = [], [], []
            for _ in range(options.runs):
                simulated.append(wall_seconds([vantrel] + arguments, folder))
                exact.append(wall_seconds([vantrel_exact] + arguments, folder))
                ratios.append(exact[-1] / simulated[-1])
            print(
                "  %-30s vantrel %7.1f ms, vantrel-exact %7.1f ms, ratio %.3f"
                % (
                    name,
                    1000 * statistics.median(simulated),
                    1000 * statistics.median(exact),
                    statistics.median(ratios),
                )
            )
        simulate_speed(vantrel_exact, folder, min(options.runs, 5))


SIMULATED_RUNS = 1000000


def simulate_speed(vantrel_exact, folder, rounds):
    """--simulate's runs per second on every core and on one, medians."""
    cores = os.cpu_count() or 1
    print(
        "vantrel-exact --simulate %d, default setting, %d rounds, medians:"
        % (SIMULATED_RUNS, rounds)
    )
    for threads in (cores, 1):
        seconds = [
            wall_seconds(
                [vantrel_exact, "--simulate", str(SIMULATED_RUNS), "--threads", str(threads)],
                folder,
            )
            for _ in range(rounds)
        ]
        print(
            "  %2d threads  %7.3f s  %6.2f million runs per second"
            % (
                threads,
                statistics.median(seconds),
                SIMULATED_RUNS / statistics.median(seconds) / 1e6,
            )
        )


if __name__ == "__main__":
    main()
