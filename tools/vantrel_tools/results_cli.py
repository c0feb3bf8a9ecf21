"""Tables of vantrel results for other programs.

usage: vantrel-results csv [--vantrel PATH] [--vantrel-target PATH] [--vantrel-exact PATH]
                           [--no-exact] RESULTS_FILE... > out.csv
       vantrel-results check [--vantrel PATH] [--vantrel-exact PATH] [--rerun]
                             RESULTS_FILE...
       vantrel-results --help | --version

csv: one comma-separated table of every row of every RESULTS_FILE (a results
file written with display_opt 4 or 5, or the name given to a run with
save_separately_flag 1, whose two split files are then read), in file order.
The header line names every column, with no leading "#":

  stdev_cutoff ... seed_at_end      fields 1 to 25
  expt_opt, adaptive_opt, pfn_opt,  fields 26 to 31, in the order the rows
  expt_name, adaptive_name,         carry them
  pfn_name
  pfn_coefficient_filename,         fields 32 to 34 (k, the number of
  coeff_set_idx,                    coefficients)
  pfn_coefficient_count
  coeff_1 ... coeff_K               the coefficients (K the largest k of the
                                    table; a row with fewer leaves the rest
                                    empty)
  target_percent, target_level,     derived (see below)
  bias, rmse, mean_trials, sweat,
  rmse_sweat, percent_at_mean
  exact_mean, exact_sd, exact_bias, exact (see below)
  exact_rmse, exact_sweat,
  p_overrun, z_mean, z_sd,
  exact_rmse_sweat
  overruns, distinct_runs,          from the sweep's point table, when
  gave_up, stderr_distinct          RESULTS_FILE.points.tsv exists (below)
  source                            the file the row came from

When vantrel-sweep wrote into RESULTS_FILE, its point table
RESULTS_FILE.points.tsv is joined to the rows: overruns is the number of
the point's runs that reached the limit of 384 trials and were run again,
distinct_runs the runs that differ (fewer than n_repeats when the seed
chain fell into a cycle), gave_up 1 for a point whose eleventh overrun
ended its invocation (0 otherwise), and stderr_distinct the honest
standard error of the mean: the stdev over the square root of the
effective number of runs, N^2 / sum(w^2), w the times each distinct run
is counted (runs inside a seed cycle count two or more times); NA for a
cutoff pass of a point with a seed cycle, as which copies it kept is not
known. A point that gave up has a line for each row it would have
written, with its settings and NA for its statistics. A row the point
table does not know (not written by a sweep) has NA there.

Derived columns: target_percent is the percent correct the row's rule
tracks (p^n = 1/2 for n correct answers in a row: 70.71, 79.37 and 84.09
for n = 2, 3, 4), target_level the level nearest starting_level where the
row's function gives it (from vantrel-target, once per distinct function
and rule), bias = mean - target_level, rmse = sqrt(bias^2 + stdev^2),
mean_trials the mean run length in trials (mean_end), sweat = stdev^2 *
mean_trials (the precision a rule buys per trial; lower is better),
rmse_sweat = rmse^2 * mean_trials (the same with the bias counted), and
percent_at_mean the function's percent correct at the mean estimate, as
vantrel computes it (the first trial of one run started there, with the
two decimals of its trace).

Exact columns, for the unlimited-pass rows (NA for the cutoff pass, which
the chain does not answer): exact_mean and exact_sd, the mean and sd of
the run estimate across runs as vantrel-exact computes them with no
sampling error (once per distinct setting, on every core), exact_bias =
exact_mean - target_level, exact_rmse = sqrt(exact_bias^2 + exact_sd^2),
exact_sweat = exact_sd^2 times the exact mean run length, p_overrun the
chance that one attempt reaches the trial limit (vantrel retries such runs
and reports only the others), z_mean = (mean - exact_mean) / stderr,
z_sd = (stdev - exact_sd) / (exact_sd / sqrt(2 N_runs)), and
exact_rmse_sweat = exact_rmse^2 times the exact mean run length. The
figures of each setting are kept in RESULTS_FILE.exact.tsv beside the
table, under the SHA-256 of the vantrel-exact program, and taken from
there by the next csv, check or vantrel-plot with the same program (a
folder that cannot be written only costs the time). --no-exact leaves
the exact columns NA and does not run vantrel-exact.

check: every unlimited-pass row held against the exact figures, with the
standard error of its effective runs (as stderr_distinct above; the
seed-cycle warning comes from the sweep's point table when it knows the
row, otherwise from the row's invocation run again, with display_opt 4
in a scratch folder, from the row's own coefficients). Each row is one of:

  as expected         |z_mean| and |z_sd| at most 4: no line
  the generator's     the sd lies more than 4 standard errors below the
  documented sd       exact one, but within 4 of it less 3 %: vantrel's
  deficit             generator gives sds 0.8 to 2.9 % low; not a failure
  a seed cycle        the chain repeats runs: the honest standard error
                      comes from the effective runs; not a failure
  unexplained         the mean more than 4 standard errors off, the sd
                      more than 4 above, or lower than the deficit
                      explains: a failure
  altered or corrupt  the row differs from its invocation run again (also
                      run again from its coefficient file, found beside
                      the table or from here, where the coefficients the
                      row prints do not give it): a failure, naming the
                      fields

A row the point table knows is run again only when it is unexplained, or
with --rerun. One line for each row that is not as expected, then a
summary line; status 1 when a row is unexplained, altered or corrupt.

Numbers keep the value the results file holds; a value that is not a
number is written NA and infinities Inf and -Inf, which R's read.csv and
pandas' read_csv both read as numbers. The statistics of a pass that
accepted no run (N_runs 0) are NA, not the starting values (1e20 and
-1e20 for the extremes) vantrel prints for them. A text cell that begins
with "=", "+", "-" or "@" gets a "'" in front, so that a spreadsheet does
not take it for a formula; numbers are never changed. Only regular files
are read: a device, a FIFO or a folder is refused in one line, and so is
a file whose first line is not the header line, or a line of over a
million characters; a malformed line of a results file is skipped with a
warning naming its line (a row cut short by an interrupted write says so).

vantrel-target, vantrel-exact and vantrel are looked for beside this
script (an installed copy looks in its installation's bin folder), on
PATH, then in the source tree's build-release/ and build/ folders;
--vantrel-target, --vantrel-exact and --vantrel name them.

Exit status: 0 when the table is written or no row fails; 1 when check
finds a row unexplained, altered or corrupt; 2 for a missing, unreadable
or special file, a missing program, too little memory, or bad options.
"""

