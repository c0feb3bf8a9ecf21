"""Rows of results tables and of a work folder's row files, and the rows
each point gives."""

import collections
import os
from vantrel_tools import reader as vantrel_results

from .common import CUTOFF, ROW_SUFFIXES, UNLIMITED, WHOLE, open_regular
from .grid import point_rows_wanted


def read_table(path, header, errors, torn_end_ok=False):
    """Rows of an existing results table as {settings: [row line, ...]}.

    Anything but the header line and well-formed rows is an error naming the
    first bad line, and so is a last line without its line end unless
    torn_end_ok: a resumed sweep's collect, killed while writing, may have
    left it, and goes on after a line feed as vantrel does. A row that an
    interrupted write cut short and a later write ended with its line feed
    is skipped with the warning vantrel-results gives for it."""
    found = collections.defaultdict(list)
    try:
        with open_regular(path, "results file") as stream:
            data = stream.read()
    except FileNotFoundError:
        return found  # none yet, or a symlink to where it will be made
    except OSError as error:
        errors.append("results file %s: %s" % (path, error.strerror))
        return found
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        errors.append("%s is not a results table: it is not text" % path)
        return found
    lines = text.split("\n")
    early_exits = old_early_exit_lines(lines)
    for number, line in enumerate(lines[:-1], start=1):
        if line == header or number in early_exits:
            continue
        problem = None
        if line.startswith("#"):
            problem = "neither the header nor a row"
        else:
            try:
                row = vantrel_results.parse_row(line, "%s:%d" % (path, number))
                found[vantrel_results.row_settings(row)].append(line)
            except vantrel_results.ResultsFormatError as error:
                # Below the header, as vantrel-results reads a table; an
                # empty line is no row at all.
                if isinstance(error, vantrel_results.TornRow) and line and number > 1:
                    vantrel_results.warn_skipped(error)
                    continue
                problem = str(error).split(": ", 1)[-1]
        if problem:
            errors.append(
                "%s is not a results table: line %d is %s (%s)"
                % (path, number, vantrel_results.shown_line(line), problem)
            )
            return found
    if lines[-1] and not torn_end_ok:
        errors.append(
            "%s is not a results table: its last line %d has no line end" % (path, len(lines))
        )
    elif early_exits:
        vantrel_results.warn_early_exit_lines(path, len(early_exits) // 2, min(early_exits) + 1)
    return found


def old_early_exit_lines(lines):
    """Numbers (from 1) of the lines that each overrun run put into a
    table: a blank line, then the early-exit line."""
    numbers = set()
    for index in range(1, len(lines) - 1):
        if lines[index - 1] == "" and vantrel_results.is_early_exit_line(lines[index]):
            numbers.update((index, index + 1))
    return numbers


def rows_of_point(point, tables):
    """The point's two rows in `tables` ({suffix: {settings: [row line,
    ...]}}) as [(suffix, row line)] in row order, or None when one lacks."""
    rows = []
    taken = collections.Counter()
    for suffix, key in point_rows_wanted(point):
        found = tables[suffix].get(key, [])
        if len(found) <= taken[(suffix, key)]:
            return None
        rows.append((suffix, found[taken[(suffix, key)]]))
        taken[(suffix, key)] += 1
    return rows


def read_row_files(workdir):
    """Rows the tasks wrote: {suffix: {settings: [row line, ...]}}."""
    tables = {suffix: collections.defaultdict(list) for suffix in ROW_SUFFIXES}
    folder = os.path.join(workdir, "rows")
    for name in sorted(os.listdir(folder)):
        suffix = next((s for s in (UNLIMITED, CUTOFF) if name.endswith(s)), WHOLE)
        with open(
            os.path.join(folder, name), encoding="utf-8", errors="replace", newline="\n"
        ) as stream:
            for number, line in enumerate(stream, start=1):
                if not line.endswith("\n") or line.startswith("#"):
                    continue  # the header, or a row cut short
                try:
                    row = vantrel_results.parse_row(line, name)
                except vantrel_results.ResultsFormatError:
                    continue
                tables[suffix][vantrel_results.row_settings(row)].append(line.rstrip("\n"))
    return tables


def gather_rows(points, tables):
    """Rows for each results file in grid order, and the points lacking."""
    out = {suffix: [] for suffix in ROW_SUFFIXES}
    missing = []
    for number, _, point in points:
        rows = rows_of_point(point, tables)
        if rows is None:
            missing.append(number)
            continue
        for suffix, row in rows:
            out[suffix].append(row)
    return out, missing


def read_tables(results, header, errors, torn_end_ok=False):
    return {
        suffix: read_table(results + suffix, header, errors, torn_end_ok) for suffix in ROW_SUFFIXES
    }
