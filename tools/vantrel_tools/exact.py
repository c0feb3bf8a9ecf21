"""--exact: the grid's figures from vantrel-exact, no simulation."""

import argparse
import csv
import os
import sys
from vantrel_tools import reader as vantrel_results

from .common import UsageError, say
from .grid import KIND, NAMES, PATH, read_settings
from .preflight import check_jobs


# The positions whose values the exact figures depend on, in grid order.
EXACT_SETTINGS = tuple(
    name
    for name in NAMES
    if name not in ("stdev_cutoff_value", "save_separately_flag", "display_opt", "seed")
)


EXACT_DERIVED = ("target_percent", "target_level", "exact_bias", "exact_rmse", "exact_sweat")


def exact_companion(name, explicit, vantrel):
    """Path of vantrel-exact or vantrel-target: explicit, beside the vantrel
    named with --vantrel, or where vantrel-results finds it."""
    if not explicit and vantrel:
        beside = os.path.join(os.path.dirname(os.path.abspath(vantrel)), name)
        if os.access(beside, os.X_OK):
            return beside
    return vantrel_results.find_companion(name, explicit, vantrel_results.ExactError)


def exact_options(options):
    """The options of --exact, with its settings: errors raise UsageError."""
    errors = []
    settings = ([options.results] if options.results else []) + options.settings
    for text in settings:
        if "=" not in text:
            errors.append(
                "with --exact the table goes to standard output: "
                "%r is no NAME=VALUES setting" % text
            )
    for name, value in (
        ("--slurm", options.slurm),
        ("--sshlogin", options.sshlogin),
        ("--resume", options.resume),
        ("--append", options.append),
        ("--check-seeds", options.check_seeds),
        ("--workdir", options.workdir),
        ("--keep-workdir", options.keep_workdir),
        ("--dry-run", options.dry_run),
        ("--collect", options.collect),
        ("--status", options.status),
        ("--tasks", options.tasks),
        ("--partition", options.partition),
        ("--time", options.time),
        ("--sbatch-arg", options.sbatch_arg),
        ("--wait", options.wait),
    ):
        if value:
            errors.append("%s does not go with --exact" % name)
    check_jobs(options, errors)
    grid_options = argparse.Namespace(
        grid=options.grid, settings=[text for text in settings if "=" in text]
    )
    points, _, coeff_base = read_settings(grid_options, errors)
    if errors:
        raise UsageError(errors)
    return points, coeff_base


def exact_row(point, coeff_base, finder, targets):
    """(the point's figures and derived values by name, or None; message),
    as a generator of map_processes."""
    value = dict(zip(NAMES, point))
    figures, message = yield from finder.run_steps(point, cwd=coeff_base)
    if figures is None:
        return None, message
    percent, level = yield from targets.target_of_file_steps(
        int(value["expt_opt"]),
        int(value["adaptive_opt"]),
        int(value["pfn_opt"]),
        int(value["coeff_set_idx"]),
        value["pfn_coefficient_filename"],
        float(value["starting_level"]),
        cwd=coeff_base,
    )
    figures.update(
        zip(EXACT_DERIVED, (percent, level) + vantrel_results.exact_derived(figures, level))
    )
    return figures, None


def exact_cell(value, csv_table):
    """A figure as the table shows it: as vantrel-results csv does for
    --csv, else nan, inf and -inf as vantrel prints them."""
    if csv_table:
        return vantrel_results.csv_cell(value)
    return repr(value) if isinstance(value, float) else value


def sweep_exact(options):
    """The grid's exact figures on standard output; the exit status."""
    points, coeff_base = exact_options(options)
    try:
        finder = vantrel_results.ExactFinder(
            exact_companion("vantrel-exact", options.vantrel_exact, options.vantrel), options.jobs
        )
        targets = vantrel_results.TargetFinder(
            exact_companion("vantrel-target", None, finder.program)
        )
    except (vantrel_results.ExactError, vantrel_results.TargetError) as error:
        raise UsageError([str(error)]) from None
    try:
        answers = vantrel_results.map_processes(
            lambda point: exact_row(point, coeff_base, finder, targets), points, finder.jobs
        )
    except (vantrel_results.ExactError, vantrel_results.TargetError) as error:
        raise UsageError([str(error)]) from None
    columns = vantrel_results.EXACT_FIGURES + EXACT_DERIVED
    writer = csv.writer(sys.stdout, lineterminator="\n", delimiter="," if options.csv else "\t")
    writer.writerow(EXACT_SETTINGS + columns)
    failed = 0
    for number, (point, (figures, message)) in enumerate(zip(points, answers), start=1):
        value = dict(zip(NAMES, point))
        if figures is None:
            failed += 1
            say(
                "point %d (%s): %s"
                % (
                    number,
                    " ".join("%s=%s" % (name, value[name]) for name in EXACT_SETTINGS),
                    message,
                )
            )
        # The settings as given; only the file name is text.
        writer.writerow(
            [
                exact_cell(value[name], options.csv) if KIND[name] == PATH else value[name]
                for name in EXACT_SETTINGS
            ]
            + [
                exact_cell(figures[name] if figures else float("nan"), options.csv)
                for name in columns
            ]
        )
    sys.stdout.flush()
    return 1 if failed else 0
