"""vantrel-results csv: every row of the results files as one CSV table."""

import csv
import math

from vantrel_tools import reader

from .results_tables import ToolError, read_tables

# The statistics of a pass: with no run accepted (N_runs 0) vantrel prints
# nan or its starting values (1e20, -1e20, 99999999, -99999999) for them.
PASS_STATISTICS = (
    "mean",
    "stderr",
    "stdev",
    "global_min",
    "global_max",
    "rms_stdev",
    "mean_start",
    "stdev_start",
    "mean_end",
    "stdev_end",
    "mean_length",
    "stdev_length",
    "min_array_end",
    "max_array_end",
)

# The columns joined from the point table of a sweep.
POINT_COLUMNS = ("overruns", "distinct_runs", "gave_up", "stderr_distinct")


def row_cell(row, name):
    """The cell of column `name` of a row: NA for the statistics of a pass
    without runs, and for columns a row stands without (a point that gave
    up has no derived or exact columns)."""
    if name not in row or name in PASS_STATISTICS and row["N_runs"] == 0:
        return "NA"
    return reader.csv_cell(row[name])


def honest_stderr(row, line, distinct):
    """The standard error of the row's mean from the effective number of
    runs: the point's seed-cycle warning tells how often each distinct run
    counts. None where that is not known: a point that gave up, or a pass
    that left out runs of a cycle (which copies it kept is not known)."""
    n_runs, stdev = row["N_runs"], row["stdev"]
    if distinct is None or not n_runs or stdev is None:
        return None
    cycle = reader.seed_cycle(line["warning"])
    if cycle is None:
        if distinct < row["out_of_possible_N_runs"]:  # a warning of another form
            return stdev / math.sqrt(min(distinct, n_runs))
        return stdev / math.sqrt(n_runs)
    if n_runs != row["out_of_possible_N_runs"]:
        return None
    return stdev / math.sqrt(reader.effective_runs(n_runs, cycle))


def point_cells(row, line):
    """The POINT_COLUMNS of a row from its point line (None: no line)."""
    if line is None:
        return ["NA"] * len(POINT_COLUMNS)
    distinct = None if line["distinct_runs"] == "NA" else int(line["distinct_runs"])
    overruns = None if line["overruns"] == "NA" else int(line["overruns"])
    stderr = honest_stderr(row, line, distinct)
    return [
        reader.csv_cell(overruns),
        reader.csv_cell(distinct),
        "1" if line["status"] == "gave_up" else "0",
        reader.csv_cell(stderr),
    ]


def write_csv(paths, target_program, exact_program, out, exact=True, vantrel_program=None):
    tables = read_tables(paths)
    joined = any(points.lines for _, _, points in tables)
    rows = [row for _, table, _ in tables for row in table]
    try:
        if rows:
            reader.add_derived_columns(
                rows, reader.TargetFinder(target_program), reader.PercentFinder(vantrel_program)
            )
        if rows and exact:
            finder = reader.ExactFinder(exact_program)
            for source, table, _ in tables:
                reader.add_exact_columns(table, finder, reader.exact_cache_of(source))
        for row in rows if not exact else ():
            row.update(dict.fromkeys(reader.EXACT_COLUMNS, math.nan))
    except (reader.TargetError, reader.ExactError) as error:
        raise ToolError(str(error)) from None
    width = max((row["pfn_coefficient_count"] for row in rows), default=0)
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(
        reader.FIXED_COLUMNS
        + tuple("coeff_%d" % (i + 1) for i in range(width))
        + reader.DERIVED_COLUMNS
        + reader.EXACT_COLUMNS
        + (POINT_COLUMNS if joined else ())
        + ("source",)
    )
    for source, table, points in tables:
        for row in table + (points.gave_up_rows(source) if joined else []):
            coefficients = [reader.csv_cell(v) for v in row["pfn_coefficients"]]
            line = row.get("point") or points.take(source, row)
            writer.writerow(
                [row_cell(row, name) for name in reader.FIXED_COLUMNS]
                + coefficients
                + [""] * (width - len(coefficients))
                + [row_cell(row, name) for name in reader.DERIVED_COLUMNS]
                + [row_cell(row, name) for name in reader.EXACT_COLUMNS]
                + (point_cells(row, line) if joined else [])
                + [reader.csv_cell(source)]
            )
    return len(rows)
