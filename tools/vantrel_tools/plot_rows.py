"""The rows a sweep picture draws: --where, one row per point, error bars
and the default title."""

import math
import sys

from vantrel_tools import reader

from .plot_columns import SCALAR_COLUMNS, SETTING_COLUMNS, SPREADS
from .plot_figure import MissingDependency, PlotError


def same_value(column, left, right):
    if isinstance(left, float) or isinstance(right, float):
        if math.isnan(left) and math.isnan(right):
            return True
        return math.isclose(left, right, rel_tol=1e-9, abs_tol=1e-9)
    return left == right


def parse_where(text, columns):
    column, equals, value = text.partition("=")
    if not equals:
        raise PlotError("--where %r is not COLUMN=VALUE" % text)
    if column not in columns:
        raise PlotError("--where: unknown column %r" % column)
    return column, value


def matches(row, column, value):
    have = row[column]
    if isinstance(have, str):
        return have == value
    try:
        wanted = float(value)
    except ValueError:
        raise PlotError("--where %s=%s: %s is a number column" % (column, value, column)) from None
    return same_value(column, float(have), wanted)


def sort_key(value):
    return (0, value, "") if not isinstance(value, str) else (1, 0, value)


def t_quantile_975(degrees):
    """The 97.5 % point of Student's t with `degrees` degrees of freedom
    (nan below 1), from Debian's python3-scipy."""
    if degrees < 1:
        return math.nan
    try:
        from scipy.stats import t
    except ImportError:
        raise MissingDependency(
            "scipy is missing (--err ci95 needs Student's t): install the "
            "Debian package python3-scipy"
        ) from None
    return float(t.ppf(0.975, degrees))


def error_of(row, y_column, err):
    """Half the error bar of row's y_column, by --err."""
    if err == "none":
        return 0.0
    spread_column, stderr_column = SPREADS[y_column]
    n_runs = row["N_runs"]
    if err == "sd":
        return row[spread_column]
    standard_error = (
        row[stderr_column]
        if stderr_column
        else row[spread_column] / math.sqrt(n_runs)
        if n_runs
        else math.nan
    )
    if err == "se":
        return standard_error
    return t_quantile_975(n_runs - 1) * standard_error


def sweep_points(rows, x_column, line_column):
    """Return {line value: [(x, row), ...]} sorted by x."""
    groups = {}
    for row in rows:
        key = (row[line_column] if line_column else None, row[x_column])
        groups.setdefault(key, []).append(row)
    lines = {}
    for (line_value, x_value), group in groups.items():
        first = group[0]
        for other in group[1:]:
            differing = [
                column
                for column in SCALAR_COLUMNS
                if not same_value(column, first[column], other[column])
            ]
            settings = [column for column in differing if column in SETTING_COLUMNS]
            where = "%s=%s" % (x_column, x_value)
            if line_column:
                where += ", %s=%s" % (line_column, line_value)
            if settings:
                raise PlotError(
                    "several rows at %s differ in %s; choose one with --where"
                    % (where, ", ".join(settings))
                )
            if differing:
                raise PlotError(
                    "two rows at %s have the same settings but differ in %s: "
                    "one invocation is in the table twice with other results "
                    "(check it with vantrel-results check)" % (where, ", ".join(differing))
                )
        lines.setdefault(line_value, []).append((x_value, first))
    for points in lines.values():
        points.sort(key=lambda point: sort_key(point[0]))
    return lines


def constant_text(rows, column):
    values = {row[column] for row in rows}
    return str(values.pop()) if len(values) == 1 else None


# The settings that the title gives, in words, where the table holds several
# values but every point drawn shares one (a --where chose it) and neither
# axis nor the sets show them: (columns, format).
FIXED_SETTINGS = (
    (("starting_level",), "starting level %g"),
    (("starting_step_size",), "starting step %g"),
    (("final_step_size",), "final step %g"),
    (("initial_changepoints", "final_changepoints"), "%d + %d changepoints"),
    (("coeff_set_idx", "pfn_coefficient_filename"), "set %d of %s"),
    (("seed_at_start",), "seed %d"),
)

# The option numbers whose names the title gives instead.
NAMED_OPTIONS = {"expt_name": "expt_opt", "adaptive_name": "adaptive_opt", "pfn_name": "pfn_opt"}


def sweep_title(rows, table, options):
    """The default title: the names every point shares, the settings a
    --where fixed among those the table varies, the runs per point, the
    pass, and the --where filters on other columns. rows are the rows
    drawn, table every row read."""
    shown = {options.x, options.lines}
    names = [
        constant_text(rows, name)
        for name, number in NAMED_OPTIONS.items()
        if not shown & {name, number}
    ]
    fixed = []
    for columns, text in FIXED_SETTINGS:
        values = [constant_value(rows, column) for column in columns]
        varied = any(constant_value(table, column) is None for column in columns)
        if varied and not shown & set(columns) and all(value is not None for value in values):
            fixed.append(text % tuple(values))
    head = ", ".join(name for name in names if name)
    parts = [head + (": " if head and fixed else "") + ", ".join(fixed)] if head or fixed else []
    tail = [runs_text(rows)]
    cutoff = constant_value(rows, "stdev_cutoff")
    if cutoff is not None:
        tail.append(
            "unlimited pass"
            if reader.is_unlimited_pass({"stdev_cutoff": cutoff})
            else "stdev_cutoff %s pass" % cutoff
        )
    parts.append(", ".join(tail))
    chosen = [text for text in options.where if text.partition("=")[0] not in SETTING_COLUMNS]
    if chosen:
        parts.append("where " + ", ".join(chosen))
    return "; ".join(parts)


def constant_value(rows, column):
    """The value of `column` that every row shares; None where they differ."""
    values = {row[column] for row in rows}
    return values.pop() if len(values) == 1 else None


def warn_of_repeated_settings(rows, path):
    """A warning when rows repeat the settings of earlier rows: the same
    invocation added to the table again (a sweep run twice into one file),
    which each point then draws once."""
    repeats = reader.repeated_settings(rows)
    if repeats:
        first = repeats[0]
        print(
            "vantrel-plot: warning: %s holds %d row%s repeating the settings of "
            "an earlier row (the same invocation added again), the first %s; "
            "each point is drawn once"
            % (
                path,
                len(repeats),
                "" if len(repeats) == 1 else "s",
                reader.describe_row(rows[first]),
            ),
            file=sys.stderr,
        )


def runs_text(rows):
    counts = sorted({row["N_runs"] for row in rows})
    if len(counts) == 1:
        return "%d runs per point" % counts[0]
    return "%d to %d runs per point" % (counts[0], counts[-1])
