"""What a call of the Python module costs over the engine's own work.

usage: bench_overhead.py MODULE_DIR [--runs N] [--calls K]

For each design, N x K pairs: a call of vantrel.exact (or
vantrel.simulate) from Python, then the same request parsed and answered
in the extension without the module's steps around it (the work
vantrel-exact does in process, less its printing); the two in turn, so
that a drift of the machine's speed falls on both. Prints the median of
each, and the median of the pairs' differences: the call's overhead (its
Ctrl-C handler, the words and the table).
"""

import argparse
import statistics
import sys
import time

DESIGNS = [
    ("default (exact)", "exact", {}),
    (
        "tiny chain (exact)",
        "exact",
        dict(stop="changepoints=4", estimate="skip-changepoints=0", step=2),
    ),
    ("1000 runs (simulated)", "simulate", dict(n=1000, seed=1, threads=1)),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module_dir")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--calls", type=int, default=20)
    options = parser.parse_args()
    sys.path.insert(0, options.module_dir)
    import vantrel

    vantrel.exact()  # pandas imported, the code warm

    print("Python module: per call, median of %d pairs" % (options.runs * options.calls))
    print("%-24s %12s %12s %14s" % ("design", "engine ms", "call ms", "overhead ms"))
    for name, call, keywords in DESIGNS:
        function = getattr(vantrel, call)
        # The words the call gives the engine: simulate's n, seed and threads
        # become --simulate, --seed and --threads.
        counts = {key: keywords[key] for key in ("n", "seed", "threads") if key in keywords}
        rest = {key: value for key, value in keywords.items() if key not in counts}
        given = {
            "simulate": counts.get("n"),
            "seed": counts.get("seed"),
            "threads": counts.get("threads"),
        }
        words = vantrel._designs(None, None, rest, lambda one: given)[1][0][1]
        engine, calls = [], []
        for _ in range(options.runs * options.calls):
            start = time.perf_counter()
            function(**keywords)
            calls.append(time.perf_counter() - start)
            engine.append(vantrel._vantrel.engine_seconds(words, 1))
        overhead = statistics.median(c - e for c, e in zip(calls, engine))
        print(
            "%-24s %12.4f %12.4f %14.4f"
            % (
                name,
                1e3 * statistics.median(engine),
                1e3 * statistics.median(calls),
                1e3 * overhead,
            )
        )


if __name__ == "__main__":
    main()
