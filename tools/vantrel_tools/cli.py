"""Run vantrel over a grid of settings, many invocations at once.

usage: vantrel-sweep [options] RESULTS_FILE [NAME=V1,V2,... ...]
       vantrel-sweep --search [options] TABLE -- SPACE_FILE [vantrel-search's options]
       vantrel-sweep --collect FOLDER | --status FOLDER

Every one of vantrel's 15 long-form positions is either fixed (one value) or
swept (a comma-separated list, so a file name cannot hold a comma). A
setting is written NAME=VALUES, with NAME one of

   1 n_initial_changepoints    6 final_step_size       11 save_separately_flag
   2 n_final_changepoints      7 expt_opt              12 display_opt
   3 n_repeats                 8 adaptive_opt          13 seed
   4 starting_level            9 pfn_opt               14 coeff_set_idx
   5 starting_step_size       10 stdev_cutoff_value    15 pfn_coefficient_filename

on the command line, or one per line in a grid file (--grid FILE) where
blanks around "=" and "," are allowed and lines starting with "#" are
comments:

    # final step size against rule, default linear function
    final_step_size = 0.5, 1, 2, 3, 4
    adaptive_opt    = 2, 3, 4
    n_repeats       = 2000

A setting on the command line replaces the grid file's setting of the same
name. Positions named nowhere keep vantrel's defaults (n_repeats 30000, seed
7777777, coefficient file test_pfn_coeffs_pfn1.txt and so on). The sweep
runs the Cartesian product of all lists, position 1 varying slowest: the
grid order.

Every invocation runs with display_opt 4. Its two rows (unlimited and cutoff
pass) go to a row file in the work folder, and once every point has its two
rows they are written to RESULTS_FILE in grid order (a new RESULTS_FILE
starts with the header line; an existing one gets the rows appended), so a
sweep gives the same file however it was spread. With save_separately_flag 1
the point's rows go to RESULTS_FILE.stdev_unlimited.txt and
RESULTS_FILE.stdev_is_finite.txt instead, one row each.

Every sweep also appends a line per point, in grid order, to the point
table RESULTS_FILE.points.tsv (made with its header line when new): the
point's 15 settings as given, its status (ok, or gave_up), its overruns
(the runs that reached vantrel's limit of 384 trials and were run again
with a fresh seed; 11 for a point that gave up), its distinct runs (fewer
than n_repeats when vantrel warned that the seed chain fell into a cycle;
NA for a point that gave up) and vantrel's warning lines. A point whose
eleventh overrun made vantrel give up is a result, not a failure: it has
no rows, the other points' rows are written as usual, a line at the end
names it, and --resume does not run it again. vantrel-results csv joins
the point table to the rows.

The coefficient file name reaches vantrel, and so the rows, as it was
given. A relative name in a grid file is taken from the grid file's folder,
one on the command line from the current folder; each invocation runs in a
folder of its own (so the seed files do not collide) where the same name
leads to the same file.

Before anything runs every grid point is checked: names, lists and numbers
by this script, the rest by vantrel itself with a one-run trial in a scratch
folder (one for all the points that differ only in n_repeats,
stdev_cutoff_value and seed, which this script checks in full, unless
vantrel refuses it; then each of them has its own). An existing
RESULTS_FILE must be a results table (the header and rows only; the
early-exit lines that earlier versions of vantrel put into a table for each
overrun, a blank line and " EARLY EXIT: ...", are skipped with a warning,
and so is a row that an interrupted write cut short and a later write
ended, with the warning vantrel-results gives for it), and an existing
point table a point table. A bad grid or file is reported
in full, nothing is written, and the exit status is 2. stdev_cutoff_value
above 999.99 is refused: vantrel then skips the cutoff pass and the point
would give one row instead of two.
So is a grid of more than 1000000 points, in one line: sweep it in parts;
a results file or point table that is not a regular file; and a results
file that holds rows of the settings of a grid point already, unless
--append asks to add them again. Every sweep ends with a summary on
standard output: the points with rows, with a seed cycle (and their
distinct and effective runs), with overruns, and that gave up.

The work folder (default RESULTS_FILE.sweep) holds the grid's points, the
task script, the row files and the logs. It is removed after a local sweep
in which every point succeeded and kept otherwise: after a failed point or
Ctrl-C (exit status 130), run the same command again with --resume, which
runs only the points whose two rows the work folder lacks and writes the
rows this sweep has not written yet (rows in RESULTS_FILE from before the
sweep count for nothing). The work folder is private (mode 0700) and locked
while a sweep or a collect works in it; one that another user owns, that
others may write to or that holds symlinks is refused, and so is, never
removed, a folder in its place that no sweep made.

On this machine alone the sweep's own workers run the points, sharing
them out one at a time.

Several machines: --sshlogin LOGIN (repeatable; ":" is this machine) hands
the points to GNU parallel's ssh login list, e.g.

    vantrel-sweep --vantrel /shared/bin/vantrel --sshlogin : \\
        --sshlogin 8/user@node1 --sshlogin 8/user@node2 \\
        --grid grid.txt /shared/sweeps/results.txt

where "8/" runs 8 jobs at once on that machine (--jobs sets the number for
machines without one). --slurm submits the points as one Slurm job array
of --tasks tasks and a dependent job that collects the rows (--wait waits
for it); --status FOLDER tells how far it is, and --collect FOLDER collects
by hand. Every machine must see vantrel, the coefficient files and the work
folder under the same absolute paths (a shared file system).

--check-seeds runs every point once more with display_opt 2 and warns when
two points that differ only in their seed share runs.

--exact answers the grid with no simulation: vantrel-exact computes each
point's figures from the staircase's Markov chain (on every core, seconds
for hundreds of points) and standard output gets one tab-separated table
(comma-separated with --csv, its cells as vantrel-results csv writes
them: NA, Inf, -Inf, and a "'" before a file name that a spreadsheet would
take for a formula), a header line and one row per point in grid
order: the settings that matter (n_initial_changepoints ... coeff_set_idx,
pfn_coefficient_filename), vantrel-exact's figures (mean, sd, stderr,
rms_stdev, first_index_*, length_*, end_index_*, p_overrun, p_give_up), then
target_percent and target_level (from vantrel-target), exact_bias =
mean - target_level, exact_rmse = sqrt(exact_bias^2 + sd^2) and
exact_sweat = sd^2 * end_index_mean. No RESULTS_FILE is given; a point
vantrel-exact cannot answer gets NA (CSV) or nan figures, a line on standard
error, and exit status 1. vantrel-exact and vantrel-target are looked for
beside --vantrel's program, then as vantrel-results looks for them;
--vantrel-exact names the first.

--search runs a design search of vantrel-search in chunks: the arguments
after "--" are the search's as vantrel-search takes them for the whole
search, from the current folder, e.g.

    vantrel-sweep --search --chunks 16 --sshlogin user@node1 \\
        --sshlogin user@node2 /shared/designs/ranked.tsv -- robust.txt \\
        --observer logistic:alpha=27..47/5,beta=-0.2,lapse=0.02 \\
        --budget mean-trials=60 --start 36 --alternatives 2

Each of the --chunks N chunks (default: 4 per job slot; needed with
--slurm) is one vantrel-search --chunk K/N, run as the points are (here,
over the ssh logins or on Slurm; one chunk at a time on a machine unless
its login says "N/", as a chunk uses every core), and once every chunk has
its table vantrel-search --merge writes TABLE, which must not exist yet:
the ranked table of the one-process search, byte for byte (tab-separated
unless the search's arguments hold --csv; --top K keeps the first K). The
first design alone is answered before anything runs, which checks the
search and its whole space. A chunk that failed is named with its log and
no TABLE is written; --resume runs only the chunks without a table, and
--status and --collect work on the search's work folder. --vantrel-search
names the program (default: beside --vantrel's, else as vantrel-results
looks for its programs).

Exit status: 0 when every point has its two rows in the results or gave
up (for --search: the ranked table is written), 1 when a point or a chunk
failed (the report names it and its log), a results
file could not be written or the sweep ran out of memory, 2 for a bad grid,
bad options, a missing program or a work folder that cannot be used, 130
after Ctrl-C, 141 when the reader of standard output went away.
"""

