"""vantrel-plot hist: a histogram of the per-run means of a run output, in
bins of whole lattice points."""

import math
import re
import sys

from vantrel_tools import reader

from .plot_figure import (
    PlotError,
    legend_above,
    new_figure,
    picture_format,
    set_axis_labels,
    set_title,
)

RUN_LINE = re.compile(
    r"run +(\d+) of +(\d+),  mean = *(\S+),  stdev = *(\S+),   "
    r"min = *(\S+),  max = *(\S+),  end_seed = *(-?\d+)$"
)

REPORT_LINES = {
    "main_changepoints": re.compile(r"^ *main changepoints: *(\d+) per run$"),
    "initial_changepoints": re.compile(r"^non-counting changepoints: *(\d+) per run$"),
    "final_step_size": re.compile(r"^ *final_step_size = *(\S+)$"),
    "starting_step_size": re.compile(r"^starting_step_size = *(\S+)$"),
    "starting_level": re.compile(r"^ *starting_level = *(\S+)$"),
    "names": re.compile(r"^expt: +(\S*), adaptive rule: (.*?), +pfn: (.*)$"),
    "options": re.compile(r"^expt_opt = *(-?\d+), +adaptive_opt = *(-?\d+), +pfn_opt = *(-?\d+)$"),
}

# A line of the coefficient listing: "pfn_coeffs[ 1] =      -2.500000".
COEFFICIENT_LINE = re.compile(r"^pfn_coeffs\[ *(\d+)\] = *(\S+)$")

# The most lattice points a histogram spans, and the largest mean (in
# lattice steps) whose lattice point a float still tells apart.
MAX_LATTICE_POINTS = 10**6

MAX_LATTICE_STEPS = 2.0**40

# The most run lines a histogram reads (30000 runs of 333 invocations), so
# that an endless input ends in a message, not in memory running out.
MAX_RUN_LINES = 10**7

# How far a run line's mean (printed with 2 decimals) may lie off its
# lattice point.
PRINTED_MEAN_ROUNDING = 0.005 + 1e-9


def read_run_output(path):
    """The per-run means of the run lines, the first report's settings as
    {name: (text or texts, line number)}, and the first coefficient listing
    (the values after its count). Raises PlotError for a run line whose mean
    is not a number."""
    stream = sys.stdin if path == "-" else reader.open_regular(path, pipes=True)
    means, settings, listing = [], {}, []
    listing_done = False
    with stream:
        for number, line in reader.bounded_lines(stream, path, "a run output"):
            match = RUN_LINE.search(line)
            if match:
                try:
                    means.append(float(match.group(3)))
                except ValueError:
                    raise PlotError(
                        "%s:%d: the run's mean %r is not a number" % (path, number, match.group(3))
                    ) from None
                if len(means) > MAX_RUN_LINES:
                    raise PlotError(
                        "%s holds more than %d run lines; draw a part "
                        "of it" % (path, MAX_RUN_LINES)
                    )
                continue
            coefficient = COEFFICIENT_LINE.match(line)
            if coefficient and not listing_done:
                if coefficient.group(1) == "0" and listing:
                    listing_done = True
                else:
                    listing.append((coefficient.group(2), number))
                continue
            for name, pattern in REPORT_LINES.items():
                found = pattern.match(line)
                if found and name not in settings:
                    settings[name] = (
                        found.groups() if name in ("names", "options") else found.group(1),
                        number,
                    )
    return means, settings, listing[1:]


def report_number(settings, name, path, positive=False):
    """The report's value of `name` as a number, None when the report does
    not give it; PlotError when it is not a finite number (above 0 if
    `positive`)."""
    if name not in settings:
        return None
    text, number = settings[name]
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value) or (positive and value <= 0):
        raise PlotError(
            "%s:%d: %s %r is not a %snumber"
            % (path, number, name, text, "positive " if positive else "finite ")
        )
    return value


def check_lattice_span(means, spacing, path):
    """PlotError unless the means span a lattice a histogram can show."""
    low, high = min(means), max(means)
    if (
        max(abs(low), abs(high)) / spacing > MAX_LATTICE_STEPS
        or (high - low) / spacing >= MAX_LATTICE_POINTS
    ):
        raise PlotError(
            "%s: the run means span %g to %g, too far for a "
            "histogram on a lattice of %g" % (path, low, high, spacing)
        )


def lattice_phase(means, spacing):
    """Where the lattice of `spacing` that the means lie on sits: the
    circular mean of their positions within a lattice step, so that the
    printed rounding of each mean averages out instead of one mean's
    rounding shifting the whole lattice."""
    angles = [2 * math.pi * math.fmod(mean / spacing, 1.0) for mean in means]
    phase = math.atan2(sum(math.sin(a) for a in angles), sum(math.cos(a) for a in angles)) / (
        2 * math.pi
    )
    return phase * spacing


