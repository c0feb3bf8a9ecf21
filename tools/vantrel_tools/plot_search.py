"""vantrel-plot search: the figures of a design search's ranked table (what
vantrel-search --tsv writes): the Pareto front of RMSE against mean trials,
and each top design's RMSE against the distance of the observers'
thresholds from the start level."""

import math
import sys

from vantrel_tools import reader

from .plot_figure import (
    PlotError,
    legend_above,
    new_figure,
    picture_format,
    set_axis_labels,
    set_title,
    wrap,
)

# The columns every ranked table holds, and those the distance figure needs
# (the last columns of the table, after every observer's figures).
SUMMARY_COLUMNS = ("rank", "rmse", "mean_trials", "pareto")

START_COLUMN = "start_level"

# The designs the distance figure draws unless --top says otherwise.
DEFAULT_TOP = 5


class SearchTable:
    """A ranked table: its header, its rows as {column: text} in rank order
    and the line each came from, the options that vary (the columns between
    rank and rmse) and the number of observers."""

    def __init__(self, path, header, rows, lines):
        self.path = path
        self.header = header
        self.rows = rows
        self.lines = lines
        self.options = header[1 : header.index("rmse")]
        self.observers = 0
        while "o%d_rmse" % (self.observers + 1) in header:
            self.observers += 1

    def number(self, at, column):
        """Row at's cell of column as a float ("nan" and "inf" as written)."""
        text = self.rows[at][column]
        try:
            return float(text)
        except ValueError:
            raise PlotError(
                "%s:%d: %s %r is not a number" % (self.path, self.lines[at], column, text)
            ) from None


def read_search_table(path):
    """The ranked table of vantrel-search --tsv at path, or PlotError."""
    try:
        with reader.open_regular(path, pipes=True) as stream:
            lines = list(reader.bounded_lines(stream, path, "a ranked table"))
    except OSError as error:
        raise PlotError("%s: %s" % (error.filename or path, error.strerror)) from None
    except reader.NotAResultsTable as error:
        raise PlotError(str(error)) from None
    if not lines:
        raise PlotError("%s is empty, not a table of vantrel-search --tsv" % path)
    header = lines[0][1].split("\t")
    missing = [column for column in SUMMARY_COLUMNS if column not in header]
    if header[0] != "rank" or missing:
        hint = " (a CSV table? give the one --tsv writes)" if "," in lines[0][1] else ""
        raise PlotError(
            "%s is not a table of vantrel-search --tsv: its header lacks %s%s"
            % (path, ", ".join(missing or ["rank at the start"]), hint)
        )
    rows, numbers = [], []
    for number, line in lines[1:]:
        cells = line.split("\t")
        if len(cells) != len(header):
            raise PlotError(
                "%s:%d: %d cells, the header has %d (a table cut short?)"
                % (path, number, len(cells), len(header))
            )
        rows.append(dict(zip(header, cells)))
        numbers.append(number)
    if not rows:
        raise PlotError("%s ranks no design: no design met the search" % path)
    return SearchTable(path, header, rows, numbers)


def check_search_options(options):
    picture_format(options.output)
    if options.top is not None and options.figure != "distance":
        raise PlotError("--top chooses the designs of --figure distance")
    if options.top is not None and options.top < 1:
        raise PlotError("--top must be at least 1")


def design_label(table, at):
    """A design's legend entry: its rank, then its values of the options
    that vary."""
    row = table.rows[at]
    values = [row[option] for option in table.options]
    return row["rank"] + (": " + ", ".join(values) if values else "")


def legend_title_of(table):
    names = ", ".join(table.options)
    return "rank: " + names if names else "rank"


