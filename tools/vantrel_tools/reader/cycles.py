"""Seed cycles: vantrel's warning that a seed chain repeats runs, and the
effective number of runs behind a mean when it does."""

import re

# vantrel's warning, on standard error, when an invocation's seed chain
# fell into a cycle: "Warning: run R starts from the seed of run Q; ...,
# so only D of the N runs are distinct."
SEED_CYCLE_WARNING = re.compile(
    r"^Warning: .*so only (\d+) of the (\d+) runs are distinct\.$", re.MULTILINE
)


def distinct_runs_warned(text):
    """The distinct runs that the seed-cycle warning in vantrel's output
    `text` names; None when it has no such warning."""
    found = SEED_CYCLE_WARNING.search(text)
    return int(found.group(1)) if found else None


# The same warning's numbers: run C starts from the seed of run O (runs
# numbered from 1), so runs C to N copy runs O to C - 1 over and over.
SEED_CYCLE_RUNS = re.compile(
    r"Warning: run (\d+) starts from the seed of run (\d+); .*?so only \d+ of "
    r"the (\d+) runs are distinct\."
)


def seed_cycle(text):
    """(copy, original, runs) of the seed-cycle warning in vantrel's output
    `text` (or a point table's warning column): run `copy` repeats run
    `original`, of `runs` runs; None when it has no such warning."""
    found = SEED_CYCLE_RUNS.search(text or "")
    return tuple(int(group) for group in found.groups()) if found else None


def effective_runs(n_runs, cycle):
    """The effective number of runs behind a mean of n_runs runs whose seed
    chain fell into `cycle` (as seed_cycle gives it; None: every run
    distinct): N^2 / sum(w_i^2), w_i the times distinct run i is counted.

    Runs before the cycle count once; the P = copy - original runs of the
    cycle count 1 + q times, the first r of them once more, where q, r =
    divmod(N - copy + 1, P). Example: seed 31 with the default settings and
    3000 runs, run 2809 repeats run 597: 596 runs once, 192 twice, 2020
    once, so 3000^2 / (596 + 192 * 4 + 2020) = 2659.6 effective runs of
    2808 distinct."""
    if cycle is None:
        return float(n_runs)
    copy, original, _ = cycle
    period = copy - original
    q, r = divmod(n_runs - copy + 1, period)
    squares = (original - 1) + r * (q + 2) ** 2 + (period - r) * (q + 1) ** 2
    return n_runs * n_runs / squares
