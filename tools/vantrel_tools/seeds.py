"""--check-seeds: points that differ only in their seed and share runs."""

import collections
import itertools
import os
import re
import tempfile

from vantrel_tools import reader as vantrel_results

from .common import PROGRAM, say
from .grid import AT, describe_point, recorded
from .preflight import run_in_scratch


RUN_LINE_SEED = re.compile(r"^run .*end_seed = *(-?\d+)$", re.MULTILINE)


def runs_of(vantrel, point, coeff_base, scratch, index):
    """The start seeds of the point's runs in run order, from a display_opt
    2 invocation: the first run starts from the point's seed, each later one
    from the seed its predecessor handed on (its end_seed). A generator of
    map_processes."""
    arguments = list(point)
    arguments[AT["display_opt"]] = "2"
    completed = yield from run_in_scratch(
        vantrel, arguments, coeff_base, os.path.join(scratch, index), capture_output=True
    )
    ends = [int(seed) for seed in RUN_LINE_SEED.findall(completed.stdout)]
    return [int(point[AT["seed"]])] + ends[:-1] if ends else []


def check_seeds(vantrel, points, shown, coeff_base, jobs):
    """Warn about points that differ only in their seed and share runs."""
    seed, separately = AT["seed"], AT["save_separately_flag"]
    groups = collections.defaultdict(dict)
    for point in points:
        # save_separately_flag changes where rows go, not the runs.
        rest = tuple(value for i, value in enumerate(point) if i not in (seed, separately))
        groups[rest].setdefault(recorded("seed", point[seed]), point)
    groups = [list(group.values()) for group in groups.values() if len(group) > 1]
    if not groups:
        print("%s: seed check: no two points differ only in their seed" % PROGRAM)
        return
    shared_any = False
    with tempfile.TemporaryDirectory(prefix="vantrel-sweep-seeds-") as scratch:
        for group_index, group in enumerate(groups):
            runs = vantrel_results.map_processes(
                lambda item: runs_of(
                    vantrel, item[1], coeff_base, scratch, "%d-%d" % (group_index, item[0])
                ),
                enumerate(group),
                jobs,
            )
            for (a, runs_a), (b, runs_b) in itertools.combinations(zip(group, runs), 2):
                shared = len(set(runs_a) & set(runs_b))
                if shared:
                    shared_any = True
                    others = [i for i in shown if i not in (seed, separately)]
                    say(
                        "warning: seed=%s and seed=%s share %d run%s (of "
                        "%d and %d) at %s"
                        % (
                            a[seed],
                            b[seed],
                            shared,
                            "" if shared == 1 else "s",
                            len(runs_a),
                            len(runs_b),
                            describe_point(a, others),
                        )
                    )
    if not shared_any:
        print("%s: seed check: no two points that differ only in their seed share a run" % PROGRAM)
