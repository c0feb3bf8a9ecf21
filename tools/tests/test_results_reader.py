"""read_results against rows written by vantrel and rows written by hand."""

import contextlib
import io
import math
import os
import re
import tempfile
import unittest

import support
from vantrel_tools.reader import (
    COLUMNS,
    POINT_TABLE_HEADER,
    NotAResultsTable,
    ResultsFormatError,
    TornRow,
    is_torn_row,
    parse_row,
    read_point_table,
    read_results,
)

HEADER = (
    "#stdev_cutoff\tN_runs\tout_of_possible_N_runs\tpercentage_of_runs\t"
    "starting_level\tstarting_step_size\tfinal_step_size\tmean\tstderr\tstdev\t"
    "global_min\tglobal_max\trms_stdev\tinitial_changepoints\t"
    "final_changepoints\tmean_start\tstdev_start\tmean_end\tstdev_end\t"
    "mean_length\tstdev_length\tmin_array_end\tmax_array_end\tseed_at_start\t"
    "seed_at_end\texpt_opt\texpt_name\tadaptive_opt\tadaptive_name\tpfn_opt\t"
    "pfn_name\tpfn_coefficient_filename\tcoeff_set_idx\tpfn_coefficients..."
)

# A row with a different value in every field, in the row's own order
# (fields 26-31: expt_opt, adaptive_opt, pfn_opt, then the three names),
# ending after field 34 with k = 0.
HAND_ROW = "\t".join(
    [
        "6.00",
        "17",
        "20",
        "85.00",
        "30.0000",
        "8.0000",
        "0.5000",
        "35.1234",
        "0.4321",
        "1.7777",
        "31.2500",
        "39.5000",
        "2.2222",
        "4",
        "6",
        "21.50",
        "3.25",
        "60.75",
        "9.50",
        "40.25",
        "8.75",
        "41",
        "88",
        "-123",
        "987654321",
        "3",
        "-3",
        "6",
        "3IFC",
        "3D1U",
        "Gaussian_cdf",
        "/data/coeffs.txt",
        "2",
        "0",
    ]
)
HAND_VALUES = {
    "stdev_cutoff": 6.0,
    "N_runs": 17,
    "out_of_possible_N_runs": 20,
    "percentage_of_runs": 85.0,
    "starting_level": 30.0,
    "starting_step_size": 8.0,
    "final_step_size": 0.5,
    "mean": 35.1234,
    "stderr": 0.4321,
    "stdev": 1.7777,
    "global_min": 31.25,
    "global_max": 39.5,
    "rms_stdev": 2.2222,
    "initial_changepoints": 4,
    "final_changepoints": 6,
    "mean_start": 21.5,
    "stdev_start": 3.25,
    "mean_end": 60.75,
    "stdev_end": 9.5,
    "mean_length": 40.25,
    "stdev_length": 8.75,
    "min_array_end": 41,
    "max_array_end": 88,
    "seed_at_start": -123,
    "seed_at_end": 987654321,
    "expt_opt": 3,
    "adaptive_opt": -3,
    "pfn_opt": 6,
    "expt_name": "3IFC",
    "adaptive_name": "3D1U",
    "pfn_name": "Gaussian_cdf",
    "pfn_coefficient_filename": "/data/coeffs.txt",
    "coeff_set_idx": 2,
    "pfn_coefficient_count": 0,
    "pfn_coefficients": [],
}

# 20 piecewise-linear segments (k, m, c): breakpoints 20, 22.5, ..., 67.5,
# each segment on the line -2.5 * level + 165 except for a tiny intercept
# step, so that all 60 values can be told apart in order.
SEGMENTS = [(20 + 2.5 * i, -2.5, 165 + 0.125 * i) for i in range(20)]
PIECEWISE_VALUES = [value for segment in SEGMENTS for value in segment]


def long_form(n_repeats, adaptive_opt, pfn_opt, save_separately, coeffs, results):
    return [
        "20",
        "12",
        str(n_repeats),
        "36",
        "4",
        "2",
        "2",
        str(adaptive_opt),
        str(pfn_opt),
        "6",
        str(save_separately),
        "4",
        "7777777",
        "1",
        coeffs,
        results,
    ]


class ReaderTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-reader-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_hand_row_with_no_coefficients_maps_every_field(self):
        support.write(self.path("r.txt"), HEADER + "\n" + HAND_ROW + "\n")
        rows = read_results(self.path("r.txt"))
        self.assertEqual([HAND_VALUES], rows)
        self.assertEqual(sorted(COLUMNS), sorted(HAND_VALUES))

    def test_joined_files_keep_rows_and_skip_every_header(self):
        second = HAND_ROW.replace("3IFC", "4IFC")
        support.write(self.path("r.txt"), "%s\n%s\n\n%s\n%s\n" % (HEADER, HAND_ROW, HEADER, second))
        names = [row["expt_name"] for row in read_results(self.path("r.txt"))]
        self.assertEqual(["3IFC", "4IFC"], names)

    def test_malformed_lines_are_skipped_with_a_warning_naming_them(self):
        fields = HAND_ROW.split("\t")
        cases = [
            ("33 fields", "\t".join(fields[:33]), "33 fields"),
            (
                "count 2, one coefficient",
                "\t".join(fields[:33] + ["2", "1.5"]),
                "pfn_coefficient_count is 2 but 1 coefficients follow",
            ),
            ("count 0, one coefficient", HAND_ROW + "\t1.5", "pfn_coefficient_count is 0 but 1"),
            (
                "N_runs not an integer",
                "\t".join(fields[:1] + ["17.5"] + fields[2:]),
                "field N_runs",
            ),
            (
                "coefficient not a number",
                "\t".join(fields[:33] + ["1", "x"]),
                "a coefficient is not a number",
            ),
            # A row cut short by a full disk, with the next row glued on.
            ("two rows run together", HAND_ROW[:20] + HAND_ROW, "field"),
        ]
        for name, bad, why in cases:
            path = self.path("bad.txt")
            support.write(path, "%s\n%s\n%s\n%s\n" % (HEADER, HAND_ROW, bad, HAND_ROW))
            warnings = io.StringIO()
            with contextlib.redirect_stderr(warnings):
                rows = read_results(path)
            self.assertEqual([HAND_VALUES, HAND_VALUES], rows, name)
            self.assertEqual(1, warnings.getvalue().count("\n"), name)
            self.assertRegex(
                warnings.getvalue(),
                r"^vantrel_results: warning: .*bad\.txt:3: .*%s.*; "
                r"line skipped\n$" % re.escape(why),
                name,
            )
            with self.assertRaisesRegex(ResultsFormatError, r"bad\.txt:3: ", msg=name):
                read_results(path, strict=True)

    def test_a_row_cut_short_is_told_from_other_bad_lines(self):
        # A row with two coefficients, cut after each of its characters,
        # is the start of a row wherever the cut falls (a line feed ended
        # it), but within the last coefficient, where the start of a number
        # reads as a number.
        row = "\t".join(HAND_ROW.split("\t")[:33] + ["2", "-2.50000000", "165.00000000"])
        last = row.rindex("\t") + 1
        for end in range(1, len(row)):
            line = row[:end]
            if end > last:
                self.assertEqual(
                    float(row[last:end]), parse_row(line, "r.txt:2")["pfn_coefficients"][1]
                )
                continue
            with self.assertRaises(TornRow, msg=repr(line)):
                parse_row(line, "r.txt:2")
        fields = HAND_ROW.split("\t")
        not_torn = [
            ("a level not a number", "\t".join(fields[:4] + ["high"])),
            ("a count not a number", "\t".join(fields[:1] + ["17.5"] + fields[2:])),
            ("a coefficient too many", HAND_ROW + "\t1.5"),
            ("a coefficient not a number", "\t".join(fields[:33] + ["2", "x"])),
            ("two rows run together", HAND_ROW[:20] + HAND_ROW),
            ("a coefficient file's line", "-2.5 165.0"),
            ("a text report's line", "global summary:"),
        ]
        for name, line in not_torn:
            self.assertFalse(is_torn_row(line), name)
            with self.assertRaises(ResultsFormatError, msg=name) as caught:
                parse_row(line, "r.txt:2")
            self.assertNotIsInstance(caught.exception, TornRow, name)
        # The warning that every reader gives when it skips a torn row.
        support.write(self.path("torn.txt"), "%s\n%s\n%s\n" % (HEADER, HAND_ROW[:50], HAND_ROW))
        warnings = io.StringIO()
        with contextlib.redirect_stderr(warnings):
            self.assertEqual([HAND_VALUES], read_results(self.path("torn.txt")))
        self.assertEqual(
            "vantrel_results: warning: %s:2: 9 fields, a row needs at least 34: a row "
            "cut short by an interrupted write; line skipped\n" % self.path("torn.txt"),
            warnings.getvalue(),
        )

    def test_only_regular_files_are_read_and_lines_have_a_bound(self):
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("folder"))
        os.symlink("loop-b", self.path("loop-a"))
        os.symlink("loop-a", self.path("loop-b"))
        os.symlink("nothing", self.path("dangling"))
        # A table whose second line never ends within the bound.
        with open(self.path("long.txt"), "w", encoding="utf-8") as stream:
            stream.write(HEADER + "\n" + "6" * (1 << 20) + "7\n")
        cases = [
            ("/dev/zero", "/dev/zero: not a regular file but a character device"),
            (self.path("fifo"), "fifo: not a regular file but a FIFO or pipe"),
            (self.path("folder"), "folder: not a regular file but a directory"),
            (self.path("loop-a"), "loop-a: Too many levels of symbolic links"),
            (self.path("dangling"), "dangling: a symbolic link to nothing"),
            (
                self.path("long.txt"),
                "long.txt is not a results table: line 2 is " "longer than 1048576 characters",
            ),
        ]
        for path, message in cases:
            with self.assertRaises((OSError, NotAResultsTable), msg=path) as caught:
                read_results(path)
            error = caught.exception
            text = (
                str(error)
                if not isinstance(error, OSError)
                else "%s: %s" % (error.filename, error.strerror)
            )
            self.assertTrue(text.endswith(message), (text, message))
        # A point table is opened the same way.
        with self.assertRaises(OSError):
            read_point_table(self.path("fifo"))

    def test_old_tables_early_exit_lines_are_skipped_with_one_warning(self):
        early_exit = "\n EARLY EXIT:  curr_trial = 384 >= 384 = MAX_TRIALS_PER_RUN\n"
        support.write(
            self.path("old.txt"),
            HEADER + "\n" + early_exit * 2 + HAND_ROW + "\n" + early_exit + HAND_ROW + "\n",
        )
        warnings = io.StringIO()
        with contextlib.redirect_stderr(warnings):
            rows = read_results(self.path("old.txt"), strict=True)
        self.assertEqual([HAND_VALUES, HAND_VALUES], rows)
        self.assertEqual(
            "vantrel_results: warning: %s: 3 early-exit lines of overrun runs "
            "skipped, the first at line 3\n" % self.path("old.txt"),
            warnings.getvalue(),
        )

    def test_a_file_that_is_not_a_table_is_refused_at_its_first_line(self):
        cases = [
            # (contents, line 1 as the message shows it)
            (support.LINEAR_COEFFS, "'# n_rows n_cols'"),
            (
                "---------------------------------------------------\n" "global summary:\n",
                "'" + "-" * 51 + "'",
            ),
            (HAND_ROW + "\n", repr(HAND_ROW[:60] + "...")),
            ("\n" + HEADER + "\n", "''"),
        ]
        for text, shown in cases:
            support.write(self.path("x.txt"), text)
            warnings = io.StringIO()
            with contextlib.redirect_stderr(warnings):
                with self.assertRaises(NotAResultsTable) as caught:
                    read_results(self.path("x.txt"))
            self.assertEqual(
                "%s is not a results table: line 1 is %s, not the "
                "header line" % (self.path("x.txt"), shown),
                str(caught.exception),
            )
            self.assertEqual("", warnings.getvalue())
        support.write(self.path("empty.txt"), "")
        self.assertEqual([], read_results(self.path("empty.txt")))

    def test_a_point_line_the_sweep_would_not_write_is_refused(self):
        settings = "20\t12\t10\t36\t4\t2\t2\t2\t1\t6\t0\t4\t1\t1\tc.txt"
        good = settings + "\tok\t0\t10\t"
        support.write(self.path("p.tsv"), POINT_TABLE_HEADER + "\n" + good + "\n")
        self.assertEqual(
            [("ok", "0", "10")],
            [
                (point["status"], point["overruns"], point["distinct_runs"])
                for point in read_point_table(self.path("p.tsv"))
            ],
        )
        for line in (
            settings + "\tok\t0\tten\t",  # a count not a number
            settings + "\tfine\t0\t10\t",  # no status of the sweep's
            good.replace("\t36\t", "\thigh\t"),  # a level not a number
            good.replace("\t4\t1\t1\t", "\t4\tx\t1\t"),
        ):  # nor a seed
            support.write(self.path("p.tsv"), POINT_TABLE_HEADER + "\n" + line + "\n")
            with self.assertRaises(NotAResultsTable) as caught:
                read_point_table(self.path("p.tsv"))
            self.assertEqual(
                "%s is not a point table: line 2 is %r" % (self.path("p.tsv"), line),
                str(caught.exception),
            )

    def test_rows_written_by_the_program(self):
        # A linear set padded to five values (pfn_opt 1 reads the first two)
        # and rule 999, which has no name, so field 30 is empty.
        support.write(self.path("c.txt"), "1 5\n-2.5 165.0 0.125 7 -3\n")
        support.run_vantrel(long_form(20, 999, 1, 0, "c.txt", "r.txt"), self.dir)
        rows = read_results(self.path("r.txt"))
        self.assertEqual([999.99, 6.0], [row["stdev_cutoff"] for row in rows])
        for row in rows:
            self.assertEqual(
                (
                    20,
                    20,
                    100.0,
                    36.0,
                    4.0,
                    2.0,
                    20,
                    12,
                    7777777,
                    2,
                    999,
                    1,
                    "2IFC",
                    "",
                    "linear",
                    "c.txt",
                    1,
                    5,
                    [-2.5, 165.0, 0.125, 7.0, -3.0],
                ),
                tuple(
                    row[name]
                    for name in (
                        "N_runs",
                        "out_of_possible_N_runs",
                        "percentage_of_runs",
                        "starting_level",
                        "starting_step_size",
                        "final_step_size",
                        "initial_changepoints",
                        "final_changepoints",
                        "seed_at_start",
                        "expt_opt",
                        "adaptive_opt",
                        "pfn_opt",
                        "expt_name",
                        "adaptive_name",
                        "pfn_name",
                        "pfn_coefficient_filename",
                        "coeff_set_idx",
                        "pfn_coefficient_count",
                        "pfn_coefficients",
                    )
                ),
            )
            # Rule 999 steps like 2U1D and tracks 70.7 percent correct,
            # which this function gives at level (165 - 70.7) / 2.5 = 37.7.
            self.assertAlmostEqual(37.7, row["mean"], delta=3)

    def test_split_files_and_sixty_coefficients(self):
        support.write(
            self.path("pw.txt"),
            "# 20 segments\n1 60\n%s\n" % " ".join("%g" % v for v in PIECEWISE_VALUES),
        )
        support.run_vantrel(long_form(20, 2, 5, 1, "pw.txt", "r"), self.dir)
        self.assertEqual(
            ["r.stdev_is_finite.txt", "r.stdev_unlimited.txt"],
            sorted(n for n in os.listdir(self.dir) if n.startswith("r")),
        )
        rows = read_results(self.path("r"))
        self.assertEqual([999.99, 6.0], [row["stdev_cutoff"] for row in rows])
        for row in rows:
            self.assertEqual("piecewise-linear", row["pfn_name"])
            self.assertEqual(60, row["pfn_coefficient_count"])
            self.assertEqual(PIECEWISE_VALUES, row["pfn_coefficients"])
        only_cutoff = read_results(self.path("r.stdev_is_finite.txt"))
        self.assertEqual([6.0], [row["stdev_cutoff"] for row in only_cutoff])

    def test_not_a_number_fields(self):
        # One main changepoint per run: every run stdev is not a number, no
        # run is accepted, and the extremes keep their starting values.
        support.write(self.path("c.txt"), support.LINEAR_COEFFS)
        arguments = long_form(5, 2, 1, 0, "c.txt", "r.txt")
        arguments[1] = "1"
        support.run_vantrel(arguments, self.dir)
        row = read_results(self.path("r.txt"))[0]
        self.assertEqual(0, row["N_runs"])
        self.assertTrue(math.isnan(row["mean"]) and math.isnan(row["stdev"]))
        self.assertEqual(
            (1e20, -1e20, 99999999, -99999999),
            (row["global_min"], row["global_max"], row["min_array_end"], row["max_array_end"]),
        )

    def test_missing_file(self):
        with self.assertRaises(FileNotFoundError):
            read_results(self.path("none.txt"))


if __name__ == "__main__":
    support.main()
