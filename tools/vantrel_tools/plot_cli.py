"""Draw pictures of vantrel results, as PNG, PDF or SVG.

usage:
  vantrel-plot sweep RESULTS_FILE -x COLUMN [-y COLUMN] [--lines COLUMN]
               [--err sd|se|ci95|none] [--target] [--exact] [--where COLUMN=VALUE ...]
               [--vantrel PATH] [--vantrel-target PATH] [--vantrel-exact PATH]
               -o PICTURE [--size WxH | --size WxHin] [--dpi N] [--title TEXT]
               [--xlabel TEXT] [--ylabel TEXT] [--legend-title TEXT]
  vantrel-plot hist RUN_OUTPUT -o PICTURE [--bins N] [--final-step-size S]
               [--main-changepoints N] [--target] [--size ...] [--dpi N]
               [--title TEXT] [--xlabel TEXT] [--ylabel TEXT] [--legend-title TEXT]
  vantrel-plot search TABLE [--figure pareto|distance] [--top N] -o PICTURE
               [--size ...] [--dpi N] [--title TEXT] [--xlabel TEXT] [--ylabel TEXT]
               [--legend-title TEXT]
  vantrel-plot --help | --version

The picture's format follows the extension of PICTURE: .png, .pdf or .svg.
--size is in pixels (800x600, the default) or, ending in "in", in inches at
--dpi dots per inch: a single journal column is --size 3.5x2.6in --dpi 300.
A picture is at least 1.5 x 1.1 in (800x600 pixels at --dpi 2000 is 0.4 x
0.3 in: refused) and at most 65535 pixels each way. Fonts follow the width,
the title and the legend sit above the axes in as few lines as fit, and
every label, tick and title stays inside the picture (a warning names any
text that cannot, and matplotlib's own warnings come as lines of ours).
The axes and the legend's title name their columns in words ("final step
size (level)", "rule"); --title, --xlabel, --ylabel and --legend-title
replace the default texts; "" leaves the text out. Every text is plain: a
"$" is a dollar sign, not the start of a formula.

sweep: the column named by -y (default mean, the mean threshold estimate;
any column of the results file, or a derived one: target_percent,
target_level, bias, rmse, mean_trials, sweat, rmse_sweat, percent_at_mean,
which needs vantrel: --vantrel names it) of every row against the
column named by -x, one set of points per value of the column named by
--lines. Error bars (--err): sd, the standard deviation across runs; se,
the pass's own standard error; ci95, the 95 % confidence interval from that
standard error and the pass's N_runs (Student's t); none. They exist for
mean and bias (stdev, stderr), and for mean_trials, mean_end, mean_start and
mean_length (their stdev over N_runs); sd is the default where they exist.
--target draws the threshold the rule tracks (with -y mean, the target
level; with -y bias, zero). Derived columns and --target need the
vantrel-target program (see vantrel-results --help). The exact columns of
vantrel-results (exact_mean, exact_sd, exact_bias, exact_rmse, exact_sweat,
p_overrun, z_mean, z_sd, exact_rmse_sweat) can be drawn like any other, and
--exact draws beside the simulated points, as a dashed line of each set's
colour, the exact value of -y (mean, bias, stdev, rmse, sweat or
rmse_sweat) at every point; both need vantrel-exact (--vantrel-exact names
it) and the unlimited pass, and keep its figures beside the table as
vantrel-results does. An x column of names or option numbers (expt_opt,
adaptive_opt, pfn_opt, the names, the coefficient file and set, the seed)
is categorical: no line joins its points, simulated or exact, and the sets
stand side by side in each category. A
numeric x axis joins each set's points, and neighbouring sets are drawn
slightly apart (--dodge). Column names are those of the results file's
header, with stdev_cutoff for "#stdev_cutoff". Rows are chosen with --where
(repeatable); without a --where on stdev_cutoff only the unlimited pass is
drawn (stdev_cutoff 999.99); --where stdev_cutoff=6 draws the cutoff pass
of a sweep run with stdev_cutoff_value 6. Each point must come from one row
(or from identical rows, which a warning counts: the same invocation added
to the table again); when rows differ in another column, the error names
it, so that a --where can fix it, and rows of the same settings with other
results are refused. The title gives the names every point shares, the
settings that a --where fixed among those the table varies ("seed 3"),
the runs per point from the rows' N_runs (the runs the pass accepted), the
pass, and the --where filters on other columns. RESULTS_FILE may also be
the name given to a run with save_separately_flag 1, whose two split files
are then read.

hist: a histogram of the per-run means in the run lines ("run  1 of 30, ...")
that vantrel writes with display_opt 2, read from RUN_OUTPUT (its standard
output, or its results file when it was run with one; "-" reads standard
input, a pipe such as bash's <(...) is read too, a device or a folder is
refused).
A run's mean is the mean of its main changepoints' levels, so the
means lie on a lattice of final_step_size / main changepoints; every bin
holds the same number of lattice points (about --bins bins, default: at
most 60). The settings come from the report in RUN_OUTPUT, or from
--final-step-size and --main-changepoints. Runs whose mean is not a number
are left out and counted. --target draws the level the rule tracks, from
the report and the coefficient listing (vantrel's standard output).

search: the figures of a design search, from the ranked table that
vantrel-search --tsv writes (TABLE; "-" is not read, a pipe such as bash's
<(...) is). --figure pareto (the default): every design a point of its rmse
against its mean_trials, the designs of the Pareto front (the table's
pareto column) joined and labelled with their ranks. --figure distance:
each of the best --top designs (5) a line of its observers' rmse against
their threshold minus the design's start level (the table's ok_threshold
and start_level columns; for a linear observer, which has no threshold,
its level measured, ok_level, with a warning); the legend gives each
design's rank and its values of the options that vary.

Needs Debian's python3-matplotlib, and for --err ci95 python3-scipy.
"""

