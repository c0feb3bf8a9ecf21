"""Derived columns and the CSV export, against rows written by vantrel."""

import collections
import contextlib
import csv
import io
import itertools
import math
import os
import resource
import subprocess
import sys
import tempfile
import unittest

import support
from vantrel_tools.reader import (
    DERIVED_COLUMNS,
    EXACT_COLUMNS,
    TargetFinder,
    add_derived_columns,
    read_results,
)

# Percent correct 50 at every level: no rule's target is ever reached.
FLAT_COEFFS = "1 2\n0 50\n"
PIECEWISE = os.path.join(support.REPO_DIR, "examples", "test_pfn_coeffs_pfn5.txt")


def long_form(n_final, final_step, adaptive_opt, pfn_opt, coeffs, results, save_separately="0"):
    return [
        "20",
        str(n_final),
        "40",
        "36",
        "4",
        str(final_step),
        "2",
        str(adaptive_opt),
        str(pfn_opt),
        "6",
        save_separately,
        "4",
        "7777777",
        "1",
        coeffs,
        results,
    ]


def number(text):
    """A number as written: "NA" (CSV) and "-nan" (results file) as the
    same string, so that they compare equal."""
    return "nan" if text in ("NA", "-nan", "nan") else float(text)


def raw_rows(path):
    """The tab-separated fields of every row of a results file, as text."""
    return [
        line.split("\t") for line in support.read_lines(path) if line and not line.startswith("#")
    ]


class DerivedAndCsvTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-csv-")
        self.dir = self.scratch.name
        support.write(os.path.join(self.dir, "c.txt"), support.LINEAR_COEFFS)
        support.write(os.path.join(self.dir, "flat.txt"), FLAT_COEFFS)
        for arguments in (
            long_form(12, 2, 2, 1, "c.txt", "r.txt"),
            long_form(12, 1, 3, 1, "c.txt", "r.txt"),
            long_form(12, 2, 3, 5, PIECEWISE, "r.txt"),
            long_form(12, 2, 2, 1, "flat.txt", "r.txt"),
            # One main changepoint: stdev and its kin are not a number.
            long_form(1, 2, 2, 1, "c.txt", "r.txt"),
            long_form(12, 2, 4, 1, "c.txt", "s", save_separately="1"),
        ):
            support.run_vantrel(arguments, self.dir)

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_derived_columns(self):
        rows = read_results(self.path("r.txt"))
        warnings = io.StringIO()
        with contextlib.redirect_stderr(warnings):
            add_derived_columns(rows, TargetFinder(support.VANTREL_TARGET))
        # By hand: 165 - 2.5 X reaches 70.7107 at 94.2893 / 2.5 and 79.3701
        # at 85.6299 / 2.5; the piecewise example's segment 120 - 1.25 X
        # reaches 79.3701 at 40.6299 / 1.25.
        targets = [
            (70.710678, 37.715729),
            (79.370053, 34.251979),
            (79.370053, 32.503958),
            (70.710678, math.nan),
            (70.710678, 37.715729),
        ]
        self.assertEqual(10, len(rows))
        for number, row in enumerate(rows):
            percent, level = targets[number // 2]
            self.assertAlmostEqual(percent, row["target_percent"], places=6)
            self.assertIs(row["mean_end"], row["mean_trials"])
            if math.isnan(level):
                self.assertTrue(math.isnan(row["target_level"]))
                self.assertTrue(math.isnan(row["bias"]))
                continue
            self.assertAlmostEqual(level, row["target_level"], places=6)
            if number >= 8:  # no run accepted: every statistic is nan
                for name in ("bias", "rmse", "sweat"):
                    self.assertTrue(math.isnan(row[name]), name)
                continue
            stdev = row["stdev"]
            self.assertAlmostEqual(row["mean"] - level, row["bias"], places=6)
            self.assertAlmostEqual(math.hypot(row["bias"], stdev), row["rmse"])
            self.assertAlmostEqual(stdev * stdev * row["mean_end"], row["sweat"])
        # One warning for the function that never gets there, not one per row.
        self.assertEqual(1, warnings.getvalue().count("\n"), warnings.getvalue())
        self.assertIn("never reaches 70.7107 percent correct", warnings.getvalue())

    def test_csv_reads_back_with_every_value_of_the_results_files(self):
        completed = support.run_tool(
            support.RESULTS,
            [
                "csv",
                "--vantrel",
                support.VANTREL,
                "--vantrel-target",
                support.VANTREL_TARGET,
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "r.txt",
                "s",
            ],
            self.dir,
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        table = list(csv.reader(io.StringIO(completed.stdout)))
        header, body = table[0], table[1:]
        self.assertEqual(
            [
                "stdev_cutoff",
                "N_runs",
                "out_of_possible_N_runs",
                "percentage_of_runs",
                "starting_level",
                "starting_step_size",
                "final_step_size",
                "mean",
                "stderr",
                "stdev",
                "global_min",
                "global_max",
                "rms_stdev",
                "initial_changepoints",
                "final_changepoints",
                "mean_start",
                "stdev_start",
                "mean_end",
                "stdev_end",
                "mean_length",
                "stdev_length",
                "min_array_end",
                "max_array_end",
                "seed_at_start",
                "seed_at_end",
                "expt_opt",
                "adaptive_opt",
                "pfn_opt",
                "expt_name",
                "adaptive_name",
                "pfn_name",
                "pfn_coefficient_filename",
                "coeff_set_idx",
                "pfn_coefficient_count",
            ]
            + ["coeff_%d" % i for i in range(1, 13)]
            + list(DERIVED_COLUMNS)
            + list(EXACT_COLUMNS)
            + ["source"],
            header,
        )
        expected = (
            [(fields, "r.txt") for fields in raw_rows(self.path("r.txt"))]
            + [
                (fields, "s.stdev_unlimited.txt")
                for fields in raw_rows(self.path("s.stdev_unlimited.txt"))
            ]
            + [
                (fields, "s.stdev_is_finite.txt")
                for fields in raw_rows(self.path("s.stdev_is_finite.txt"))
            ]
        )
        self.assertEqual(len(expected), len(body))
        for (fields, source), line in zip(expected, body):
            self.assertEqual(len(header), len(line))
            count = int(fields[33])
            written = line[: 34 + count]
            for name, have, want in zip(header, written, fields):
                # A pass with no run keeps the extremes' starting values.
                if (
                    want.endswith("nan")
                    or fields[1] == "0"
                    and name in ("global_min", "global_max", "min_array_end", "max_array_end")
                ):
                    self.assertEqual("NA", have, name)
                elif name in ("expt_name", "adaptive_name", "pfn_name", "pfn_coefficient_filename"):
                    self.assertEqual(want, have, name)
                else:
                    self.assertEqual(float(want), float(have), name)
            self.assertEqual([""] * (12 - count), line[34 + count : 46])
            self.assertEqual(source, line[-1])
            derived = dict(zip(DERIVED_COLUMNS, line[46:52]))
            if fields[31] == "flat.txt":
                self.assertEqual("NA", derived["target_level"])
            elif fields[7].endswith("nan"):
                self.assertEqual(("NA", "NA"), (derived["bias"], derived["sweat"]))
                self.assertEqual("NA", derived["mean_trials"])
            else:
                self.assertAlmostEqual(
                    float(fields[7]) - float(derived["target_level"]), float(derived["bias"])
                )
            self.assertEqual(number(fields[17]), number(derived["mean_trials"]))
            # By hand: rmse^2 times the mean run length; the percent correct
            # of 165 - 2.5 X at the mean, and of the flat function's 50, to
            # the two decimals of vantrel's trace.
            cells = dict(zip(header, line))
            if fields[7].endswith("nan"):
                self.assertEqual(["NA", "NA"], [cells["rmse_sweat"], cells["percent_at_mean"]])
                continue
            if cells["target_level"] != "NA":
                bias = float(fields[7]) - float(cells["target_level"])
                self.assertAlmostEqual(
                    (bias**2 + float(fields[9]) ** 2) * float(fields[17]),
                    float(cells["rmse_sweat"]),
                )
            if fields[31] in ("c.txt", "flat.txt"):
                at_mean = 165 - 2.5 * float(fields[7]) if fields[31] == "c.txt" else 50
                self.assertEqual("%.2f" % at_mean, "%.2f" % float(cells["percent_at_mean"]))

    def test_missing_file_and_missing_vantrel_target(self):
        support.write(self.path("r.txt.points.tsv"), "n_repeats\n")
        support.write(self.path("chatty"), "#!/bin/sh\necho hello\n")
        os.chmod(self.path("chatty"), 0o755)
        cases = [
            # A program that does not print vantrel-target's line.
            (
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    self.path("chatty"),
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "s",
                ],
                "vantrel-results: error: vantrel-target printed 'hello\\n', not its line\n",
            ),
            (
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "none.txt",
                ],
                "vantrel-results: error: no results file none.txt",
            ),
            (
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    self.path("nothing"),
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "s",
                ],
                "vantrel-results: error: no vantrel-target program at",
            ),
            # A coefficient file and a point table are not results tables.
            (
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "s",
                    "flat.txt",
                ],
                "vantrel-results: error: flat.txt is not a results table: line 1 "
                "is '1 2', not the header line\n",
            ),
            (
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "r.txt",
                ],
                "vantrel-results: error: r.txt.points.tsv is not a point table: "
                "line 1 is 'n_repeats'\n",
            ),
        ]
        for arguments, message in cases:
            completed = support.run_tool(support.RESULTS, arguments, self.dir)
            self.assertEqual(2, completed.returncode)
            self.assertEqual("", completed.stdout)
            self.assertTrue(completed.stderr.startswith(message), completed.stderr)
            self.assertEqual(1, completed.stderr.count("\n"), completed.stderr)


