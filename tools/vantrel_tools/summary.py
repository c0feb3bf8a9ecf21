"""The lines that end a sweep: what a researcher must know of its points
beyond their rows, which the point table holds in full."""

from vantrel_tools import reader as vantrel_results

from .common import MAX_REPORTED_FAILED_POINTS, PROGRAM
from .grid import AT, describe_point
from .points import GAVE_UP, GIVE_UP_OVERRUNS, OK


def named(items):
    """The first items, then how many more."""
    shown = items[:MAX_REPORTED_FAILED_POINTS]
    if len(items) > len(shown):
        shown.append("%d more" % (len(items) - len(shown)))
    return ", ".join(shown)


def effective(outcome, n_repeats):
    """The effective number of runs behind the point's mean, which its
    standard error must come from (runs inside the seed cycle count more
    than once), as ", N effective"; "" when its warning does not say which
    runs repeat."""
    cycle = vantrel_results.seed_cycle(outcome.warning)
    if cycle is None:
        return ""
    return ", %.0f effective" % vantrel_results.effective_runs(n_repeats, cycle)


def summary_lines(state, points, outcomes, table):
    """Lines on the sweep's points ([(number, run folder, positions)]) and
    their outcomes ({number: Outcome}): how many have rows and how many
    gave up, then the points whose seed chain fell into a cycle (with
    their distinct and effective runs), that overran and that gave up."""
    cycles, overran, gave_up = [], [], []
    overruns = 0
    for number, _, point in points:
        outcome = outcomes.get(number)
        if outcome is None:
            continue
        what = "point %d (%s)" % (number, describe_point(point, state["shown"]))
        if outcome.status == GAVE_UP:
            gave_up.append(what)
            continue
        n_repeats = int(point[AT["n_repeats"]])
        if outcome.distinct_runs is not None and outcome.distinct_runs < n_repeats:
            cycles.append(
                "%s %d of %d%s"
                % (what, outcome.distinct_runs, n_repeats, effective(outcome, n_repeats))
            )
        if outcome.status == OK and outcome.overruns:
            overran.append("%s %d" % (what, outcome.overruns))
            overruns += outcome.overruns
    lines = [
        "summary of %d points: %d with rows, %d gave up, %d with a seed cycle, %d runs that "
        "overran and were run again; %s has each point's outcome"
        % (len(points), len(points) - len(gave_up), len(gave_up), len(cycles), overruns, table)
    ]
    if cycles:
        lines.append(
            "seed cycle, distinct runs of n_repeats and effective runs: %s" % named(cycles)
        )
    if overran:
        lines.append("runs that overran 384 trials and were run again: %s" % named(overran))
    if gave_up:
        lines.append("gave up after %d overruns, no rows: %s" % (GIVE_UP_OVERRUNS, named(gave_up)))
    return ["%s: %s" % (PROGRAM, line) for line in lines]
