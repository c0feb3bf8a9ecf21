"""vantrel-plot sweep: a column of a results file against another, a set of
points per value of a third, with error bars, the target and the exact
values."""

import math
import sys

from vantrel_tools import reader

from .plot_columns import (
    CATEGORICAL_COLUMNS,
    DERIVED_COLUMNS,
    ERR_LABELS,
    EXACT_COLUMNS,
    EXACT_OF,
    SCALAR_COLUMNS,
    SPREADS,
    Y_COLUMNS,
    axis_label,
)
from .plot_figure import (
    PlotError,
    legend_above,
    new_figure,
    picture_format,
    set_axis_labels,
    set_title,
)
from .plot_rows import (
    error_of,
    matches,
    parse_where,
    sort_key,
    sweep_points,
    sweep_title,
    warn_of_repeated_settings,
)


def check_sweep_options(options):
    for flag, column, known in (
        ("-x", options.x, SCALAR_COLUMNS),
        ("--lines", options.lines, SCALAR_COLUMNS),
        ("-y", options.y, Y_COLUMNS),
    ):
        if column and column not in known:
            raise PlotError("%s: unknown column %r (known: %s)" % (flag, column, ", ".join(known)))
    if options.err is None:
        options.err = "sd" if options.y in SPREADS else "none"
    if options.err != "none" and options.y not in SPREADS:
        raise PlotError(
            "--err %s: the table holds no spread of %s (error bars "
            "exist for %s); use --err none" % (options.err, options.y, ", ".join(SPREADS))
        )
    if options.target and options.y not in ("mean", "bias"):
        raise PlotError("--target draws the tracked threshold with -y mean or -y bias")
    if options.exact and options.y not in EXACT_OF:
        raise PlotError("--exact draws the exact value beside -y %s" % " or ".join(EXACT_OF))
    picture_format(options.output)


def draw_exact(axes, lines, order, positions_of, colours, y_column, categorical):
    """The exact value of y_column at every point, a dashed line per set
    (crosses alone on a categorical x axis, whose values no line joins)."""
    column = EXACT_OF[y_column]
    style = "none" if categorical else "--"
    drawn = False
    for line_value in order:
        ys = [row[column] for _, row in lines[line_value]]
        if not any(math.isfinite(y) for y in ys):
            continue
        axes.plot(
            positions_of[line_value],
            ys,
            linestyle=style,
            linewidth=1.2,
            marker="x",
            markersize=5,
            color=colours[line_value],
            zorder=3,
        )
        drawn = True
    if not drawn:
        raise PlotError("vantrel-exact answers no point drawn")
    # One legend entry for every set's exact line.
    axes.plot(
        [],
        [],
        linestyle=style,
        linewidth=1.2,
        marker="x",
        markersize=5,
        color="0.35",
        label="exact (vantrel-exact)",
    )


def add_exact(rows, options):
    """The derived and exact columns of rows, or PlotError."""
    if any(not reader.is_unlimited_pass(row) for row in rows):
        raise PlotError(
            "the exact columns are for the unlimited pass; leave out --where stdev_cutoff"
        )
    try:
        reader.add_derived_columns(rows, reader.TargetFinder(options.vantrel_target))
        reader.add_exact_columns(
            rows, reader.ExactFinder(options.vantrel_exact), reader.exact_cache_of(options.results)
        )
    except (reader.TargetError, reader.ExactError) as error:
        raise PlotError(str(error)) from None


def draw_target(axes, lines, order, positions_of, colours, y_column):
    """The tracked threshold: one line where every point shares it, else a
    dash at each point in its set's colour."""
    if y_column == "bias":
        axes.axhline(
            0.0, color="0.35", linestyle="--", linewidth=1, label="target level (no bias)", zorder=1
        )
        return
    targets = [row["target_level"] for line_value in order for _, row in lines[line_value]]
    finite = [value for value in targets if math.isfinite(value)]
    if not finite:
        raise PlotError("no point's function reaches the percentage its rule tracks")
    if max(finite) - min(finite) <= 1e-9 * max(1.0, abs(finite[0])):
        row = lines[order[0]][0][1]
        axes.axhline(
            finite[0],
            color="0.35",
            linestyle="--",
            linewidth=1,
            label="target %.2f (%.2f %% correct)" % (finite[0], row["target_percent"]),
            zorder=1,
        )
        return
    labelled = False
    for line_value in order:
        xs = positions_of[line_value]
        ys = [row["target_level"] for _, row in lines[line_value]]
        axes.plot(
            xs,
            ys,
            linestyle="none",
            marker="_",
            markersize=14,
            markeredgewidth=1.5,
            color=colours[line_value],
            label=None if labelled else "target level of the rule",
        )
        labelled = True