import argparse
import os
import sys
from vantrel_tools.reader import VERSION

from .collect import collect
from .common import (
    EXIT_INTERRUPTED,
    MAX_SLURM_TASKS,
    MissingProgram,
    PROGRAM,
    Refused,
    UsageError,
    quiet_stdout,
    say,
)
from .exact import sweep_exact
from .search import CHUNKS_PER_SLOT, run_search_sweep, split_search_arguments
from .status import status
from .sweep import sweep


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=__doc__.split("\n\n", 2)[2],
        usage="%(prog)s [options] RESULTS_FILE [NAME=V1,V2,... ...]\n"
        "       %(prog)s --search [options] TABLE -- SPACE_FILE [vantrel-search's options]\n"
        "       %(prog)s --collect FOLDER | --status FOLDER",
    )
    parser.add_argument("results", metavar="RESULTS_FILE", nargs="?")
    parser.add_argument("settings", nargs="*", metavar="NAME=VALUES")
    parser.add_argument("--version", action="version", version="%s %s" % (PROGRAM, VERSION))
    parser.add_argument("--grid", metavar="FILE", help="grid file")
    parser.add_argument(
        "-j", "--jobs", type=int, metavar="N", help="invocations at once (default: one per core)"
    )
    parser.add_argument(
        "--vantrel",
        metavar="PATH",
        help="the vantrel program (default: the one beside "
        "an installed vantrel-sweep, else vantrel on "
        "PATH)",
    )
    parser.add_argument(
        "--workdir", metavar="DIR", help="work folder (default: RESULTS_FILE.sweep)"
    )
    parser.add_argument(
        "--keep-workdir", action="store_true", help="keep the work folder after success"
    )
    parser.add_argument(
        "--resume",
        action="store_true",
        help="run only the points whose rows the work "
        "folder lacks, then write the rows not yet "
        "written",
    )
    parser.add_argument(
        "--append",
        action="store_true",
        help="add rows to a results file that holds rows of the same settings already",
    )
    parser.add_argument(
        "--no-bar",
        action="store_true",
        help="no progress display (there is none unless standard error is a terminal)",
    )
    parser.add_argument(
        "--dry-run", action="store_true", help="check the grid and print the commands only"
    )
    parser.add_argument(
        "--check-seeds",
        action="store_true",
        help="after the sweep, warn about points that differ only in their seed and share runs",
    )
    parser.add_argument(
        "--exact",
        action="store_true",
        help="answer the grid with vantrel-exact, no "
        "simulation; the table goes to standard output",
    )
    parser.add_argument("--csv", action="store_true", help="with --exact: a comma-separated table")
    parser.add_argument(
        "--vantrel-exact", metavar="PATH", help="with --exact: the vantrel-exact program"
    )
    parser.add_argument(
        "--search",
        action="store_true",
        help="run the design search given after -- in chunks, merged into the ranked table "
        "TABLE (in RESULTS_FILE's place)",
    )
    parser.add_argument(
        "--chunks",
        type=int,
        metavar="N",
        help="with --search: the chunks to split the space into (default: %d per job slot)"
        % CHUNKS_PER_SLOT,
    )
    parser.add_argument(
        "--vantrel-search", metavar="PATH", help="with --search: the vantrel-search program"
    )
    machines = parser.add_argument_group("other machines")
    machines.add_argument(
        "--sshlogin",
        action="append",
        default=[],
        metavar="LOGIN",
        help="GNU parallel ssh login; repeatable, ':' is this machine",
    )
    machines.add_argument(
        "--slurm", action="store_true", help="submit the points as a Slurm job array"
    )
    machines.add_argument(
        "--tasks",
        type=int,
        metavar="N",
        help="array tasks (default: one per point, at most %d)" % MAX_SLURM_TASKS,
    )
    machines.add_argument("--partition", metavar="NAME", help="Slurm partition")
    machines.add_argument("--time", metavar="LIMIT", help="Slurm time limit of each task")
    machines.add_argument(
        "--sbatch-arg",
        action="append",
        default=[],
        metavar="ARG",
        help="passed on to sbatch; repeatable",
    )
    machines.add_argument("--wait", action="store_true", help="wait for the Slurm jobs and report")
    machines.add_argument(
        "--collect",
        metavar="FOLDER",
        help="write the rows of a sweep's work folder to its results file",
    )
    # The Slurm collect job's: --collect waits for the work folder's lock.
    machines.add_argument("--wait-for-lock", action="store_true", help=argparse.SUPPRESS)
    machines.add_argument(
        "--status", metavar="FOLDER", help="tell how far a sweep's work folder is"
    )
    argv, search_arguments = split_search_arguments(argv)
    options = parser.parse_intermixed_args(argv)
    options.search_arguments = search_arguments
    if not options.search:
        used = [
            name
            for name, value in (
                ("--chunks", options.chunks),
                ("--vantrel-search", options.vantrel_search),
            )
            if value is not None
        ]
        if used:
            raise UsageError(["%s only go with --search" % ", ".join(used)])
    return options


# The exit status of a program killed by SIGPIPE, as a shell shows it.
EXIT_BROKEN_PIPE = 128 + 13
OUT_OF_MEMORY = (
    "error: out of memory: the sweep could not get memory under its limit (ulimit -v); run the "
    "same command again with more, adding --resume if it left its work folder"
)


def main(argv):
    try:
        options = parse_arguments(argv)
        if options.search:
            return run_search_sweep(options)
        if options.exact:
            return sweep_exact(options)
        if options.collect:
            return collect(os.path.abspath(options.collect), wait=options.wait_for_lock)
        if options.status:
            return status(os.path.abspath(options.status))
        return sweep(options)
    except UsageError as error:
        for line in error.errors:
            say("error: %s" % line)
        say("nothing was run or written")
        return 2
    except Refused as error:
        say("error: %s" % error)
        return 2
    except MissingProgram as error:
        print(error, file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        say("interrupted")
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader of the output went away (--dry-run | head), as if the
        # sweep were killed by SIGPIPE.
        quiet_stdout()
        return EXIT_BROKEN_PIPE
    except MemoryError:
        say(OUT_OF_MEMORY)
        return 1