import argparse
import math
import re
import sys

from vantrel_tools import reader

from .plot_figure import MissingDependency, PlotError, save
from .plot_hist import draw_hist
from .plot_search import draw_search
from .plot_sweep import draw_sweep


def parse_size(text):
    match = re.fullmatch(r"([0-9]+(?:\.[0-9]*)?)x([0-9]+(?:\.[0-9]*)?)(in)?", text)
    if not match or float(match.group(1)) <= 0 or float(match.group(2)) <= 0:
        raise argparse.ArgumentTypeError(
            "%r is not WIDTHxHEIGHT in pixels, or WIDTHxHEIGHTin in inches" % text
        )
    if not match.group(3) and not (match.group(1).isdigit() and match.group(2).isdigit()):
        raise argparse.ArgumentTypeError("a size in pixels is two whole numbers: %r" % text)
    return float(match.group(1)), float(match.group(2)), bool(match.group(3)), text


def positive_float(text):
    value = float(text)
    if not (value > 0 and math.isfinite(value)):
        raise argparse.ArgumentTypeError("%r is not a number above 0" % text)
    return value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="vantrel-plot",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        usage=__doc__.split("\n\n", 2)[1].replace("usage:", "", 1).strip("\n"),
        description=__doc__.split("\n\n", 2)[2],
    )
    parser.add_argument("--version", action="version", version="vantrel-plot %s" % reader.VERSION)
    commands = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("-o", "--output", required=True, metavar="PICTURE.(png|pdf|svg)")
    common.add_argument(
        "--size",
        type=parse_size,
        default=(800, 600, False, "800x600"),
        metavar="WxH[in]",
        help="picture size in pixels (800x600) or inches (3.5x2.6in)",
    )
    common.add_argument("--dpi", type=int, default=100, help="dots per inch (100)")
    common.add_argument("--title", help="title instead of the default one " '("" for none)')
    common.add_argument(
        "--xlabel", metavar="TEXT", help='label of the horizontal axis ("" for none)'
    )
    common.add_argument("--ylabel", metavar="TEXT", help='label of the vertical axis ("" for none)')
    common.add_argument("--legend-title", metavar="TEXT", help='title of the legend ("" for none)')

    sweep = commands.add_parser(
        "sweep",
        parents=[common],
        prog="vantrel-plot sweep",
        help="a column with error bars against another",
    )
    sweep.add_argument("results", metavar="RESULTS_FILE")
    sweep.add_argument("-x", required=True, metavar="COLUMN", help="column on the horizontal axis")
    sweep.add_argument(
        "-y", default="mean", metavar="COLUMN", help="column on the vertical axis (mean)"
    )
    sweep.add_argument(
        "--lines", metavar="COLUMN", help="one set of points per value of this column"
    )
    sweep.add_argument(
        "--err",
        choices=("sd", "se", "ci95", "none"),
        help="error bars (sd where the column has a spread)",
    )
    sweep.add_argument("--target", action="store_true", help="draw the threshold the rule tracks")
    sweep.add_argument("--vantrel-target", metavar="PATH", help="the vantrel-target program")
    sweep.add_argument(
        "--vantrel", metavar="PATH", help="the vantrel program (for -y percent_at_mean)"
    )
    sweep.add_argument(
        "--exact", action="store_true", help="draw the exact value beside the simulated points"
    )
    sweep.add_argument("--vantrel-exact", metavar="PATH", help="the vantrel-exact program")
    sweep.add_argument(
        "--where", action="append", default=[], metavar="COLUMN=VALUE", help="keep only these rows"
    )
    sweep.add_argument(
        "--dodge",
        type=float,
        default=0.008,
        metavar="FRACTION",
        help="sideways shift between sets on a numeric x axis, "
        "as a fraction of the x range (0.008; 0 for none)",
    )

    hist = commands.add_parser(
        "hist", parents=[common], prog="vantrel-plot hist", help="histogram of per-run means"
    )
    hist.add_argument("run_output", metavar="RUN_OUTPUT")
    hist.add_argument("--bins", type=int, default=60, help="at most this many bins (60)")
    hist.add_argument("--final-step-size", type=positive_float, metavar="S")
    hist.add_argument("--main-changepoints", type=int, metavar="N")
    hist.add_argument("--target", action="store_true", help="draw the threshold the rule tracks")
    hist.add_argument("--vantrel-target", metavar="PATH", help="the vantrel-target program")

    search = commands.add_parser(
        "search",
        parents=[common],
        prog="vantrel-plot search",
        help="the figures of a design search's ranked table",
    )
    search.add_argument("table", metavar="TABLE")
    search.add_argument(
        "--figure",
        choices=("pareto", "distance"),
        default="pareto",
        help="the Pareto front of rmse against mean trials (pareto), or rmse "
        "against the threshold's distance from the start (distance)",
    )
    search.add_argument(
        "--top", type=int, metavar="N", help="--figure distance: the best N designs (5)"
    )
    options = parser.parse_args(argv)
    if options.dpi < 1:
        parser.error("--dpi must be at least 1")
    if options.command == "hist" and options.bins < 1:
        parser.error("--bins must be at least 1")
    if (
        options.command == "hist"
        and options.main_changepoints is not None
        and options.main_changepoints < 1
    ):
        parser.error("--main-changepoints must be at least 1")
    return options


def main(argv):
    options = parse_arguments(argv)
    try:
        draw = {"sweep": draw_sweep, "hist": draw_hist, "search": draw_search}[options.command]
        figure, summary = draw(options)
        save(figure, options.output, options.dpi)
    except (PlotError, MissingDependency) as error:
        print("vantrel-plot: error: %s" % error, file=sys.stderr)
        return 2
    print("vantrel-plot: %s written (%s)" % (options.output, summary))
    return 0