def draw_sweep(options):
    """(figure, summary): the picture of options.results, to be saved as
    options.output."""
    check_sweep_options(options)
    try:
        rows = reader.read_results(options.results)
    except OSError as error:
        raise PlotError(
            str(error)
            if not error.strerror
            else "%s: %s" % (error.filename or options.results, error.strerror)
        ) from None
    except reader.NotAResultsTable as error:
        raise PlotError(str(error)) from None
    filters = [parse_where(text, SCALAR_COLUMNS) for text in options.where]
    if not any(column == "stdev_cutoff" for column, _ in filters):
        filters.append(("stdev_cutoff", "%.2f" % reader.UNLIMITED_CUTOFF))
    table, rows = rows, [
        row for row in rows if all(matches(row, column, value) for column, value in filters)
    ]
    if not rows:
        raise PlotError(
            "no row of %s matches %s"
            % (options.results, " and ".join("%s=%s" % pair for pair in filters))
        )
    if options.y in EXACT_COLUMNS or options.exact:
        add_exact(rows, options)
    elif options.y in DERIVED_COLUMNS or options.target:
        try:
            reader.add_derived_columns(
                rows,
                reader.TargetFinder(options.vantrel_target),
                reader.PercentFinder(options.vantrel) if options.y == "percent_at_mean" else None,
            )
        except reader.TargetError as error:
            raise PlotError(str(error)) from None
    warn_of_repeated_settings(rows, options.results)
    lines = sweep_points(rows, options.x, options.lines)

    figure, font_size = new_figure(options)
    axes = figure.add_subplot()
    axes.tick_params(labelsize=font_size * 0.9)
    categorical = options.x in CATEGORICAL_COLUMNS or any(
        isinstance(x, str) for points in lines.values() for x, _ in points
    )
    categories = sorted({x for points in lines.values() for x, _ in points}, key=sort_key)
    order = sorted(lines, key=sort_key)
    if categorical:
        # The sets side by side within each category, a band 0.6 wide.
        gap = min(0.6 / len(order), 0.2) if len(order) > 1 else 0.0
    else:
        # Neighbouring sets shifted sideways by a small part of the x range
        # so that their error bars do not hide each other.
        xs = [float(x) for x in categories]
        gap = options.dodge * ((max(xs) - min(xs)) or 1.0)
    positions_of, colours = {}, {}
    without_bars = 0
    for number, line_value in enumerate(order):
        shift = (number - (len(order) - 1) / 2) * gap
        points = lines[line_value]
        positions_of[line_value] = [
            (categories.index(x) if categorical else x) + shift for x, _ in points
        ]
        bars = [error_of(row, options.y, options.err) for _, row in points]
        # A pass of fewer than two runs has no spread: no bar at its point.
        barred = any(math.isfinite(bar) for bar in bars)
        if options.err != "none":
            without_bars += sum(1 for bar in bars if not math.isfinite(bar))
        drawn = axes.errorbar(
            positions_of[line_value],
            [row[options.y] for _, row in points],
            yerr=bars if barred and options.err != "none" else None,
            marker="o",
            markersize=max(3.0, font_size * 0.5),
            capsize=2.5,
            linestyle="none" if categorical else "-",
            linewidth=1,
            label=str(line_value) if options.lines else None,
        )
        colours[line_value] = drawn.lines[0].get_color()
    if without_bars:
        print(
            "vantrel-plot: warning: no %s error bar at %d of %d points: "
            "their spread is not a number (a pass of fewer than 2 runs)"
            % (options.err, without_bars, sum(map(len, lines.values()))),
            file=sys.stderr,
        )
    if options.target:
        draw_target(axes, lines, order, positions_of, colours, options.y)
    if options.exact:
        draw_exact(axes, lines, order, positions_of, colours, options.y, categorical)
    if categorical:
        axes.set_xticks(range(len(categories)))
        axes.set_xticklabels([str(c) for c in categories])
        axes.set_xlim(-0.5, len(categories) - 0.5)
    y_label = axis_label(options.y)
    if options.err != "none":
        y_label += " " + ERR_LABELS[options.err]
    set_axis_labels(axes, figure, options, axis_label(options.x), y_label, font_size)
    set_title(figure, options, sweep_title(rows, table, options), font_size)
    legend_above(
        axes,
        figure,
        options,
        axis_label(options.lines) if options.legend_title is None else options.legend_title,
        font_size,
    )
    axes.grid(True, alpha=0.3)
    return figure, "%d lines, %d rows" % (len(lines), len(rows))
