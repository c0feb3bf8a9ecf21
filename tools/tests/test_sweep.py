"""vantrel-sweep: rows equal to lone runs, and bad grids that write nothing."""

import itertools
import os
import tempfile
import unittest

import support

# final_step_size against the rule, each point once with one results file
# and once split; adaptive_opt 4 is replaced on the command line.
GRID = """# small sweep for the tests
final_step_size = 1, 2.5
adaptive_opt    = 4
save_separately_flag = 0,1
n_repeats = 20
pfn_coefficient_filename = coeffs/linear.txt
"""
COMMAND_LINE = ["adaptive_opt=2,3"]
POINTS = [dict(final_step_size=f, adaptive_opt=a, save_separately_flag=s)
          for f, a, s in itertools.product(["1", "2.5"], ["2", "3"],
                                           ["0", "1"])]
SPLIT = (".stdev_unlimited.txt", ".stdev_is_finite.txt")


def point_arguments(point, coeffs, results):
    return ["20", "12", "20", "36", "4", point["final_step_size"], "2",
            point["adaptive_opt"], "1", "6", point["save_separately_flag"],
            "4", "7777777", "1", coeffs, results]


class SweepTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-sweep-test-")
        self.dir = self.scratch.name
        os.mkdir(os.path.join(self.dir, "coeffs"))
        self.coeffs = os.path.join(self.dir, "coeffs", "linear.txt")
        support.write(self.coeffs, support.LINEAR_COEFFS)
        os.mkdir(os.path.join(self.dir, "grids"))
        # Relative to the grid file's folder, not to the current one.
        support.write(os.path.join(self.dir, "grids", "grid.txt"),
                      GRID.replace("coeffs/", "../coeffs/"))

    def tearDown(self):
        self.scratch.cleanup()

    def lone_runs(self):
        """Each point run alone in a fresh folder: {file suffix: lines}."""
        expected = {"": [], SPLIT[0]: [], SPLIT[1]: []}
        for number, point in enumerate(POINTS):
            folder = os.path.join(self.dir, "alone-%d" % number)
            os.mkdir(folder)
            results = os.path.join(folder, "r.txt")
            support.run_vantrel(point_arguments(point, self.coeffs, results),
                                folder)
            suffixes = SPLIT if point["save_separately_flag"] == "1" else ("",)
            for suffix in suffixes:
                expected[suffix] += support.read_lines(results + suffix)
        return expected

    def check_sweep(self, options):
        sweep_dir = os.path.join(self.dir, "sweep")
        os.mkdir(sweep_dir)
        completed = support.run_tool(
            support.SWEEP,
            options + ["--vantrel", support.VANTREL, "--grid",
                       "../grids/grid.txt", "results.txt"] + COMMAND_LINE,
            sweep_dir)
        self.assertEqual(0, completed.returncode, completed.stderr)
        expected = self.lone_runs()
        # Four points write both rows to results.txt, four one row to each
        # split file; every file starts with one header line.
        for suffix, rows in ((("", 8), (SPLIT[0], 4), (SPLIT[1], 4))):
            lines = support.read_lines(
                os.path.join(sweep_dir, "results.txt" + suffix))
            header = expected[suffix][0]
            self.assertTrue(header.startswith("#stdev_cutoff\t"))
            self.assertEqual([header], [l for l in lines if l.startswith("#")])
            self.assertEqual(rows + 1, len(lines))
            self.assertEqual(sorted(l for l in expected[suffix] if l != header),
                             sorted(lines[1:]))
        self.assertEqual(
            sorted(["results.txt"] + ["results.txt" + s for s in SPLIT]),
            sorted(os.listdir(sweep_dir)))

    def test_rows_equal_lone_runs(self):
        self.check_sweep([])

    def test_rows_equal_lone_runs_through_sshlogin_list(self):
        # ":" is GNU parallel's name for this machine, reached without ssh.
        self.check_sweep(["--sshlogin", ":", "--jobs", "2"])


class BadGridTest(unittest.TestCase):

    CASES = [
        # (settings, what the error says)
        (["bogus_name=1"], "unknown name 'bogus_name'"),
        (["final_step_size="], "final_step_size has an empty list"),
        (["final_step_size=1,,2"], "final_step_size has an empty value"),
        (["n_initial_changepoints=20x"],
         "n_initial_changepoints: '20x' is not an integer"),
        (["starting_level=3,high"], "starting_level: 'high' is not a number"),
        (["pfn_coefficient_filename=missing.txt"],
         "coefficient file %(dir)s/missing.txt does not exist"),
        (["stdev_cutoff_value=6,1000"],
         "stdev_cutoff_value: 1000 is above 999.99"),
        (["display_opt=3"], "a sweep always runs display_opt 4, not 3"),
        (["results_filename=x.txt"], "results_filename is the RESULTS_FILE"),
        (["adaptive_opt=2", "adaptive_opt=3"], "adaptive_opt is already set"),
        # vantrel itself refuses these points in the trial run.
        (["n_final_changepoints=12,13"],
         "vantrel refuses n_final_changepoints=13 n_repeats=20:\n"
         "    error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)"),
        (["adaptive_opt=2,7"], "vantrel refuses n_repeats=20 adaptive_opt=7:"),
        (["coeff_set_idx=1,3"],
         "Error in load_pfn_coeffs: coefficient-set index out of range."),
    ]

    def test_bad_grids_write_nothing(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            support.write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"),
                          support.LINEAR_COEFFS)
            for settings, message in self.CASES:
                completed = support.run_tool(
                    support.SWEEP,
                    ["--vantrel", support.VANTREL, "results.txt",
                     "n_repeats=20"] + settings, folder)
                self.assertEqual(2, completed.returncode, settings)
                self.assertIn(message % {"dir": os.path.realpath(folder)}, completed.stderr,
                              settings)
                self.assertIn("nothing was run or written", completed.stderr)
                self.assertEqual(["test_pfn_coeffs_pfn1.txt"],
                                 os.listdir(folder), settings)

    def test_bad_grid_file_line(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            grid = os.path.join(folder, "grid.txt")
            support.write(grid, "# comment\n\nseed = 1, 2\nfinal_step_size 2\n")
            completed = support.run_tool(
                support.SWEEP, ["--vantrel", support.VANTREL, "--grid", grid,
                                "results.txt"], folder)
            self.assertEqual(2, completed.returncode)
            self.assertIn("grid.txt:4: 'final_step_size 2' is not NAME=VALUES",
                          completed.stderr)
            self.assertEqual(["grid.txt"], os.listdir(folder))


if __name__ == "__main__":
    support.main()
