"""The checks before anything runs: options, programs and a trial run
of every point."""

import argparse
import os
import subprocess
import tempfile
from vantrel_tools import reader as vantrel_results

from .common import MAX_REPORTED_TRIAL_FAILURES, MAX_SLURM_TASKS, Refused, UsageError, need_program
from .grid import AT, describe_point, point_rows_wanted, read_settings
from .points import check_point_table
from .tables import read_tables
from .tasks import link_coefficient_views, point_view


def run_in_scratch(vantrel, arguments, coeff_base, folder, **output):
    """Run vantrel with `arguments` (positions 1 to 15, then any results
    file) in scratch `folder`, from a run folder there where the coefficient
    file name leads to its file; `output` goes to subprocess.Popen. Return
    the CompletedProcess, as a generator of map_processes."""
    view = point_view(arguments[AT["pfn_coefficient_filename"]], coeff_base)
    link_coefficient_views(folder, view)
    try:
        return (
            yield vantrel_results.Run(
                [vantrel] + arguments, cwd=os.path.join(folder, view[0]), **output
            )
        )
    except OSError as error:
        raise Refused("cannot run %s: %s" % (vantrel, error.strerror)) from None


# What vantrel prints on standard error when its eleventh overrun ends it.
OVERRUN_GIVE_UP_EXIT = "Run array length exceeded too many times. Early exit"


