"""A sweep from its checked grid to its collected rows, resumed or new."""

import os
import shlex
import shutil
import sys

from .common import MAX_SLURM_TASKS, Refused, UsageError, say
from .local import job_slots, local_task_count, run_local_sweep
from .points import finished_numbers
from .preflight import check_before_running
from .progress import Progress
from .seeds import check_seeds
from .slurm import queued_jobs, run_on_slurm, sweep_work
from .tasks import write_points
from .workdir import (
    build_workdir,
    claim_workdir,
    is_sweeps_folder,
    load_state,
    foreign_name,
    read_state,
    release,
    remove_stale_temporaries,
    remove_workdir,
    save_state,
)


NOT_A_WORKDIR = (
    "work folder %s exists and is not a sweep's work folder; move it away, or name another "
    "with --workdir"
)


def open_workdir(workdir, resume, dry_run):
    """Lock the work folder of a sweep being resumed, or make way for a new
    one; refuse otherwise. Return the lock's descriptor (None when the
    folder is still to be made)."""
    remove_stale_temporaries(workdir)
    for _ in range(10):
        if not os.path.lexists(workdir):
            if resume:
                raise Refused(
                    "no sweep to resume: work folder %s does not exist (a "
                    "finished sweep removes it); run without --resume to "
                    "start one" % workdir
                )
            return None
        if os.path.isdir(workdir) and not os.path.islink(workdir) and not is_sweeps_folder(workdir):
            # Never write into, nor remove, a folder the sweep did not make.
            raise Refused(NOT_A_WORKDIR % workdir)
        descriptor = claim_workdir(workdir)
        if descriptor is None:
            continue  # removed meanwhile by the sweep that ended
        try:
            before = load_state(workdir)
        except FileNotFoundError:
            before = None  # a folder whose making was cut short
        except (OSError, ValueError) as error:
            os.close(descriptor)
            raise Refused(
                "work folder %s: its sweep.json cannot be read (%s)"
                % (workdir, getattr(error, "strerror", None) or error)
            ) from None
        if before is None:
            # A sweep's folder comes into place whole, with its sweep.json.
            os.close(descriptor)
            raise Refused(NOT_A_WORKDIR % workdir)
        collected = before.get("collected", False)
        if not collected and before.get("jobs") and queued_jobs(before["jobs"]) != {}:
            raise UsageError(
                [
                    "the Slurm jobs %s of the sweep in %s are still queued or "
                    "running (or squeue does not answer); wait for them"
                    % (",".join(before["jobs"]), workdir)
                ]
            )
        if collected and resume:
            raise Refused(
                "nothing to resume: the sweep in %s is collected "
                "into %s" % (workdir, before.get("results"))
            )
        if collected:
            foreign = foreign_name(workdir)
            if foreign:
                os.close(descriptor)
                raise Refused(
                    "work folder %s holds %s, which no sweep wrote; move it away, or remove "
                    "the folder, to start the sweep anew" % (workdir, foreign)
                )
            if dry_run:
                return descriptor
            # A finished sweep's folder, kept for its logs.
            remove_workdir(workdir)
            os.close(descriptor)
            continue
        if not resume:
            raise UsageError(
                [
                    "work folder %s exists: a sweep into this results file is "
                    "unfinished or running; run it again with --resume to finish "
                    "it, or remove the folder" % workdir
                ]
            )
        return descriptor
    raise Refused("work folder %s keeps changing: another sweep works there" % workdir)


def same_points(workdir, points):
    """Whether the points of workdir's points.txt are points (its grid)."""
    try:
        _, earlier = read_state(workdir)
    except UsageError:
        return True  # none written yet
    return [point for _, _, point in earlier] == [tuple(p) for p in points]


def plan(points, workdir, resume):
    """[(number, point, needs running)] of the points this sweep delivers:
    all of the grid's, those this sweep's work folder has finished already
    (finished_numbers) not to run again. Rows in the results file from
    before the sweep began count for nothing."""
    in_workdir = set()
    if resume and os.path.isdir(os.path.join(workdir, "rows")):
        in_workdir = finished_numbers(workdir, enumerate(points, start=1))
    return [
        (number, point, number not in in_workdir) for number, point in enumerate(points, start=1)
    ]


def print_dry_run(sweep_plan, todo):
    print("%d grid points" % len(sweep_plan.points))
    for _, point, run in todo:
        if run:
            print(shlex.join([sweep_plan.vantrel] + list(point) + [sweep_plan.results]))


def sweep(options):
    checked = check_before_running(options)
    workdir = os.path.abspath(options.workdir or checked.results + ".sweep")
    lock = {"fd": open_workdir(workdir, options.resume, options.dry_run)}
    try:
        return sweep_in(options, checked, workdir, lock)
    finally:
        release(lock)


def set_up(workdir, lock, fill):
    """Fill the work folder anew (fill(folder) writes what it holds): a
    resumed one (lock["fd"] set) in place, with fresh run folders, a new
    one built whole beside it first and then locked in lock["fd"]."""
    try:
        if lock["fd"] is not None:
            run = os.path.join(workdir, "run")
            shutil.rmtree(run, ignore_errors=True)
            os.mkdir(run, 0o700)
            fill(workdir)
            return
        lock["fd"] = build_workdir(workdir, fill)
    except OSError as error:
        raise Refused(
            "cannot set up the work folder %s: %s" % (workdir, error.strerror or error)
        ) from None
    if lock["fd"] is None:
        raise Refused("another sweep holds the work folder %s; wait for it to end" % workdir)


def sweep_in(options, checked, workdir, lock):
    """The sweep once its work folder is locked (lock["fd"] None: the
    folder is yet to make)."""
    if options.resume and not same_points(workdir, checked.points):
        raise Refused(
            "the grid differs from the one the sweep in %s began "
            "with; --resume needs the same command" % workdir
        )
    todo = plan(checked.points, workdir, options.resume)
    to_run = sum(1 for _, _, run in todo if run)
    if options.resume:
        say(
            "%d of %d points have their rows already; running the other %d"
            % (len(checked.points) - to_run, len(checked.points), to_run)
        )
    if options.dry_run:
        print_dry_run(checked, todo)
        return 0

    tasks = (
        options.tasks or min(len(checked.points), MAX_SLURM_TASKS)
        if options.slurm
        else local_task_count(len(checked.points), job_slots(options), bool(options.sshlogin))
    )
    state = {
        "results": checked.results,
        "header": checked.header,
        "shown": checked.shown,
        "mode": "slurm" if options.slurm else "local",
        "keep": options.keep_workdir,
        "jobs": [],
        "collected": False,
    }
    made = {}

    def fill(folder):
        made["tasks"], made["delivered"] = write_points(
            folder, workdir, todo, tasks, checked.vantrel, checked.coeff_base, not options.slurm
        )
        save_state(folder, state)

    set_up(workdir, lock, fill)
    task_count, delivered = made["tasks"], made["delivered"]
    show = sys.stderr.isatty() and not options.no_bar
    if options.slurm:
        return run_on_slurm(
            options,
            workdir,
            state,
            sweep_work(workdir, state, delivered),
            task_count,
            to_run,
            Progress(len(delivered), show),
            lock,
        )
    outcome = run_local_sweep(
        options, workdir, delivered, task_count, to_run, show, lock["fd"], checked.vantrel
    )
    if outcome == 0 and options.check_seeds:
        check_seeds(
            checked.vantrel, checked.points, checked.shown, checked.coeff_base, checked.jobs
        )
    return outcome