def lattice_bins(means, spacing, bins):
    """Bin edges halfway between the lattice points the means lie on, the
    same number of points in every bin; and the largest distance of a mean
    from its lattice point."""
    phase = lattice_phase(means, spacing)
    origin = phase + spacing * round((min(means) - phase) / spacing)
    steps = [(mean - origin) / spacing for mean in means]
    off_lattice = max(abs(step - round(step)) * spacing for step in steps)
    points = int(round(max(steps))) + 1
    per_bin = max(1, math.ceil(points / bins))
    count = math.ceil(points / per_bin)
    edges = [origin + (j * per_bin - 0.5) * spacing for j in range(count + 1)]
    return edges, per_bin, off_lattice


def hist_target(options, settings, coefficients, starting_level):
    """(target level, percent correct) the run output's rule tracks, from
    its report and coefficient listing through vantrel-target."""
    if "options" not in settings or not coefficients or starting_level is None:
        raise PlotError(
            "--target needs the report (expt_opt, adaptive_opt, "
            "pfn_opt, starting_level) and the coefficient listing "
            "that vantrel prints on standard output; %s lacks them" % options.run_output
        )
    expt_opt, adaptive_opt, pfn_opt = (int(text) for text in settings["options"][0])
    values = []
    for text, number in coefficients:
        try:
            values.append(float(text))
        except ValueError:
            raise PlotError(
                "%s:%d: coefficient %r is not a number" % (options.run_output, number, text)
            ) from None
    row = {
        "expt_opt": expt_opt,
        "adaptive_opt": adaptive_opt,
        "pfn_opt": pfn_opt,
        "pfn_coefficients": values,
        "starting_level": starting_level,
    }
    try:
        percent, level = reader.TargetFinder(options.vantrel_target).target(row)
    except reader.TargetError as error:
        raise PlotError(str(error)) from None
    if not math.isfinite(level):
        raise PlotError(
            "the function of %s never reaches the %.2f %% correct "
            "its rule tracks" % (options.run_output, percent)
        )
    return level, percent


def draw_hist(options):
    """(figure, summary): the histogram of options.run_output, to be saved
    as options.output."""
    picture_format(options.output)
    try:
        means, settings, coefficients = read_run_output(options.run_output)
    except OSError as error:
        raise PlotError("%s: %s" % (options.run_output, error.strerror)) from None
    except reader.NotAResultsTable as error:
        raise PlotError(str(error)) from None
    if not means:
        raise PlotError(
            "%s holds no run lines (run vantrel with display_opt 2)" % options.run_output
        )
    finite = [mean for mean in means if math.isfinite(mean)]
    left_out = len(means) - len(finite)
    if not finite:
        raise PlotError("no run line of %s has a finite mean" % options.run_output)
    path = options.run_output
    final_step = options.final_step_size or report_number(
        settings, "final_step_size", path, positive=True
    )
    n_main = options.main_changepoints or report_number(
        settings, "main_changepoints", path, positive=True
    )
    starting_level = report_number(settings, "starting_level", path)
    starting_step = report_number(settings, "starting_step_size", path)
    if not final_step or not n_main:
        raise PlotError(
            "%s has no report giving final_step_size and the main "
            "changepoints; give --final-step-size and "
            "--main-changepoints" % options.run_output
        )
    n_main = int(n_main)
    spacing = final_step / n_main
    check_lattice_span(finite, spacing, path)
    target = (
        hist_target(options, settings, coefficients, starting_level) if options.target else None
    )
    edges, per_bin, off_lattice = lattice_bins(finite, spacing, options.bins)
    if off_lattice > PRINTED_MEAN_ROUNDING:
        print(
            "vantrel-plot: warning: a run mean lies %.4f off the lattice of "
            "final_step_size / main changepoints = %g; check "
            "--final-step-size and --main-changepoints" % (off_lattice, spacing),
            file=sys.stderr,
        )
    average = sum(finite) / len(finite)

    figure, font_size = new_figure(options)
    axes = figure.add_subplot()
    axes.tick_params(labelsize=font_size * 0.9)
    axes.hist(finite, bins=edges, edgecolor="black", linewidth=0.4)
    axes.axvline(
        average, color="black", linestyle="--", linewidth=1, label="mean of runs %.2f" % average
    )
    if target:
        level, percent = target
        axes.axvline(
            level,
            color="tab:red",
            linestyle=":",
            linewidth=1.5,
            label="target %.2f (%.2f %% correct)" % (level, percent),
        )
    set_axis_labels(
        axes,
        figure,
        options,
        "mean of a run's main changepoints (level)",
        "runs per bin (%d lattice points, %.4g level)" % (per_bin, per_bin * spacing),
        font_size,
    )
    names = settings["names"][0] if "names" in settings else None
    parts = [", ".join(name for name in names if name)] if names else []
    parts.append(
        "%d runs" % len(finite)
        + (" (%d with no finite mean left out)" % left_out if left_out else "")
    )
    details = ["final step %g" % final_step, "%d main changepoints" % n_main]
    if "initial_changepoints" in settings:
        details.append("%s initial" % settings["initial_changepoints"][0])
    if starting_level is not None and starting_step is not None:
        details.append("start %g, step %g" % (starting_level, starting_step))
    set_title(figure, options, "%s; %s" % (": ".join(parts), ", ".join(details)), font_size)
    legend_above(axes, figure, options, options.legend_title, font_size)
    return figure, "%d runs, %d bins of %d lattice points" % (len(finite), len(edges) - 1, per_bin)
