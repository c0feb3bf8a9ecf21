"""The exact columns of rows: their settings' figures from vantrel-exact,
computed once per setting (and kept in the cache beside the table), and
the rows' statistics against them."""

import math
import sys
import tempfile

from .exact_cache import append_exact_cache, key_text, program_digest, read_exact_cache
from .exact_program import exact_arguments, parse_exact_output
from .programs import ExactError, find_vantrel_exact, write_coefficients
from .rows import describe_row, is_unlimited_pass
from .running import Run, available_processors, map_processes, run_alone

# Columns that add_exact_columns computes for every unlimited-pass row.
EXACT_COLUMNS = (
    "exact_mean",
    "exact_sd",
    "exact_bias",
    "exact_rmse",
    "exact_sweat",
    "p_overrun",
    "z_mean",
    "z_sd",
    "exact_rmse_sweat",
)


class ExactFinder:
    """The exact figures of settings through vantrel-exact, computed once
    per distinct setting and, for many, on every core at once.

    For a row the function is given as the row's own coefficients, as
    TargetFinder does.
    """

    def __init__(self, program=None, jobs=None):
        self.program = find_vantrel_exact(program)
        self.jobs = jobs or available_processors()
        self.known = {}
        self.digest = None

    @staticmethod
    def row_key(row):
        return (
            row["initial_changepoints"],
            row["final_changepoints"],
            row["out_of_possible_N_runs"],
            row["starting_level"],
            row["starting_step_size"],
            row["final_step_size"],
            row["expt_opt"],
            row["adaptive_opt"],
            row["pfn_opt"],
            tuple(row["pfn_coefficients"]),
        )

    def run(self, arguments, cwd=None):
        """The figures for vantrel-exact's arguments, or (None, message)."""
        return run_alone(self.run_steps(arguments, cwd))

    def run_steps(self, arguments, cwd=None):
        """run() as a generator of map_processes."""
        try:
            completed = yield Run(
                [self.program, "--tsv"] + list(arguments), cwd=cwd, capture_output=True
            )
        except OSError as error:
            raise ExactError("%s: %s" % (self.program, error.strerror)) from None
        if completed.returncode != 0:
            message = completed.stderr.strip().splitlines()
            return None, message[-1] if message else "vantrel-exact failed"
        return parse_exact_output(completed.stdout), None

    def _run_row_key(self, key):
        with tempfile.TemporaryDirectory(prefix="vantrel-exact-") as folder:
            coeffs = write_coefficients(folder, list(key[9]))
            return (yield from self.run_steps(exact_arguments(*key[:9], 1, coeffs)))

    def figures_of_rows(self, rows, cache=None):
        """{row_key: (figures or None, message)} for the rows, each distinct
        setting computed once: taken from the cache file `cache` (see
        exact_cache_of) where it holds them for this program, and added to
        it."""
        keys = list(dict.fromkeys(self.row_key(row) for row in rows))
        cached = {}
        if cache:
            if self.digest is None:
                try:
                    self.digest = program_digest(self.program)
                except OSError as error:
                    raise ExactError("%s: %s" % (self.program, error.strerror)) from None
            cached = read_exact_cache(cache, self.digest)
            for key in keys:
                if cached is not None and key not in self.known and key_text(key) in cached:
                    self.known[key] = cached[key_text(key)]
        todo = [key for key in keys if key not in self.known]
        for key, outcome in zip(todo, map_processes(self._run_row_key, todo, self.jobs)):
            self.known[key] = outcome
        if cache and cached is not None:
            append_exact_cache(
                cache,
                self.digest,
                {key: self.known[key] for key in keys if key_text(key) not in cached},
            )
        return self.known


def exact_derived(figures, target_level):
    """(exact_bias, exact_rmse, exact_sweat) of vantrel-exact's figures
    against the target level."""
    bias = figures["mean"] - target_level
    return (
        bias,
        math.sqrt(bias * bias + figures["sd"] ** 2),
        figures["sd"] ** 2 * figures["end_index_mean"],
    )


def z_scores(mean, stderr, stdev, n_runs, exact_mean, exact_sd):
    """(z_mean, z_sd): the row's mean against the exact mean in units of
    its standard error, its stdev against the exact sd in units of the
    sd's standard error, exact_sd / sqrt(2 N)."""
    z_mean = (mean - exact_mean) / stderr if stderr > 0 else math.nan
    sd_error = exact_sd / math.sqrt(2 * n_runs) if n_runs > 0 else math.nan
    z_sd = (stdev - exact_sd) / sd_error if sd_error > 0 else math.nan
    return z_mean, z_sd


def add_exact_columns(rows, finder=None, cache=None):
    """Add EXACT_COLUMNS to every row (in place) and return rows; run
    add_derived_columns first (exact_bias is against target_level).

      exact_mean, exact_sd  the run estimate's mean and sd across runs,
                            exact (vantrel-exact)
      exact_bias            exact_mean - target_level
      exact_rmse            sqrt(exact_bias^2 + exact_sd^2)
      exact_sweat           exact_sd^2 * the exact mean run length
      p_overrun             the chance that one attempt reaches the trial
                            limit (such runs are retried, never reported)
      z_mean                (mean - exact_mean) / stderr
      z_sd                  (stdev - exact_sd) / (exact_sd / sqrt(2 N_runs))
      exact_rmse_sweat      exact_rmse^2 * the exact mean run length

    Cutoff-pass rows get nan in every one: the chain does not answer for
    them. A setting vantrel-exact refuses gets nan too, with a warning.
    finder is an ExactFinder (a new one when None); raises ExactError when
    vantrel-exact cannot be found or run. With cache, a file name (see
    exact_cache_of), the figures are kept there and taken from there.
    """
    unlimited = [row for row in rows if is_unlimited_pass(row)]
    if finder is None and unlimited:
        finder = ExactFinder()
    known = finder.figures_of_rows(unlimited, cache) if unlimited else {}
    warned = set()
    for row in rows:
        for name in EXACT_COLUMNS:
            row[name] = math.nan
        if not is_unlimited_pass(row):
            continue
        key = ExactFinder.row_key(row)
        figures, message = known[key]
        if figures is None:
            if key not in warned:
                warned.add(key)
                print(
                    "vantrel_results: warning: no exact figures for %s: %s"
                    % (describe_row(row), message),
                    file=sys.stderr,
                )
            continue
        row["exact_mean"] = figures["mean"]
        row["exact_sd"] = figures["sd"]
        row["exact_bias"], row["exact_rmse"], row["exact_sweat"] = exact_derived(
            figures, row.get("target_level", math.nan)
        )
        row["p_overrun"] = figures["p_overrun"]
        row["exact_rmse_sweat"] = row["exact_rmse"] ** 2 * figures["end_index_mean"]
        row["z_mean"], row["z_sd"] = z_scores(
            row["mean"], row["stderr"], row["stdev"], row["N_runs"], figures["mean"], figures["sd"]
        )
    return rows