def trial_run(vantrel, point, shown, coeff_base, scratch_root, index):
    """Run one repeat of the point into a scratch results file; return
    (problem or None, the header line vantrel wrote), as a generator of
    map_processes."""
    arguments = list(point)
    arguments[AT["n_repeats"]] = "1"
    arguments[AT["save_separately_flag"]] = "0"
    folder = os.path.join(scratch_root, "%d" % index)
    completed = yield from run_in_scratch(
        vantrel,
        arguments + [os.path.join(folder, "r.txt")],
        coeff_base,
        folder,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    # A point whose runs overrun until vantrel gives up is a result too.
    if completed.returncode == 0 or OVERRUN_GIVE_UP_EXIT in completed.stderr:
        with open(os.path.join(folder, "r.txt"), encoding="utf-8") as stream:
            return None, stream.readline().rstrip("\n")
    lines = [line for line in completed.stderr.splitlines() if line.strip()]
    return (
        "vantrel refuses %s:\n    %s" % (describe_point(point, shown), "\n    ".join(lines)),
        None,
    )


# Positions that vantrel's own checks never read and this script checks in
# full: points that differ only in them pass or fail vantrel's checks alike.
# The trial run sets n_repeats to 1 and the cutoff only shapes the
# statistics; the seed changes the runs, but no check of vantrel's.
CHECKED_HERE_ALONE = ("n_repeats", "stdev_cutoff_value", "seed")


def trial_groups(points):
    """The points' indices in groups that differ only in CHECKED_HERE_ALONE,
    in order of their first points."""
    apart = {AT[name] for name in CHECKED_HERE_ALONE}
    groups = {}
    for index, point in enumerate(points):
        key = tuple(value for at, value in enumerate(point) if at not in apart)
        groups.setdefault(key, []).append(index)
    return list(groups.values())


def check_points_with_vantrel(vantrel, points, shown, coeff_base, jobs, errors):
    """Trial-run the first point of each group of trial_groups, and every
    point of a group whose first point vantrel refuses, so that each refused
    point is named; return the header line vantrel writes."""
    groups = trial_groups(points)
    outcomes = {}
    with tempfile.TemporaryDirectory(prefix="vantrel-sweep-check-") as scratch:

        def trial(indices):
            for index, outcome in zip(
                indices,
                vantrel_results.map_processes(
                    lambda at: trial_run(vantrel, points[at], shown, coeff_base, scratch, at),
                    indices,
                    jobs,
                ),
            ):
                outcomes[index] = outcome

        trial([group[0] for group in groups])
        trial([index for group in groups if outcomes[group[0]][0] for index in group[1:]])
    for group in groups:
        for index in group[1:]:
            outcomes.setdefault(index, (None, outcomes[group[0]][1]))
    ordered = [outcomes[index] for index in range(len(points))]
    problems = [problem for problem, _ in ordered if problem]
    errors.extend(problems[:MAX_REPORTED_TRIAL_FAILURES])
    if len(problems) > MAX_REPORTED_TRIAL_FAILURES:
        errors.append(
            "... and %d more grid points that vantrel refuses"
            % (len(problems) - MAX_REPORTED_TRIAL_FAILURES)
        )
    headers = [header for _, header in ordered if header]
    return headers[0] if headers else None


def check_jobs(options, errors):
    if options.jobs is not None and options.jobs < 1:
        errors.append("--jobs must be at least 1")


def check_machine_options(options, errors):
    """The options of where the invocations run: --jobs, --tasks, the ssh
    logins and Slurm's."""
    check_jobs(options, errors)
    if options.tasks is not None and not 1 <= options.tasks <= MAX_SLURM_TASKS:
        errors.append("--tasks must be in 1 to %d" % MAX_SLURM_TASKS)
    slurm_only = [
        name
        for name, value in (
            ("--tasks", options.tasks),
            ("--partition", options.partition),
            ("--time", options.time),
            ("--sbatch-arg", options.sbatch_arg),
            ("--wait", options.wait),
        )
        if value
    ]
    if slurm_only and not options.slurm:
        errors.append("%s only go with --slurm" % ", ".join(slurm_only))
    if options.slurm and options.sshlogin:
        errors.append("--slurm and --sshlogin exclude each other")


def check_output_path(text, name, errors):
    """The absolute path of the file to write, given as text (the argument
    `name`; None when it is missing, reported apart)."""
    path = os.path.abspath(text or ".")
    if text is None:
        return path
    folder = os.path.dirname(path)
    if os.path.isdir(path):
        errors.append("%s %s is a folder" % (name, path))
    elif not os.path.isdir(folder):
        errors.append("folder %s of %s does not exist" % (folder, name))
    elif not os.access(folder, os.W_OK):
        errors.append("folder %s of %s is not writable" % (folder, name))
    return path


def check_options(options):
    """Return (vantrel, results, errors) from the options."""
    errors = []
    if options.results is None:
        errors.append("the RESULTS_FILE argument is missing")
    check_machine_options(options, errors)
    exact_only = [
        name
        for name, value in (("--csv", options.csv), ("--vantrel-exact", options.vantrel_exact))
        if value
    ]
    if exact_only:
        errors.append("%s only go with --exact" % ", ".join(exact_only))
    if options.slurm and options.check_seeds:
        errors.append("--check-seeds runs on this machine; not with --slurm")
    vantrel = options.vantrel or vantrel_results.sibling_program("vantrel")
    if not vantrel:
        errors.append(vantrel_results.missing_program_advice("vantrel", "--vantrel"))
    elif not (os.path.isfile(vantrel) and os.access(vantrel, os.X_OK)):
        errors.append("%s is not an executable program" % vantrel)
    else:
        vantrel = os.path.abspath(vantrel)
    results = check_output_path(options.results, "RESULTS_FILE", errors)
    return vantrel, results, errors


def refuse_settings_held(results, tables, points, shown):
    """Refused when the results files hold a row of a point's settings:
    rows added again would make a table with two rows of one setting."""
    held = [
        number
        for number, point in enumerate(points, start=1)
        if any(tables[suffix].get(key) for suffix, key in point_rows_wanted(point))
    ]
    if held:
        first = points[held[0] - 1]
        raise Refused(
            "%s holds rows of the settings of %d of the %d points already (the first: point %d, "
            "%s); --append adds them again, or give another RESULTS_FILE"
            % (results, len(held), len(points), held[0], describe_point(first, shown))
        )


def check_before_running(options):
    """Options, grid, every point and the existing results files, checked
    before anything runs; UsageError with every problem otherwise."""
    vantrel, results, errors = check_options(options)
    if not errors and not options.dry_run and (options.slurm or options.sshlogin):
        need_program("sbatch" if options.slurm else "parallel")
    points, shown, coeff_base = read_settings(options, errors)
    if errors:
        raise UsageError(errors)
    jobs = options.jobs or vantrel_results.available_processors()
    header = check_points_with_vantrel(vantrel, points, shown, coeff_base, jobs, errors)
    if errors:
        raise UsageError(errors)
    tables = read_tables(results, header, errors, options.resume)
    if not errors and not options.resume and not options.append:
        refuse_settings_held(results, tables, points, shown)
    try:
        check_point_table(results + vantrel_results.POINT_TABLE_SUFFIX, options.resume)
    except OSError as error:
        errors.append("%s: %s" % (error.filename, error.strerror))
    if errors:
        raise UsageError(errors)
    return argparse.Namespace(
        vantrel=vantrel,
        results=results,
        points=points,
        shown=shown,
        coeff_base=coeff_base,
        jobs=jobs,
        header=header,
    )
