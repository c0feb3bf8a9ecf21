"""Each point's outcome from its task's log, and the point table."""

import collections
import os
import re
from vantrel_tools import reader as vantrel_results

from .appending import encoded_lines
from .common import MAX_REPORTED_FAILED_POINTS, open_regular, say
from .grid import AT, describe_point
from .journal import write_rows
from .tables import read_row_files, rows_of_point


def failed_points(invocations):
    """{point number: (exit status, log file, last output lines)} of the
    points whose latest invocation failed, from point_invocations."""
    failed = {}
    for number, runs in invocations.items():
        for exit_status, log, output in runs:
            if exit_status == 0:
                failed.pop(number, None)
            else:
                failed[number] = (exit_status, log, [line for line in output if line.strip()][-3:])
    return failed


def finished_numbers(workdir, numbered):
    """The numbers of the points ([(number, positions)]) that the work
    folder has finished: their rows are in and their invocation's exit
    status is logged, or they gave up. An invocation cut short after its
    rows and before its exit status line (by Ctrl-C) counts as unfinished,
    so that --resume runs it again and the point table learns its
    overruns."""
    tables = read_row_files(workdir)
    outcomes = point_outcomes(point_invocations(workdir))
    finished = set()
    for number, point in numbered:
        status = outcomes[number].status if number in outcomes else None
        if status == GAVE_UP or status == OK and rows_of_point(point, tables) is not None:
            finished.add(number)
    return finished


def count_finished(workdir, points):
    return len(finished_numbers(workdir, [(number, point) for number, _, point in points]))


#
# Each point's outcome, read from its task's log: how many of its runs
# overran and were retried, whether its eleventh overrun made vantrel give
# up (a result: such a point has no rows), and the seed-cycle warning. The
# collect step writes them to RESULTS_FILE.points.tsv (vantrel_tools.reader
# describes the table).

POINT_SECTION = re.compile(r"== point (\d+): (?:vantrel |exit status (\d+)$)")


OVERRUN_RETRY = re.compile(
    r"Run length exceeds array bounds:  overrun_ct = " r"\d+\.  Trying again\.\.\.$"
)


OVERRUN_GIVE_UP = re.compile(
    r"Run length exceeds array bounds:  overrun_ct = " r"\d+\.  Giving up\.$"
)


OK, GAVE_UP, FAILED = "ok", "gave_up", "failed"


GIVE_UP_OVERRUNS = 11


# When a point ran more than once (a failure, then --resume), the outcome
# kept: a finished invocation over one that gave up over a failure.
OUTCOME_RANK = {OK: 2, GAVE_UP: 1, FAILED: 0}


Outcome = collections.namedtuple("Outcome", "status overruns distinct_runs warning")


def outcome_of(output, exit_status):
    """The Outcome of one invocation from its output lines."""
    overruns = sum(1 for line in output if OVERRUN_RETRY.search(line))
    warnings = [line.strip() for line in output if line.startswith("Warning:")]
    distinct = vantrel_results.distinct_runs_warned("\n".join(warnings))
    if exit_status == 0:
        return Outcome(OK, overruns, distinct, " ".join(warnings))
    if any(OVERRUN_GIVE_UP.search(line) for line in output):
        return Outcome(GAVE_UP, GIVE_UP_OVERRUNS, None, " ".join(warnings))
    return Outcome(FAILED, overruns, distinct, " ".join(warnings))


def point_invocations(workdir):
    """{point number: [(exit status, log file, output lines), ...]} of the
    invocations that ran to their exit status line in the work folder's
    logs, in the order of the logs."""
    invocations = collections.defaultdict(list)
    folder = os.path.join(workdir, "logs")
    if not os.path.isdir(folder):
        return invocations
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".log"):
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8", errors="replace", newline="\n") as stream:
            output = []
            for line in stream:
                line = line.rstrip("\n")
                match = POINT_SECTION.match(line)
                if not match:
                    output.append(line)
                elif match.group(2) is None:
                    output = []
                else:
                    invocations[int(match.group(1))].append((int(match.group(2)), path, output))
    return invocations


def point_outcomes(invocations):
    """{point number: Outcome} of the points of point_invocations."""
    outcomes = {}
    for number, runs in invocations.items():
        for exit_status, _, output in runs:
            outcome = outcome_of(output, exit_status)
            before = outcomes.get(number)
            if before is None or OUTCOME_RANK[outcome.status] >= OUTCOME_RANK[before.status]:
                outcomes[number] = outcome
    return outcomes


def gave_up_numbers(invocations):
    """The points of point_invocations whose invocation gave up."""
    return {
        number
        for number, outcome in point_outcomes(invocations).items()
        if outcome.status == GAVE_UP
    }


def point_table_line(point, outcome):
    n_repeats = int(point[AT["n_repeats"]])
    if outcome is None:
        status, overruns, distinct, warning = OK, "NA", n_repeats, ""
    else:
        status, overruns, distinct, warning = outcome
        if distinct is None:
            distinct = "NA" if status == GAVE_UP else n_repeats
    return "\t".join(
        list(point) + [status, str(overruns), str(distinct), warning.replace("\t", " ")]
    )


def check_point_table(path, torn_end_ok=False):
    """Raise OSError unless `path` is absent or a point table that a line
    can be appended to (after a line end, when torn_end_ok, as a resumed
    collect mends a line a kill cut short)."""
    try:
        with open_regular(path, "point table") as stream:
            first = stream.readline(len(vantrel_results.POINT_TABLE_HEADER) + 1)
            stream.seek(0, os.SEEK_END)
            size = stream.tell()
            if size:
                stream.seek(-1, os.SEEK_END)
                last = stream.read(1)
    except FileNotFoundError:
        return
    if not size:
        return
    if first.rstrip(b"\n") != vantrel_results.POINT_TABLE_HEADER.encode():
        raise OSError(0, "it is not a point table (line 1 is not its header)", path)
    if last != b"\n" and not torn_end_ok:
        raise OSError(0, "its last line has no line end", path)


def write_point_table(results, points, outcomes, journal):
    """Append a line per point ([(number, run folder, positions)], in grid
    order) to the point table beside `results`, made with its header line
    when new, as the collect writes rows (the lines the journal has in it
    already left out)."""
    path = results + vantrel_results.POINT_TABLE_SUFFIX
    lines = [point_table_line(point, outcomes.get(number)) for number, _, point in points]
    if journal.rows_written("points", path, encoded_lines(lines)) < len(lines):
        if not journal.began("points"):
            # Once begun, a line that a kill cut short may end it.
            check_point_table(path)
        write_rows(path, vantrel_results.POINT_TABLE_HEADER, lines, journal, "points")
    return path


def report_gave_up(state, points, gave_up, table):
    """One line naming the points that gave up."""
    if not gave_up:
        return
    by_number = {number: point for number, _, point in points}
    named = [
        "point %d (%s)" % (number, describe_point(by_number[number], state["shown"]))
        for number in sorted(gave_up)
    ]
    if len(named) > MAX_REPORTED_FAILED_POINTS:
        named = named[:MAX_REPORTED_FAILED_POINTS] + [
            "%d more" % (len(named) - MAX_REPORTED_FAILED_POINTS)
        ]
    say(
        "%d of %d points gave up after %d overruns and have no rows, as %s "
        "records: %s" % (len(gave_up), len(points), GIVE_UP_OVERRUNS, table, ", ".join(named))
    )