import argparse
import os
import sys

from vantrel_tools import reader

from .results_check import check
from .results_csv import write_csv
from .results_tables import ToolError


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="vantrel-results",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        usage=__doc__.split("\n\n", 2)[1].replace("usage:", "", 1).strip("\n"),
        description=__doc__.split("\n\n", 2)[2],
    )
    parser.add_argument(
        "--version", action="version", version="vantrel-results %s" % reader.VERSION
    )
    commands = parser.add_subparsers(dest="command", required=True)
    table = commands.add_parser(
        "csv", prog="vantrel-results csv", help="one CSV table of results files"
    )
    table.add_argument("results", nargs="+", metavar="RESULTS_FILE")
    table.add_argument("--vantrel-target", metavar="PATH", help="the vantrel-target program")
    table.add_argument("--vantrel-exact", metavar="PATH", help="the vantrel-exact program")
    table.add_argument(
        "--vantrel", metavar="PATH", help="the vantrel program (for percent_at_mean)"
    )
    table.add_argument(
        "--no-exact",
        action="store_true",
        help="leave the exact columns NA (vantrel-exact is not run)",
    )
    held = commands.add_parser(
        "check", prog="vantrel-results check", help="every simulated row against the exact figures"
    )
    held.add_argument("results", nargs="+", metavar="RESULTS_FILE")
    held.add_argument("--vantrel", metavar="PATH", help="the vantrel program")
    held.add_argument("--vantrel-exact", metavar="PATH", help="the vantrel-exact program")
    held.add_argument(
        "--rerun",
        action="store_true",
        help="run every row's invocation again, also those a sweep's point table accounts for",
    )
    return parser.parse_args(argv)


def main(argv):
    options = parse_arguments(argv)
    status = 0
    try:
        if options.command == "check":
            status = check(
                options.results, options.vantrel, options.vantrel_exact, sys.stdout, options.rerun
            )
        else:
            write_csv(
                options.results,
                options.vantrel_target,
                options.vantrel_exact,
                sys.stdout,
                not options.no_exact,
                options.vantrel,
            )
        sys.stdout.flush()
    except ToolError as error:
        print("vantrel-results: error: %s" % error, file=sys.stderr)
        return 2
    except BrokenPipeError:
        # The reader stopped early (| head): not an error of ours.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except OSError as error:
        print("vantrel-results: error: writing the table: %s" % error.strerror, file=sys.stderr)
        return 2
    return status