def limited(kilobytes):
    """A preexec_fn that caps the address space, as ulimit -v does."""

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (kilobytes * 1024, kilobytes * 1024))

    return cap


class HostileInputTest(unittest.TestCase):
    """What is not a results file, and too little memory, end in one line."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-csv-")
        self.dir = self.scratch.name
        support.write(os.path.join(self.dir, "c.txt"), support.LINEAR_COEFFS)
        support.run_vantrel(long_form(12, 2, 2, 1, "c.txt", "r.txt"), self.dir)

    def tearDown(self):
        self.scratch.cleanup()

    def run_tool(self, arguments, kilobytes=1 << 20, env=None):
        script = support.PLOT if arguments[0] in ("sweep", "hist") else support.RESULTS
        return subprocess.run(
            [sys.executable, "-B", script] + arguments,
            cwd=self.dir,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
            preexec_fn=limited(kilobytes),
            env=env,
        )

    def test_devices_fifos_folders_and_loops_are_refused_in_one_line(self):
        os.mkfifo(os.path.join(self.dir, "fifo"))
        os.mkdir(os.path.join(self.dir, "folder"))
        os.symlink("loop-b", os.path.join(self.dir, "loop-a"))
        os.symlink("loop-a", os.path.join(self.dir, "loop-b"))
        programs = ["--vantrel", support.VANTREL, "--vantrel-exact", support.VANTREL_EXACT]
        commands = [
            (
                "vantrel-results",
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                ],
            ),
            ("vantrel-results", ["check"] + programs),
            ("vantrel-plot", ["sweep", "-x", "final_step_size", "-o", "p.png"]),
            ("vantrel-plot", ["hist", "-o", "p.png"]),
        ]
        reasons = [
            ("/dev/zero", "not a regular file but a character device"),
            ("fifo", "not a regular file but a FIFO or pipe"),
            ("folder", "not a regular file but a directory"),
            ("loop-a", "Too many levels of symbolic links"),
        ]
        for (tool, command), (name, reason) in itertools.product(commands, reasons):
            if command[0] == "hist" and name == "fifo":
                continue  # hist reads a pipe (bash's <(...) is one)
            done = self.run_tool(command[:1] + [name] + command[1:])
            self.assertEqual(
                (2, "", "%s: error: %s: %s\n" % (tool, name, reason)),
                (done.returncode, done.stdout, done.stderr),
                (command, name),
            )
        self.assertFalse(os.path.exists(os.path.join(self.dir, "p.png")))

    @unittest.skipIf(support.SANITIZED, "the sanitizers' programs cannot start under ulimit -v")
    def test_too_little_memory_is_one_line_not_a_traceback(self):
        # Below about 18 MB the interpreter itself cannot start.
        commands = [
            [
                "csv",
                "--vantrel",
                support.VANTREL,
                "--vantrel-target",
                support.VANTREL_TARGET,
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "r.txt",
            ],
            [
                "check",
                "--vantrel",
                support.VANTREL,
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "r.txt",
            ],
            ["sweep", "r.txt", "-x", "final_step_size", "-o", "p.png"],
        ]
        for kilobytes, command in itertools.product((20000, 24000, 28000, 35000, 42000), commands):
            done = self.run_tool(command, kilobytes)
            self.assertNotIn("Traceback", done.stderr, (kilobytes, command))
            if done.returncode:
                self.assertEqual(2, done.returncode, (kilobytes, command))
                self.assertRegex(
                    done.stderr, r"^vantrel-(results|plot): error: [^\n]*\n\Z", (kilobytes, command)
                )

    def test_an_import_that_runs_out_of_memory_is_one_line(self):
        # Under a tight ulimit -v, Python's import system fails to list a
        # package's folder with ENOMEM rather than raise MemoryError: at the
        # start (csv, imported with the tool) or late (matplotlib).
        fake = os.path.join(self.dir, "fake")
        for name in ("csv", "matplotlib"):
            os.makedirs(os.path.join(fake, name))
            support.write(
                os.path.join(fake, name, "__init__.py"),
                "import errno\nraise OSError(errno.ENOMEM, 'Cannot allocate memory', "
                "'/usr/lib/python3/dist-packages/numpy')\n",
            )
        cases = [
            (
                ["csv", "r.txt"],
                "vantrel-results: error: out of memory while starting; "
                "raise the limit (ulimit -v)\n",
            ),
            (
                ["sweep", "r.txt", "-x", "final_step_size", "-o", "p.png"],
                "vantrel-plot: error: out of memory; raise the limit (ulimit -v) or give "
                "fewer rows\n",
            ),
        ]
        for arguments, message in cases:
            done = self.run_tool(arguments, env=dict(os.environ, PYTHONPATH=fake))
            self.assertEqual((2, "", message), (done.returncode, done.stdout, done.stderr))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "p.png")))


def csv_table(folder, *results):
    completed = support.run_tool(
        support.RESULTS,
        [
            "csv",
            "--vantrel",
            support.VANTREL,
            "--vantrel-target",
            support.VANTREL_TARGET,
            "--vantrel-exact",
            support.VANTREL_EXACT,
        ]
        + list(results),
        folder,
    )
    if completed.returncode != 0:
        raise AssertionError(completed.stderr)
    return list(csv.reader(io.StringIO(completed.stdout)))


class CellsTest(unittest.TestCase):
    def test_empty_pass_is_na_and_text_is_no_formula(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-csv-") as folder:
            support.write(os.path.join(folder, "=c.txt"), support.LINEAR_COEFFS)
            # No run's stdev is below 0.01: the cutoff pass accepts none.
            arguments = long_form(12, 2, 2, 1, "=c.txt", "@r.txt")
            arguments[9], arguments[12] = "0.01", "-5"
            support.run_vantrel(arguments, folder)
            header, unlimited, empty = csv_table(folder, "@r.txt")
        cells = dict(zip(header, empty))
        self.assertEqual(
            ("0", "-5", "'=c.txt", "'@r.txt"),
            (
                cells["N_runs"],
                cells["seed_at_start"],
                cells["pfn_coefficient_filename"],
                cells["source"],
            ),
        )
        for name in (
            "mean",
            "stdev",
            "global_min",
            "global_max",
            "mean_end",
            "min_array_end",
            "max_array_end",
            "bias",
            "sweat",
        ):
            self.assertEqual("NA", cells[name], name)
        # The unlimited pass has its runs, and its numbers stay numbers.
        cells = dict(zip(header, unlimited))
        self.assertEqual("-5", cells["seed_at_start"])
        self.assertLess(float(cells["global_min"]), float(cells["global_max"]))
        self.assertEqual("-2.5", cells["coeff_1"])


def counted_runs(n_runs, copy, original):
    """N^2 / sum(w^2) of n_runs runs where run `copy` onward repeat runs
    `original` onward, w the times each distinct run is counted: by
    listing which run each of the n_runs is."""
    counts = collections.Counter(
        run if run < copy else original + (run - copy) % (copy - original)
        for run in range(1, n_runs + 1)
    )
    return n_runs * n_runs / sum(count * count for count in counts.values())


class PointTableJoinTest(unittest.TestCase):
    def test_overruns_distinct_runs_and_points_that_gave_up(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-csv-") as folder:
            # Set 2 answers every trial correctly, so every run overruns.
            support.write(os.path.join(folder, "c.txt"), "2 2\n-2.5 165.0\n0 100\n")
            # Seed 31's runs fall into a cycle: 2808 of 2900 are distinct.
            completed = support.sweep(
                folder,
                [
                    "r.txt",
                    "n_repeats=2900",
                    "seed=31",
                    "coeff_set_idx=1,2",
                    "pfn_coefficient_filename=c.txt",
                ],
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            # A row from outside the sweep.
            support.run_vantrel(long_form(12, 2, 2, 1, "c.txt", "r.txt"), folder)
            table = csv_table(folder, "r.txt")
        header, body = table[0], table[1:]
        self.assertEqual(
            ["overruns", "distinct_runs", "gave_up", "stderr_distinct", "source"], header[-5:]
        )
        self.assertEqual(6, len(body))
        for line in body[:2]:
            self.assertEqual(["0", "2808", "0"], line[-5:-2])
        # Run 2809 repeats run 597: the unlimited pass's standard error
        # comes from the effective runs; which copies the cutoff pass kept
        # is not known.
        cells = dict(zip(header, body[0]))
        self.assertAlmostEqual(
            float(cells["stdev"]) / math.sqrt(counted_runs(2900, 2809, 597)),
            float(cells["stderr_distinct"]),
        )
        self.assertLess(int(dict(zip(header, body[1]))["N_runs"]), 2900)
        self.assertEqual("NA", dict(zip(header, body[1]))["stderr_distinct"])
        self.assertEqual(["NA"] * 4 + ["r.txt"], body[2][-5:])
        self.assertEqual(["NA"] * 4 + ["r.txt"], body[3][-5:])
        # The point that gave up stands in both passes with its settings.
        na = ["NA"] * 6
        for line, cutoff in zip(body[4:], ("999.99", "6.0")):
            self.assertEqual(
                [cutoff, "NA", "2900", "NA", "36.0", "4.0", "2.0"]
                + na
                + ["20", "12"]
                + na
                + ["NA", "NA", "31", "NA", "2", "2", "1", "", "", "", "c.txt", "2", "NA", "", ""]
                + ["NA"] * len(DERIVED_COLUMNS)
                + ["NA"] * len(EXACT_COLUMNS)
                + ["11", "NA", "1", "NA", "r.txt"],
                line,
            )


if __name__ == "__main__":
    support.main()
