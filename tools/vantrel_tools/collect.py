"""The collect step: every point's rows into the results file in grid
order."""

import os
import shlex
import sys

from vantrel_tools import reader as vantrel_results

from .appending import encoded_lines
from .common import (
    MAX_REPORTED_FAILED_POINTS,
    PROGRAM,
    ROW_SUFFIXES,
    Refused,
    UsageError,
    say,
    tell,
)
from .grid import describe_point
from .journal import CollectJournal, JOURNAL_NAMES, write_rows
from .search_chunks import collect_search
from .points import (
    GAVE_UP,
    failed_points,
    point_invocations,
    point_outcomes,
    report_gave_up,
    write_point_table,
)
from .summary import summary_lines
from .tables import gather_rows, read_row_files
from .workdir import claim_workdir, read_state, remove_workdir, save_state


def report_missing(workdir, state, points, missing, invocations):
    failed = failed_points(invocations)
    by_number = {number: point for number, _, point in points}
    for number in missing[:MAX_REPORTED_FAILED_POINTS]:
        what = "point %d (%s)" % (number, describe_point(by_number[number], state["shown"]))
        if number in failed:
            status, log, lines = failed[number]
            say("%s failed with exit status %d; its log: %s" % (what, status, log))
            for line in lines:
                print("    %s" % line, file=sys.stderr)
        else:
            say(
                "%s has no rows: its task did not run it to the end "
                "(see %s)" % (what, os.path.join(workdir, "logs"))
            )
    if len(missing) > MAX_REPORTED_FAILED_POINTS:
        say("... and %d more points without rows" % (len(missing) - MAX_REPORTED_FAILED_POINTS))


def collect(workdir, locked=False, wait=False):
    """Write the rows of every point to the results file in grid order;
    report the points without rows instead and write nothing. Return the
    exit status. Unless locked (the sweep holds its folder already), the
    collect takes the work folder's lock first, after waiting for it when
    wait (the Slurm collect job, which may start before the sweep that
    submitted it lets go)."""
    lock = None
    if not locked:
        lock = claim_workdir(workdir, wait)
        if lock is None:
            raise Refused("work folder %s went away: its sweep has ended" % workdir)
    try:
        return collect_locked(workdir)
    finally:
        if lock is not None:
            os.close(lock)


def collect_locked(workdir):
    state, points = read_state(workdir)
    if state.get("collected"):
        what = "the ranked table of %s is" if "search" in state else "the rows of %s are"
        raise UsageError([(what + " in %s already") % (workdir, state["results"])])
    if "search" in state:
        return collect_search(workdir, state)
    rows, missing = gather_rows(points, read_row_files(workdir))
    invocations = point_invocations(workdir)
    outcomes = point_outcomes(invocations)
    gave_up = [n for n in missing if n in outcomes and outcomes[n].status == GAVE_UP]
    missing = [n for n in missing if n not in gave_up]
    if missing:
        report_missing(workdir, state, points, missing, invocations)
        say(
            "%d of %d points have no rows; nothing was written to %s. Run "
            "the sweep again with --resume to run only those."
            % (len(missing), len(points), state["results"])
        )
        return 1
    journal = CollectJournal(workdir)
    for suffix in ROW_SUFFIXES:
        if not rows[suffix]:
            continue
        path = state["results"] + suffix
        try:
            written = write_rows(
                path, state["header"], rows[suffix], journal, JOURNAL_NAMES[suffix]
            )
        except ValueError as error:
            say("cannot collect %s: %s" % (workdir, error))
            return 1
        except OSError as error:
            done = journal.rows_written(
                JOURNAL_NAMES[suffix], path, encoded_lines(rows[suffix]), False
            )
            failed = error.filename or path
            whose = "its" if failed == path else "the"
            rows_for = "" if failed == path else " for %s" % path
            say(
                "cannot write %s: %s; %d of %s %d rows%s are in it, and "
                "collecting again (the same command with --resume, or "
                "--collect %s) writes the rest"
                % (
                    failed,
                    error.strerror or error,
                    done,
                    whose,
                    len(rows[suffix]),
                    rows_for,
                    shlex.quote(workdir),
                )
            )
            return 1
        if written:
            tell("%s: %d rows written to %s" % (PROGRAM, written, path))
    try:
        table = write_point_table(state["results"], points, outcomes, journal)
    except OSError as error:
        table = state["results"] + vantrel_results.POINT_TABLE_SUFFIX
        say(
            "cannot write %s: %s; the rows are in %s, and collecting again (the same command "
            "with --resume, or --collect %s) writes the rest of the point table %s"
            % (
                error.filename or table,
                error.strerror or error,
                state["results"],
                shlex.quote(workdir),
                table,
            )
        )
        return 1
    report_gave_up(state, points, gave_up, table)
    for line in summary_lines(state, points, outcomes, table):
        tell(line)
    if state["mode"] == "slurm" or state["keep"]:
        state["collected"] = True
        save_state(workdir, state)
    else:
        remove_workdir(workdir)
    return 0
