"""The derived columns of rows: the target the rule tracks (vantrel-target),
bias, rmse, sweat and the percent correct at the mean (vantrel)."""

import math
import os
import re
import sys
import tempfile

from .facts import CORRECT_IN_A_ROW
from .programs import TargetError, find_companion, find_vantrel_target, write_coefficients
from .running import Run, available_processors, map_processes, run_alone

# Columns that add_derived_columns computes for every row.
DERIVED_COLUMNS = (
    "target_percent",
    "target_level",
    "bias",
    "rmse",
    "mean_trials",
    "sweat",
    "rmse_sweat",
    "percent_at_mean",
)


class TargetFinder:
    """The tracked percent correct and target level of rows, through
    vantrel-target, computed once per distinct experiment type, rule,
    function, coefficient set and starting level.

    The function is given to vantrel-target as the row's own coefficients
    (fields 35 onward, as printed with 8 decimals), so the table alone
    decides the target, wherever its coefficient files are now.
    """

    def __init__(self, program=None):
        self.program = find_vantrel_target(program)
        self.known = {}

    def target(self, row):
        """(target_percent, target_level); the level is nan for a function
        that never reaches the percentage, with a warning on standard
        error."""
        key = (
            row["expt_opt"],
            row["adaptive_opt"],
            row["pfn_opt"],
            tuple(row["pfn_coefficients"]),
            row["starting_level"],
        )
        if key not in self.known:
            self.known[key] = self._run(*key)
        return self.known[key]

    def _run(self, expt_opt, adaptive_opt, pfn_opt, coefficients, starting_level):
        with tempfile.TemporaryDirectory(prefix="vantrel-target-") as folder:
            coeffs = write_coefficients(folder, coefficients)
            completed = run_alone(
                self._call(expt_opt, adaptive_opt, pfn_opt, 1, coeffs, starting_level, None)
            )
        return self._outcome(
            completed,
            expt_opt,
            adaptive_opt,
            pfn_opt,
            "coefficients " + " ".join(repr(value) for value in coefficients),
        )

    def target_of_file(
        self, expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, filename, starting_level, cwd=None
    ):
        """(target_percent, target_level) of set coeff_set_idx of a
        coefficient file (relative names from cwd), once per distinct
        setting; the level is nan, with a warning, where there is none."""
        return run_alone(
            self.target_of_file_steps(
                expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, filename, starting_level, cwd
            )
        )

    def target_of_file_steps(
        self, expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, filename, starting_level, cwd=None
    ):
        """target_of_file() as a generator of map_processes."""
        key = (
            "file",
            expt_opt,
            adaptive_opt,
            pfn_opt,
            coeff_set_idx,
            os.path.join(cwd or os.getcwd(), filename),
            starting_level,
        )
        if key not in self.known:
            completed = yield from self._call(
                expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, filename, starting_level, cwd
            )
            self.known[key] = self._outcome(
                completed,
                expt_opt,
                adaptive_opt,
                pfn_opt,
                "set %d of %s" % (coeff_set_idx, filename),
            )
        return self.known[key]

    def _call(self, expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, coeffs, starting_level, cwd):
        """vantrel-target's CompletedProcess, as a generator of
        map_processes."""
        try:
            return (
                yield Run(
                    [
                        self.program,
                        "--expt_opt",
                        str(expt_opt),
                        str(adaptive_opt),
                        str(pfn_opt),
                        str(coeff_set_idx),
                        coeffs,
                        repr(starting_level),
                    ],
                    capture_output=True,
                    cwd=cwd,
                )
            )
        except OSError as error:
            raise TargetError("%s: %s" % (self.program, error.strerror)) from None

    def _outcome(self, completed, expt_opt, adaptive_opt, pfn_opt, function):
        if completed.returncode == 0:
            try:
                percent, level = completed.stdout.split("\t")
                return float(percent), float(level)
            except ValueError:
                raise TargetError(
                    "vantrel-target printed %r, not its line" % completed.stdout[:200]
                ) from None
        # The rule still tracks its percentage where the function never
        # gets there: 0.5^(1/n), n the correct answers in a row it needs.
        in_a_row = CORRECT_IN_A_ROW.get(adaptive_opt)
        percent = 100.0 * 0.5 ** (1.0 / in_a_row) if in_a_row else math.nan
        message = completed.stderr.strip().splitlines()
        print(
            "vantrel_results: warning: no target for expt_opt %d, "
            "adaptive_opt %d, pfn_opt %d, %s: %s"
            % (
                expt_opt,
                adaptive_opt,
                pfn_opt,
                function,
                message[-1] if message else "vantrel-target failed",
            ),
            file=sys.stderr,
        )
        return percent, math.nan