def draw_pareto(options, table):
    """Every design a point of rmse against mean_trials; the designs of the
    front joined, each labelled with its rank."""
    points, front, left_out = [], [], 0
    for at in range(len(table.rows)):
        x, y = table.number(at, "mean_trials"), table.number(at, "rmse")
        if not (math.isfinite(x) and math.isfinite(y)):
            left_out += 1
            continue
        points.append((x, y))
        if table.number(at, "pareto") == 1:
            front.append((x, y, table.rows[at]["rank"]))
    if not points:
        raise PlotError("no design of %s has a finite rmse and mean_trials" % table.path)
    if left_out:
        print(
            "vantrel-plot: warning: %d designs without a finite rmse or mean_trials left out"
            % left_out,
            file=sys.stderr,
        )
    front.sort()
    figure, font_size = new_figure(options)
    axes = figure.add_subplot()
    axes.tick_params(labelsize=font_size * 0.9)
    axes.plot(
        [x for x, _ in points],
        [y for _, y in points],
        linestyle="none",
        marker="o",
        markersize=max(2.5, font_size * 0.4),
        color="0.6",
        label="all designs (%d)" % len(points),
        zorder=2,
    )
    if front:
        axes.plot(
            [x for x, _, _ in front],
            [y for _, y, _ in front],
            linestyle="-",
            linewidth=1.2,
            marker="o",
            markersize=max(3.5, font_size * 0.55),
            color="tab:red",
            label="Pareto front (%d), by rank" % len(front),
            zorder=3,
        )
        for x, y, rank in front:
            axes.annotate(
                rank,
                (x, y),
                xytext=(3, 3),
                textcoords="offset points",
                fontsize=font_size * 0.75,
                color="tab:red",
                zorder=4,
            )
    # Room for the rank labels beside the points at the edges.
    axes.margins(0.08)
    set_axis_labels(
        axes,
        figure,
        options,
        "largest mean run length of the observers (trials)",
        "rmse over the observers (level)",
        font_size,
    )
    set_title(
        figure,
        options,
        "%d designs ranked, %d observer%s: the Pareto front of rmse against mean trials"
        % (len(table.rows), table.observers, "" if table.observers == 1 else "s"),
        font_size,
    )
    legend_above(axes, figure, options, options.legend_title, font_size)
    axes.grid(True, alpha=0.3)
    return figure, "%d designs, %d on the front" % (len(points), len(front))


def distance_columns(table):
    """The columns the distance figure reads for each observer: its
    threshold, or the level measured where an observer has none (a linear
    observer); and whether they are thresholds."""
    thresholds = ["o%d_threshold" % k for k in range(1, table.observers + 1)]
    if START_COLUMN not in table.header or any(name not in table.header for name in thresholds):
        raise PlotError(
            "%s has no %s and ok_threshold columns (a table of an earlier "
            "vantrel-search): run the search again" % (table.path, START_COLUMN)
        )
    if all(
        math.isfinite(table.number(at, name))
        for at in range(len(table.rows))
        for name in thresholds
    ):
        return thresholds, True
    print(
        "vantrel-plot: warning: an observer has no threshold of its own (a linear "
        "observer): the distance is that of the level measured, ok_level",
        file=sys.stderr,
    )
    return ["o%d_level" % k for k in range(1, table.observers + 1)], False


def draw_distance(options, table):
    """Each of the top designs a line of its observers' rmse against their
    threshold's distance from its start level."""
    if table.observers == 0:
        raise PlotError("%s holds no observer's figures (o1_rmse, ...)" % table.path)
    columns, are_thresholds = distance_columns(table)
    top = options.top or DEFAULT_TOP
    chosen = sorted(range(len(table.rows)), key=lambda at: int(table.rows[at]["rank"]))[:top]
    figure, font_size = new_figure(options)
    axes = figure.add_subplot()
    axes.tick_params(labelsize=font_size * 0.9)
    for at in chosen:
        start = table.number(at, START_COLUMN)
        points = sorted(
            (table.number(at, column) - start, table.number(at, "o%d_rmse" % k))
            for k, column in enumerate(columns, 1)
        )
        axes.plot(
            [x for x, _ in points],
            [y for _, y in points],
            linestyle="-",
            linewidth=1.2,
            marker="o",
            markersize=max(3.0, font_size * 0.5),
            label=design_label(table, at),
        )
    what = "threshold" if are_thresholds else "level measured"
    set_axis_labels(
        axes,
        figure,
        options,
        "observer's %s \u2212 start level (level)" % what,
        "rmse of the observer (level)",
        font_size,
    )
    set_title(
        figure,
        options,
        "rmse of the %s against the %s's distance from the start, %d observer%s"
        % (
            "best design" if len(chosen) == 1 else "best %d designs" % len(chosen),
            what,
            table.observers,
            "" if table.observers == 1 else "s",
        ),
        font_size,
    )
    legend_title = legend_title_of(table) if options.legend_title is None else options.legend_title
    legend_above(
        axes, figure, options, wrap(legend_title, figure.get_figwidth(), font_size), font_size
    )
    axes.grid(True, alpha=0.3)
    return figure, "%d designs, %d observers" % (len(chosen), table.observers)


def draw_search(options):
    """(figure, summary): the figure of options.table, to be saved as
    options.output."""
    check_search_options(options)
    table = read_search_table(options.table)
    if options.figure == "distance":
        return draw_distance(options, table)
    return draw_pareto(options, table)
