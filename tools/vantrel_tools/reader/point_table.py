"""A sweep's point table.

vantrel-sweep keeps beside each results file R a point table, R +
".points.tsv": a header line, then one tab-separated line per grid point
of every sweep into R, in grid order: vantrel's 15 long-form settings as
given, then the point's status ("ok", or "gave_up" when its eleventh
overrun ended the invocation, so that it has no rows), its overruns (the
runs retried with a fresh seed; 11 for a point that gave up), its distinct
runs (fewer than n_repeats when the seed chain fell into a cycle; NA for a
point that gave up) and the warning lines vantrel printed, if any."""

import errno
import os

from .facts import CUTOFF_SUFFIX, UNLIMITED_CUTOFF, UNLIMITED_SUFFIX
from .files import bounded_lines, open_regular
from .rows import ROW_FIELDS, NotAResultsTable, row_settings, shown_line

POINT_TABLE_SUFFIX = ".points.tsv"

# vantrel's long-form positions 1 to 15, in order.
POSITION_NAMES = (
    "n_initial_changepoints",
    "n_final_changepoints",
    "n_repeats",
    "starting_level",
    "starting_step_size",
    "final_step_size",
    "expt_opt",
    "adaptive_opt",
    "pfn_opt",
    "stdev_cutoff_value",
    "save_separately_flag",
    "display_opt",
    "seed",
    "coeff_set_idx",
    "pfn_coefficient_filename",
)

POINT_TABLE_COLUMNS = POSITION_NAMES + ("status", "overruns", "distinct_runs", "warning")

POINT_TABLE_HEADER = "#" + "\t".join(POINT_TABLE_COLUMNS)

# The position whose value each of SETTINGS_FIELDS records.
POSITION_OF_FIELD = {
    "stdev_cutoff": "stdev_cutoff_value",
    "out_of_possible_N_runs": "n_repeats",
    "starting_level": "starting_level",
    "starting_step_size": "starting_step_size",
    "final_step_size": "final_step_size",
    "initial_changepoints": "n_initial_changepoints",
    "final_changepoints": "n_final_changepoints",
    "seed_at_start": "seed",
    "expt_opt": "expt_opt",
    "adaptive_opt": "adaptive_opt",
    "pfn_opt": "pfn_opt",
    "pfn_coefficient_filename": "pfn_coefficient_filename",
    "coeff_set_idx": "coeff_set_idx",
}


def point_table_of(path):
    """The point table beside results file `path` (either split file of a
    save_separately_flag 1 sweep leads to the one of their common name)."""
    for suffix in (UNLIMITED_SUFFIX, CUTOFF_SUFFIX):
        if path.endswith(suffix):
            path = path[: -len(suffix)]
    return path + POINT_TABLE_SUFFIX


def read_point_table(path):
    """The lines of point table `path` as dicts of POINT_TABLE_COLUMNS
    (text values), in file order; [] when there is no such file. Raises
    NotAResultsTable for a file that is not a point table, OSError when it
    cannot be read."""
    try:
        stream = open_regular(path)
    except FileNotFoundError:
        if os.path.lexists(path):
            raise OSError(errno.ENOENT, "a symbolic link to nothing", path) from None
        return []
    points = []
    with stream:
        for number, line in bounded_lines(stream, path, "a point table"):
            if line.startswith("#"):
                if line == POINT_TABLE_HEADER:
                    continue
            else:
                fields = line.split("\t")
                if len(fields) == len(POINT_TABLE_COLUMNS) and number > 1:
                    point = dict(zip(POINT_TABLE_COLUMNS, fields))
                    if is_point_line(point):
                        points.append(point)
                        continue
            raise NotAResultsTable(
                "%s is not a point table: line %d is %s" % (path, number, shown_line(line))
            )
    return points


def is_point_line(point):
    """Whether a point table line's values ({column: text}) are what the
    sweep writes: settings the rows can show, a status, and counts."""
    try:
        point_row_settings(point)
        for name in ("overruns", "distinct_runs"):
            if point[name] != "NA":
                int(point[name])
    except ValueError:
        return False
    return point["status"] in ("ok", "gave_up")


def point_row_settings(values):
    """(unlimited, cutoff): the row_settings of the two rows of the point
    whose settings `values` gives ({position name: text})."""
    row = {}
    for name, kind in ROW_FIELDS:
        if name in POSITION_OF_FIELD:
            text = values[POSITION_OF_FIELD[name]]
            if kind is float:
                # As the rows print it.
                text = "%.*f" % (2 if name == "stdev_cutoff" else 4, float(text))
            row[name] = kind(text)
    cutoff = row_settings(row)
    row["stdev_cutoff"] = UNLIMITED_CUTOFF
    return row_settings(row), cutoff


def point_row_keys(values):
    """[(file suffix, row settings)] of the two rows of the point whose
    settings `values` gives ({position name: text}), in row order: the
    unlimited pass, then the cutoff pass, both in the results file itself
    (suffix "") or, with save_separately_flag 1, one in each split file."""
    unlimited, cutoff = point_row_settings(values)
    if int(values["save_separately_flag"]) == 1:
        return [(UNLIMITED_SUFFIX, unlimited), (CUTOFF_SUFFIX, cutoff)]
    return [("", unlimited), ("", cutoff)]