# The line of a trial in vantrel's trace (display_opt 1): its change_idx,
# cutpoint (the function's percent correct at the trial's level, "%6.2f"),
# comparison, temp, step size and direction end it.
TRACE_TRIAL = re.compile(r"^ *(\d+) .* (-?\d+) +(\S+) (?:  >|<  | = ) +\S+ +\S+ +-?\d+$")


class PercentFinder:
    """The percent correct of rows' functions at their mean estimate, as
    vantrel computes it: the cutpoint of the first trial of one run that
    starts at that level (two decimals, as the trace prints it), once per
    distinct experiment type, function, coefficients and level."""

    def __init__(self, program=None, jobs=None):
        self.program = find_companion("vantrel", program, TargetError)
        self.jobs = jobs or available_processors()
        self.known = {}

    @staticmethod
    def row_key(row):
        return (row["expt_opt"], row["pfn_opt"], tuple(row["pfn_coefficients"]), row["mean"])

    def percents_of_rows(self, rows):
        """{row_key: percent} for the rows (nan where the mean is not a
        number or vantrel does not run the function there, with a
        warning)."""
        todo = [
            key
            for key in dict.fromkeys(
                self.row_key(row) for row in rows if math.isfinite(row["mean"])
            )
            if key not in self.known
        ]
        for key, percent in zip(todo, map_processes(self._run, todo, self.jobs)):
            self.known[key] = percent
        return self.known

    def _run(self, key):
        expt_opt, pfn_opt, coefficients, level = key
        with tempfile.TemporaryDirectory(prefix="vantrel-percent-") as folder:
            coeffs = write_coefficients(folder, list(coefficients))
            arguments = [
                "20",
                "12",
                "1",
                repr(level),
                "4",
                "2",
                str(expt_opt),
                "2",
                str(pfn_opt),
                "6",
                "0",
                "1",
                "1",
                "1",
                coeffs,
            ]
            try:
                completed = yield Run([self.program] + arguments, cwd=folder, capture_output=True)
            except OSError as error:
                raise TargetError("%s: %s" % (self.program, error.strerror)) from None
        lines = completed.stdout.splitlines()
        for number, line in enumerate(lines[:-1]):
            if line.startswith("trial   X correct"):
                found = TRACE_TRIAL.match(lines[number + 1])
                if found and found.group(1) == "0":
                    return float(found.group(3))
                break
        message = completed.stderr.strip().splitlines()
        print(
            "vantrel_results: warning: no percent correct at level %r for expt_opt "
            "%d, pfn_opt %d, coefficients %s: %s"
            % (
                level,
                expt_opt,
                pfn_opt,
                " ".join(repr(v) for v in coefficients),
                message[-1] if message else "vantrel printed no trial",
            ),
            file=sys.stderr,
        )
        return math.nan


def add_derived_columns(rows, finder=None, percents=None):
    """Add DERIVED_COLUMNS to every row (in place) and return rows.

      target_percent  percent correct the rule tracks: p^n = 1/2 for n correct
                      answers in a row (70.71, 79.37, 84.09 for n = 2, 3, 4)
      target_level    level nearest starting_level where the function gives it
      bias            mean - target_level
      rmse            sqrt(bias^2 + stdev^2)
      mean_trials     mean run length in trials (mean_end, field 18)
      sweat           stdev^2 * mean_trials: the precision bought per trial,
                      lower is better
      rmse_sweat      rmse^2 * mean_trials: the same with the bias counted

      percent_at_mean the function's percent correct at the mean estimate (as
                      vantrel's trace prints it, with two decimals; only
                      with a PercentFinder)

    finder is a TargetFinder (a new one, which looks for vantrel-target as
    find_vantrel_target does, when None); percents a PercentFinder, or None
    to leave percent_at_mean out. Raises TargetError when vantrel-target or
    vantrel cannot be found or run.
    """
    if finder is None and rows:
        finder = TargetFinder()
    at_mean = percents.percents_of_rows(rows) if percents and rows else {}
    for row in rows:
        if percents:
            row["percent_at_mean"] = at_mean.get(PercentFinder.row_key(row), math.nan)
        percent, level = finder.target(row)
        bias = row["mean"] - level
        row["target_percent"] = percent
        row["target_level"] = level
        row["bias"] = bias
        row["rmse"] = math.sqrt(bias * bias + row["stdev"] * row["stdev"])
        row["mean_trials"] = row["mean_end"]
        row["sweat"] = row["stdev"] * row["stdev"] * row["mean_end"]
        row["rmse_sweat"] = row["rmse"] * row["rmse"] * row["mean_end"]
    return rows
