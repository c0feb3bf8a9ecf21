"""vantrel-sweep: rows equal to lone runs in grid order, bad grids and bad
results files that write nothing, resuming after Ctrl-C and failed points,
the progress display and the seed check."""

import itertools
import os
import shlex
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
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
POINTS = [
    dict(final_step_size=f, adaptive_opt=a, save_separately_flag=s)
    for f, a, s in itertools.product(["1", "2.5"], ["2", "3"], ["0", "1"])
]
SPLIT = (".stdev_unlimited.txt", ".stdev_is_finite.txt")


def point_arguments(point, coeffs, results):
    """vantrel's 16 positions for a point of GRID."""
    return [
        "20",
        "12",
        "20",
        "36",
        "4",
        point["final_step_size"],
        "2",
        point["adaptive_opt"],
        "1",
        "6",
        point["save_separately_flag"],
        "4",
        "7777777",
        "1",
        coeffs,
        results,
    ]


class SweepTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-sweep-test-")
        self.dir = self.scratch.name
        os.mkdir(os.path.join(self.dir, "coeffs"))
        support.write(os.path.join(self.dir, "coeffs", "linear.txt"), support.LINEAR_COEFFS)
        # The name as the grid file gives it, relative to its folder.
        self.coeffs = "../coeffs/linear.txt"
        os.mkdir(os.path.join(self.dir, "grids"))
        # Relative to the grid file's folder, not to the current one.
        support.write(
            os.path.join(self.dir, "grids", "grid.txt"), GRID.replace("coeffs/", "../coeffs/")
        )

    def tearDown(self):
        self.scratch.cleanup()

    def lone_runs(self):
        """Each point run alone in a fresh folder beside grids/, in grid
        order: {file suffix: lines}."""
        expected = {"": [], SPLIT[0]: [], SPLIT[1]: []}
        for number, point in enumerate(POINTS):
            folder = os.path.join(self.dir, "alone-%d" % number)
            os.mkdir(folder)
            results = os.path.join(folder, "r.txt")
            support.run_vantrel(point_arguments(point, self.coeffs, results), folder)
            suffixes = SPLIT if point["save_separately_flag"] == "1" else ("",)
            for suffix in suffixes:
                expected[suffix] += support.read_lines(results + suffix)
        return expected

    def check_sweep(self, options):
        sweep_dir = os.path.join(self.dir, "sweep")
        os.mkdir(sweep_dir)
        completed = support.sweep(
            sweep_dir, options + ["--grid", "../grids/grid.txt", "results.txt"] + COMMAND_LINE
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        expected = self.lone_runs()
        # Four points write both rows to results.txt, four one row to each
        # split file; every file starts with one header line.
        for suffix, rows in (("", 8), (SPLIT[0], 4), (SPLIT[1], 4)):
            header = expected[suffix][0]
            self.assertTrue(header.startswith("#stdev_cutoff\t"))
            body = [line for line in expected[suffix] if line != header]
            self.assertEqual(rows, len(body))
            # One header, then the rows in grid order, names as given.
            self.assertEqual(
                [header] + body, support.read_lines(os.path.join(sweep_dir, "results.txt" + suffix))
            )
        self.assertEqual(
            sorted(["results.txt", "results.txt.points.tsv"] + ["results.txt" + s for s in SPLIT]),
            sorted(os.listdir(sweep_dir)),
        )
        # Eight points, none overran, in grid order.
        table = support.read_lines(os.path.join(sweep_dir, "results.txt.points.tsv"))
        self.assertEqual(9, len(table))
        self.assertEqual(
            [
                (
                    p["final_step_size"],
                    p["adaptive_opt"],
                    p["save_separately_flag"],
                    "ok",
                    "0",
                    "20",
                    "",
                )
                for p in POINTS
            ],
            [tuple(line.split("\t")[i] for i in (5, 7, 10, 15, 16, 17, 18)) for line in table[1:]],
        )

    def test_rows_equal_lone_runs(self):
        self.check_sweep([])

    def test_split_flag_written_as_another_integer(self):
        # vantrel reads "+1" and "01" as 1: the rows go to the split pair.
        split = {}
        for flag in ("1", "+1", "01"):
            folder = os.path.join(self.dir, "flag" + flag)
            os.mkdir(folder)
            completed = support.sweep(
                folder,
                [
                    "r.txt",
                    "n_repeats=20",
                    "save_separately_flag=" + flag,
                    "pfn_coefficient_filename=../coeffs/linear.txt",
                ],
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            split[flag] = [
                support.read_lines(os.path.join(folder, "r.txt" + suffix)) for suffix in SPLIT
            ]
            self.assertEqual(
                sorted(["r.txt" + suffix for suffix in SPLIT] + ["r.txt.points.tsv"]),
                sorted(os.listdir(folder)),
            )
        self.assertEqual(split["1"], split["+1"])
        self.assertEqual(split["1"], split["01"])

    def test_coefficient_names_reach_the_rows_as_given(self):
        up = "../%s/coeffs/linear.txt" % os.path.basename(self.dir)
        os.mkdir(os.path.join(self.dir, "grids", "u"))
        names = [
            "coeffs/linear.txt",
            "./coeffs//linear.txt",
            up,
            "grids/u/../../coeffs/linear.txt",
            os.path.join(self.dir, "coeffs", "linear.txt"),
        ]
        completed = support.sweep(
            self.dir, ["r.txt", "n_repeats=20", "pfn_coefficient_filename=" + ",".join(names)]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        rows = support.read_lines(os.path.join(self.dir, "r.txt"))[1:]
        self.assertEqual(
            [name for name in names for _ in range(2)], [row.split("\t")[31] for row in rows]
        )

    def test_rows_equal_lone_runs_through_sshlogin_list(self):
        # ":" is GNU parallel's name for this machine, reached without ssh.
        self.check_sweep(["--sshlogin", ":", "--jobs", "2"])


class BadGridTest(unittest.TestCase):
    CASES = [
        # (settings, what the error says)
        (["bogus_name=1"], "unknown name 'bogus_name'"),
        (["final_step_size="], "final_step_size has an empty list"),
        (["final_step_size=1,,2"], "final_step_size has an empty value"),
        (["n_initial_changepoints=20x"], "n_initial_changepoints: '20x' is not an integer"),
        (["starting_level=3,high"], "starting_level: 'high' is not a number"),
        (
            ["pfn_coefficient_filename=missing.txt"],
            "coefficient file %(dir)s/missing.txt does not exist",
        ),
        (["stdev_cutoff_value=6,1000"], "stdev_cutoff_value: 1000 is above 999.99"),
        (["display_opt=3"], "a sweep always runs display_opt 4, not 3"),
        (["results_filename=x.txt"], "results_filename is the RESULTS_FILE"),
        (["adaptive_opt=2", "adaptive_opt=3"], "adaptive_opt is already set"),
        # vantrel itself refuses these points in the trial run.
        (
            ["n_final_changepoints=12,13"],
            "vantrel refuses n_final_changepoints=13 n_repeats=20:\n"
            "    error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)",
        ),
        (["adaptive_opt=2,7"], "vantrel refuses n_repeats=20 adaptive_opt=7:"),
        (["coeff_set_idx=1,3"], "Error in load_pfn_coeffs: coefficient-set index out of range."),
        # The rows could not tell these points apart.
        (
            ["final_step_size=1,1.00001"],
            "final_step_size lists 1 and 1.00001, which the rows show alike",
        ),
        (["pfn_coefficient_filename=a\tb.txt"], "holds a tab, a line end or a carriage return"),
        (["pfn_coefficient_filename=a\rb.txt"], "holds a tab, a line end or a carriage return"),
    ]

    def test_bad_grids_write_nothing(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            support.write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            for settings, message in self.CASES:
                completed = support.sweep(folder, ["results.txt", "n_repeats=20"] + settings)
                self.assertEqual(2, completed.returncode, settings)
                self.assertIn(
                    message % {"dir": os.path.realpath(folder)}, completed.stderr, settings
                )
                self.assertIn("nothing was run or written", completed.stderr)
                self.assertEqual(["test_pfn_coeffs_pfn1.txt"], os.listdir(folder), settings)

    def test_exact_lets_no_carriage_return_into_its_table(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            support.write(os.path.join(folder, "a\rb.txt"), support.LINEAR_COEFFS)
            completed = support.sweep(folder, ["--exact", "pfn_coefficient_filename=a\rb.txt"])
            self.assertEqual((2, ""), (completed.returncode, completed.stdout), completed.stderr)
            self.assertIn("holds a tab, a line end or a carriage return", completed.stderr)

    def test_one_trial_for_points_that_differ_only_in_seed(self):
        # Points that differ only in values this script checks in full share
        # one trial run; a group vantrel refuses has each of its points
        # tried, so that every refused point is named.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            support.write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            calls = os.path.join(folder, "calls.txt")
            wrapper = os.path.join(folder, "counting-vantrel")
            support.write(
                wrapper,
                '#!/bin/sh\necho "$3 $8 ${13}" >>%s\nexec %s "$@"\n'
                % (shlex.quote(calls), shlex.quote(support.VANTREL)),
            )
            os.chmod(wrapper, 0o755)
            completed = support.sweep(
                folder,
                [
                    "results.txt",
                    "n_repeats=20",
                    "adaptive_opt=2,7",
                    "seed=1,2",
                    "stdev_cutoff_value=5,6",
                ],
                wrapper,
            )
            self.assertEqual(2, completed.returncode, completed.stderr)
            for seed in (1, 2):
                for cutoff in (5, 6):
                    self.assertIn(
                        "vantrel refuses n_repeats=20 adaptive_opt=7 "
                        "stdev_cutoff_value=%d seed=%d:" % (cutoff, seed),
                        completed.stderr,
                    )
            with open(calls, encoding="utf-8") as stream:
                tried = sorted(stream.read().splitlines())
            self.assertEqual(["1 2 1"] + ["1 7 %d" % seed for seed in (1, 1, 2, 2)], tried)

    def test_bad_grid_file_line(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bad-") as folder:
            grid = os.path.join(folder, "grid.txt")
            support.write(grid, "# comment\n\nseed = 1, 2\nfinal_step_size 2\n")
            completed = support.sweep(folder, ["--grid", grid, "results.txt"])
            self.assertEqual(2, completed.returncode)
            self.assertIn("grid.txt:4: 'final_step_size 2' is not NAME=VALUES", completed.stderr)
            self.assertEqual(["grid.txt"], os.listdir(folder))
            # A grid file that is not text is named in one line too.
            with open(grid, "wb") as stream:
                stream.write(b"seed = 1\nn_repeats = 20\xff\n")
            completed = support.sweep(folder, ["--grid", grid, "results.txt"])
            self.assertEqual(2, completed.returncode)
            lines = completed.stderr.splitlines()
            self.assertEqual(
                "vantrel-sweep: error: grid file %s is not text: byte 24 is not UTF-8" % grid,
                lines[0],
            )
            self.assertEqual("vantrel-sweep: nothing was run or written", lines[-1])
            self.assertEqual(["grid.txt"], os.listdir(folder))


class NotAResultsTableTest(unittest.TestCase):
    """An existing results file must hold the header and rows only."""

    @staticmethod
    def table_of_the_program(top, name):
        """The lines of a results table of 20 runs, written by vantrel in
        folder top as file `name`."""
        support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
        support.run_vantrel(
            [
                "20",
                "12",
                "20",
                "36",
                "4",
                "2",
                "2",
                "2",
                "1",
                "6",
                "0",
                "4",
                "1",
                "1",
                "test_pfn_coeffs_pfn1.txt",
                name,
            ],
            top,
        )
        return support.read_lines(os.path.join(top, name))

    def test_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-table-") as top:
            header, row, _ = self.table_of_the_program(top, "good.txt")
            cases = [
                # (file contents, the line named, what it is)
                ("\n---\nglobal summary:\n", "line 1 is ''", "fields"),
                (
                    header + "\n" + row + "\n  3    45    36.00    -1\n",
                    "line 3 is '  3    45    36.00    -1'",
                    "fields",
                ),
                (
                    header + "\n# my notes\n" + row + "\n",
                    "line 2 is '# my notes'",
                    "neither the header nor a row",
                ),
                (
                    header + "\n" + row + "\t-2.5\n",
                    "line 2 is",
                    "pfn_coefficient_count is 2 but 3 coefficients follow",
                ),
                (header + "\n" + row, "its last line 2 has no line end", ""),
            ]
            for number, (text, named, why) in enumerate(cases):
                folder = os.path.join(top, "%d" % number)
                os.mkdir(folder)
                results = os.path.join(folder, "r.txt")
                support.write(results, text)
                completed = support.sweep(top, [results, "n_repeats=20"])
                self.assertEqual(2, completed.returncode, text)
                self.assertIn("%s is not a results table: %s" % (results, named), completed.stderr)
                self.assertIn(why, completed.stderr)
                self.assertEqual(["r.txt"], os.listdir(folder))
                with open(results, encoding="utf-8") as stream:
                    self.assertEqual(text, stream.read())

    def test_point_table_refused_before_anything_runs(self):
        # The point table takes a line per point after the rows: one that
        # cannot take it is named before any point runs, not after the rows.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-table-") as top:
            support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            table = os.path.join(top, "r.txt.points.tsv")
            for make, why in (
                (lambda: os.mkdir(table), "Is a directory"),
                (
                    lambda: support.write(table, "n_repeats=20\n"),
                    "it is not a point table (line 1 is not its header)",
                ),
            ):
                make()
                completed = support.sweep(top, ["r.txt", "n_repeats=20"])
                self.assertEqual(
                    (
                        2,
                        "vantrel-sweep: error: %s: %s\n"
                        "vantrel-sweep: nothing was run or written\n" % (table, why),
                    ),
                    (completed.returncode, completed.stderr),
                )
                self.assertEqual(
                    ["r.txt.points.tsv", "test_pfn_coeffs_pfn1.txt"], sorted(os.listdir(top))
                )
                if os.path.isdir(table):
                    os.rmdir(table)
                else:
                    os.unlink(table)

    def test_old_tables_early_exit_lines_are_accepted(self):
        # Earlier versions of vantrel put an overrun's early-exit line into
        # the table between the header and the rows.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-table-") as top:
            results = os.path.join(top, "r.txt")
            header, row, cutoff_row = self.table_of_the_program(top, "r.txt")
            early_exit = "\n EARLY EXIT:  curr_trial = 384 >= 384 = MAX_TRIALS_PER_RUN\n"
            old = (
                header
                + "\n"
                + early_exit
                + early_exit
                + row
                + "\n"
                + cutoff_row
                + "\n"
                + early_exit
                + row
                + "\n"
            )
            support.write(results, old)
            completed = support.sweep(top, [results, "n_repeats=20", "seed=2"])
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(
                "vantrel_results: warning: %s: 3 early-exit lines of overrun "
                "runs skipped, the first at line 3\n" % results,
                completed.stderr,
            )
            with open(results, encoding="utf-8") as stream:
                text = stream.read()
            self.assertTrue(text.startswith(old))
            self.assertEqual(2, text[len(old) :].count("\n"))

    def test_a_mended_torn_row_is_skipped_as_vantrel_results_skips_it(self):
        # A write cut short (a full disk, a killed writer), then a later row
        # after the line feed that mends it.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-table-") as top:
            header, row, cutoff_row = self.table_of_the_program(top, "r.txt")
            cases = [
                # (the row as the cut left it, why it is no row)
                ("\t".join(row.split("\t")[:20])[:-1], "20 fields, a row needs at least 34"),
                (row.rsplit("\t", 1)[0], "pfn_coefficient_count is 2 but 1 coefficients follow"),
            ]
            for number, (torn, why) in enumerate(cases):
                results = os.path.join(top, "r%d.txt" % number)
                mended = "".join(line + "\n" for line in (header, row, torn, cutoff_row))
                support.write(results, mended)
                warning = (
                    "vantrel_results: warning: %s:3: %s: a row cut short by an interrupted "
                    "write; line skipped\n" % (results, why)
                )
                completed = support.sweep(top, [results, "n_repeats=20", "seed=2"])
                self.assertEqual((0, warning), (completed.returncode, completed.stderr))
                text = support.read(results)
                self.assertTrue(text.startswith(mended))
                self.assertEqual(2, text[len(mended) :].count("\n"))
                programs = ["--vantrel", support.VANTREL]
                completed = support.run_tool(
                    support.RESULTS,
                    ["csv", "--no-exact", "--vantrel-target", support.VANTREL_TARGET]
                    + programs
                    + [results],
                    top,
                )
                self.assertEqual((0, warning), (completed.returncode, completed.stderr))
                # The header, the two rows before the sweep and its two.
                self.assertEqual(5, len(completed.stdout.splitlines()))
                completed = support.run_tool(
                    support.RESULTS,
                    ["check", "--vantrel-exact", support.VANTREL_EXACT] + programs + [results],
                    top,
                )
                self.assertEqual(warning, completed.stderr)
                self.assertIn(": 2 unlimited-pass rows,", completed.stdout)


class CommandLineTest(unittest.TestCase):
    """Help and version need nothing; a missing program is one line."""

    def test_without_parallel_or_slurm(self):
        bare = dict(os.environ, PATH="/nonexistent")
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-cli-") as top:
            completed = support.sweep(top, ["--help"], env=bare)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertIn("usage: vantrel-sweep", completed.stdout)
            completed = support.sweep(top, ["--version"], env=bare)
            self.assertEqual((0, "vantrel-sweep 1.00\n"), (completed.returncode, completed.stdout))
            # A sweep on this machine alone runs its points itself.
            for options, package in (
                (["--sshlogin", ":"], "parallel"),
                (["--slurm"], "slurm-client"),
            ):
                completed = support.sweep(top, options + ["r.txt"], env=bare)
                self.assertEqual(2, completed.returncode)
                self.assertEqual(1, len(completed.stderr.splitlines()), completed.stderr)
                self.assertIn("install Debian's package %s" % package, completed.stderr)
            self.assertEqual([], os.listdir(top))
            support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            completed = support.sweep(top, ["r.txt", "n_repeats=20", "seed=1,2,3"], env=bare)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(7, len(support.read_lines(os.path.join(top, "r.txt"))))

    def test_a_program_that_cannot_run_is_one_line(self):
        # An executable file that is no program: the trial runs, and
        # --exact's calls, name it.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-cli-") as top:
            support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            text = os.path.join(top, "text")
            support.write(text, "not a program\n")
            os.chmod(text, 0o755)
            for options, message in (
                (["--vantrel", text, "r.txt"], "cannot run %s: Exec format error" % text),
                (["--exact", "--vantrel-exact", text], "%s: Exec format error" % text),
            ):
                completed = support.run_tool(support.SWEEP, options + ["n_repeats=10"], top)
                self.assertEqual(
                    (2, "", "vantrel-sweep: error: %s" % message),
                    (completed.returncode, completed.stdout, completed.stderr.splitlines()[0]),
                    options,
                )
                self.assertNotIn("Traceback", completed.stderr)
                self.assertEqual(["test_pfn_coeffs_pfn1.txt", "text"], sorted(os.listdir(top)))


class ResumeTest(support.ScratchFolderTest):
    def results(self):
        with open(os.path.join(self.dir, "r.txt"), encoding="utf-8") as stream:
            return stream.read()

    def test_interrupted_sweep_resumes_to_the_same_file(self):
        settings = ["seed=1,2,3,4,5,6", "n_repeats=30000", "--jobs", "1"]
        # Points 3 to 6 wait, so that Ctrl-C comes before the sweep ends,
        # until the file "release" beside the wrapper exists; then they end
        # without rows. A point that started as the Ctrl-C came may outlive
        # the sweep (and hold its lock): the release ends it at once.
        wrapper = os.path.join(tempfile.mkdtemp(prefix="vantrel-sweep-wrapper-"), "vantrel")
        self.addCleanup(shutil.rmtree, os.path.dirname(wrapper))
        release = os.path.join(os.path.dirname(wrapper), "release")
        self.addCleanup(support.write, release, "")
        support.write(
            wrapper,
            '#!/bin/sh\nif [ "$3" != 1 ] && [ "${13}" -ge 3 ]; then\n'
            "  n=0\n"
            "  while [ ! -e %s ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n"
            "  exit 1\n"
            'fi\nexec %s "$@"\n' % (shlex.quote(release), shlex.quote(support.VANTREL)),
        )
        os.chmod(wrapper, 0o755)
        process = support.sweep_process(
            self.dir, ["--vantrel", wrapper, "r.txt"] + settings, start_new_session=True
        )
        logs = os.path.join(self.dir, "r.txt.sweep", "logs")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            finished = 0
            if os.path.isdir(logs):
                for name in os.listdir(logs):
                    with open(os.path.join(logs, name), encoding="utf-8") as f:
                        finished += f.read().count("exit status 0")
            if finished:
                break
            time.sleep(0.05)
        # Ctrl-C reaches the terminal's whole process group.
        os.killpg(process.pid, signal.SIGINT)
        _, stderr = support.communicate(process)
        support.write(release, "")
        self.assertEqual(130, process.returncode, stderr)
        self.assertNotIn("Traceback", stderr)
        self.assertRegex(
            stderr,
            r"^vantrel-sweep: interrupted: [1-5] of 6 "
            r"points finished, their rows are in \S+/r.txt.sweep/"
            r"rows; run the same command with --resume",
        )
        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.txt")))
        finished = int(stderr.split("interrupted: ")[1].split()[0])
        completed = support.once_unlocked(lambda: support.sweep(self.dir, ["r.txt"] + settings))
        self.assertEqual(2, completed.returncode)
        self.assertIn("unfinished or running; run it again with --resume", completed.stderr)

        completed = support.sweep(self.dir, ["--resume", "r.txt"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn(
            "%d of 6 points have their rows already; running the "
            "other %d" % (finished, 6 - finished),
            completed.stderr,
        )
        self.assertEqual(self.reference(settings), self.results())
        # The point table too is what the uninterrupted sweep writes.
        with open(os.path.join(self.dir, "r.txt.points.tsv"), encoding="utf-8") as resumed, open(
            os.path.join(self.dir, "reference", "r.txt.points.tsv"), encoding="utf-8"
        ) as reference:
            self.assertEqual(reference.read(), resumed.read())
        self.assertEqual(
            ["r.txt", "r.txt.points.tsv", "reference", "test_pfn_coeffs_pfn1.txt"],
            sorted(os.listdir(self.dir)),
        )

    def test_a_folder_not_made_by_a_sweep_is_left_alone(self):
        folder = os.path.join(self.dir, "mine")
        os.mkdir(folder)
        completed = support.sweep(
            self.dir, ["--resume", "--workdir", folder, "r.txt", "n_repeats=50"]
        )
        self.assertEqual(2, completed.returncode)
        self.assertIn("%s exists and is not a sweep's work folder" % folder, completed.stderr)
        self.assertEqual([], os.listdir(folder))

    def test_a_damaged_work_folder_is_one_line(self):
        # A sweep.json or points.txt that a sweep did not write so is
        # named in one line by --status and --collect, and a sweep.json so
        # by --resume too (points.txt it reads only once sweep.json shows
        # the sweep unfinished).
        settings = ["r.txt", "n_repeats=20", "seed=1,2"]
        completed = support.sweep(self.dir, ["--keep-workdir"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)
        kept = os.path.join(self.dir, "r.txt.sweep")
        os.rename(kept, os.path.join(self.dir, "kept"))
        for name, text, why in (
            ("sweep.json", "[1, 2]\n", "it is not a sweep's state"),
            ("sweep.json", '{"results": 5}\n', "it is not a sweep's state"),
            ("points.txt", "1\tabs\t20 12\n", "a line of points.txt is not a point"),
            ("points.txt", "junk\n", "a line of points.txt is not a point"),
        ):
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(os.path.join(self.dir, "kept"), kept, symlinks=True)
            support.write(os.path.join(kept, name), text)
            for options in [["--status", kept], ["--collect", kept]] + (
                [["--resume"] + settings] if name == "sweep.json" else []
            ):
                completed = support.sweep(self.dir, options)
                self.assertEqual(2, completed.returncode, (name, text, options))
                self.assertIn(why, completed.stderr, (name, text, options))
                self.assertNotIn("Traceback", completed.stderr)

    def test_resume_counts_only_the_rows_this_sweep_made(self):
        # Rows of seeds 1 and 2 from an earlier sweep are in the file; this
        # sweep's seed 2 fails, and --resume runs only that point, then
        # writes all four points' rows.
        settings = ["--append", "r.txt", "n_repeats=50", "seed=1,2,3,4"]
        completed = support.sweep(self.dir, ["r.txt", "n_repeats=50", "seed=1,2"])
        self.assertEqual(0, completed.returncode, completed.stderr)
        before = self.results()
        wrapper = support.failing_vantrel(self.dir)
        self.assertEqual(1, support.sweep(self.dir, settings, wrapper).returncode)
        os.remove(os.path.join(self.dir, "fail"))
        completed = support.sweep(self.dir, ["--resume"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn(
            "3 of 4 points have their rows already; running the other 1", completed.stderr
        )
        self.assertEqual(before + self.reference(settings[2:]).split("\n", 1)[1], self.results())

    def test_rows_of_settings_the_file_holds_are_added_only_when_asked(self):
        first = ["r.txt", "n_repeats=50", "seed=1,2"]
        completed = support.sweep(self.dir, first)
        self.assertEqual(0, completed.returncode, completed.stderr)
        before = self.results()
        for options, settings in (([], ["seed=3,2"]), (["--dry-run"], ["seed=2"])):
            completed = support.sweep(self.dir, options + first[:2] + settings)
            self.assertEqual(
                (
                    2,
                    "vantrel-sweep: error: %s/r.txt holds rows of the settings of 1 of the %d "
                    "points already (the first: point %d, n_repeats=50 seed=2); --append adds "
                    "them again, or give another RESULTS_FILE\n"
                    % (self.dir, len(settings[0].split(",")), len(settings[0].split(","))),
                ),
                (completed.returncode, completed.stderr),
            )
            self.assertEqual(before, self.results())
        completed = support.sweep(self.dir, ["--append"] + first)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(before + before.split("\n", 1)[1], self.results())

    def test_nothing_to_resume(self):
        completed = support.sweep(self.dir, ["--resume", "r.txt", "n_repeats=50"])
        self.assertEqual(
            (
                2,
                "vantrel-sweep: error: no sweep to resume: work folder "
                "%s/r.txt.sweep does not exist (a finished sweep removes it); "
                "run without --resume to start one\n" % self.dir,
            ),
            (completed.returncode, completed.stderr),
        )
        self.assertEqual(["test_pfn_coeffs_pfn1.txt"], os.listdir(self.dir))

    def test_failed_point_is_reported_and_resumed(self):
        wrapper = support.failing_vantrel(self.dir)
        settings = ["r.txt", "n_repeats=50", "seed=1,2,3"]
        completed = support.sweep(self.dir, settings, wrapper)
        self.assertEqual(1, completed.returncode, completed.stderr)
        self.assertRegex(
            completed.stderr,
            r"vantrel-sweep: point 2 \(n_repeats=50 seed=2\) failed with exit "
            r"status 1; its log: \S+/r.txt.sweep/logs/task-2.log\n"
            r"    simulated failure of seed 2\n",
        )
        self.assertIn("1 of 3 points have no rows; nothing was written", completed.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.txt")))

        os.remove(os.path.join(self.dir, "fail"))
        completed = support.sweep(self.dir, ["--resume"] + settings, wrapper)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn(
            "2 of 3 points have their rows already; running the other 1", completed.stderr
        )
        self.assertEqual(self.reference(settings[1:]), self.results())

    def test_a_point_cut_short_after_its_rows_runs_again(self):
        # Ctrl-C between a point's rows and its exit status line leaves its
        # overruns unknown: --resume runs it again, so that the point table
        # is the uninterrupted sweep's.
        wrapper = support.failing_vantrel(self.dir)
        settings = ["r.txt", "n_repeats=50", "seed=1,2,3"]
        self.assertEqual(1, support.sweep(self.dir, settings, wrapper).returncode)
        logs = os.path.join(self.dir, "r.txt.sweep", "logs")
        for name in os.listdir(logs):
            path = os.path.join(logs, name)
            with open(path, encoding="utf-8") as stream:
                text = stream.read()
            support.write(path, text.replace("== point 1: exit status 0\n", ""))
        os.remove(os.path.join(self.dir, "fail"))
        completed = support.sweep(self.dir, ["--resume"] + settings, wrapper)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn(
            "1 of 3 points have their rows already; running the other 2", completed.stderr
        )
        self.assertEqual(self.reference(settings[1:]), self.results())
        self.assertEqual(
            support.read(os.path.join(self.dir, "reference", "r.txt.points.tsv")),
            support.read(os.path.join(self.dir, "r.txt.points.tsv")),
        )


class GaveUpTest(unittest.TestCase):
    """A point whose runs overrun eleven times is a result without rows."""

    # Set 1 the default linear function; set 2 answers every trial
    # correctly, so no run ever turns and every run overruns.
    COEFFS = "2 2\n-2.5 165.0\n0 100\n"
    # From 18.5 in steps of 0.1 some runs need more than 384 trials: 4 of
    # seed 1's, 1 of seed 2's.
    SETTINGS = [
        "r.txt",
        "n_repeats=20",
        "starting_level=18.5",
        "starting_step_size=0.1",
        "final_step_size=0.1",
        "seed=1,2",
        "coeff_set_idx=1,2",
        "pfn_coefficient_filename=c.txt",
    ]
    POINT_TABLE = (
        "#n_initial_changepoints\tn_final_changepoints\tn_repeats\t"
        "starting_level\tstarting_step_size\tfinal_step_size\texpt_opt\t"
        "adaptive_opt\tpfn_opt\tstdev_cutoff_value\tsave_separately_flag\t"
        "display_opt\tseed\tcoeff_set_idx\tpfn_coefficient_filename\tstatus\t"
        "overruns\tdistinct_runs\twarning\n"
        "20\t12\t20\t18.5\t0.1\t0.1\t2\t2\t1\t6\t0\t4\t1\t1\tc.txt\tok\t4\t20\t\n"
        "20\t12\t20\t18.5\t0.1\t0.1\t2\t2\t1\t6\t0\t4\t1\t2\tc.txt\tgave_up\t11\tNA\t\n"
        "20\t12\t20\t18.5\t0.1\t0.1\t2\t2\t1\t6\t0\t4\t2\t1\tc.txt\tok\t1\t20\t\n"
        "20\t12\t20\t18.5\t0.1\t0.1\t2\t2\t1\t6\t0\t4\t2\t2\tc.txt\tgave_up\t11\tNA\t\n"
    )

    def test_recorded_without_rows_and_done_for_resume(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-gave-") as top:
            support.write(os.path.join(top, "c.txt"), self.COEFFS)
            # The points of seed 2 fail for another reason first.
            wrapper = support.failing_vantrel(top)
            completed = support.sweep(top, self.SETTINGS, wrapper)
            self.assertEqual(1, completed.returncode, completed.stderr)
            self.assertIn("2 of 4 points have no rows; nothing was written", completed.stderr)
            self.assertNotIn("point 2 (", completed.stderr)

            os.remove(os.path.join(top, "fail"))
            completed = support.sweep(top, ["--resume"] + self.SETTINGS, wrapper)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertIn(
                "2 of 4 points have their rows already; running the other 2", completed.stderr
            )
            table = os.path.join(top, "r.txt.points.tsv")
            self.assertIn(
                "vantrel-sweep: 2 of 4 points gave up after 11 overruns and "
                "have no rows, as %s records: point 2 (n_repeats=20 "
                "starting_level=18.5 starting_step_size=0.1 "
                "final_step_size=0.1 seed=1 coeff_set_idx=2 "
                "pfn_coefficient_filename=c.txt), point 4 (n_repeats=20 "
                "starting_level=18.5 starting_step_size=0.1 "
                "final_step_size=0.1 seed=2 coeff_set_idx=2 "
                "pfn_coefficient_filename=c.txt)\n" % table,
                completed.stderr,
            )
            rows = support.read_lines(os.path.join(top, "r.txt"))[1:]
            self.assertEqual(
                [("1", "1")] * 2 + [("2", "1")] * 2,
                [(row.split("\t")[23], row.split("\t")[32]) for row in rows],
            )
            with open(table, encoding="utf-8") as stream:
                self.assertEqual(self.POINT_TABLE, stream.read())

            # Done: the finished sweep's folder is gone, and nothing runs
            # again.
            completed = support.sweep(top, ["--resume"] + self.SETTINGS)
            self.assertEqual(2, completed.returncode, completed.stderr)
            self.assertIn("no sweep to resume", completed.stderr)
            with open(table, encoding="utf-8") as stream:
                self.assertEqual(self.POINT_TABLE, stream.read())
            # A later sweep into the same file appends its points.
            completed = support.sweep(
                top, self.SETTINGS[:-3] + ["seed=3", "pfn_coefficient_filename=c.txt"]
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(
                self.POINT_TABLE + "20\t12\t20\t18.5\t0.1\t0.1\t2\t2\t1\t6"
                "\t0\t4\t3\t1\tc.txt\tok\t0\t20\t\n",
                "\n".join(support.read_lines(table)) + "\n",
            )


class SummaryTest(unittest.TestCase):
    def test_a_sweep_ends_with_what_its_points_did_beyond_their_rows(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-summary-") as top:
            # Set 2 answers every trial correctly, so every run overruns;
            # seed 31's runs fall into a cycle.
            support.write(os.path.join(top, "c.txt"), GaveUpTest.COEFFS)
            completed = support.sweep(
                top,
                ["r.txt", "n_repeats=2900", "seed=31", "coeff_set_idx=1,2"]
                + ["pfn_coefficient_filename=c.txt"],
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            point = "n_repeats=2900 seed=31 coeff_set_idx=%d pfn_coefficient_filename=c.txt"
            self.assertEqual(
                "vantrel-sweep: 2 rows written to %(r)s\n"
                "vantrel-sweep: summary of 2 points: 1 with rows, 1 gave up, 1 with a seed "
                "cycle, 0 runs that overran and were run again; %(r)s.points.tsv has each "
                "point's outcome\n"
                # Run 2809 repeats run 597: runs 1-596 count once, 597-688
                # twice, 689-2808 once: 2900^2 / (596 + 92 * 4 + 2120) runs.
                "vantrel-sweep: seed cycle, distinct runs of n_repeats and effective runs: "
                "point 1 (%(p1)s) 2808 of 2900, 2727 effective\n"
                "vantrel-sweep: gave up after 11 overruns, no rows: point 2 (%(p2)s)\n"
                % {"r": os.path.join(top, "r.txt"), "p1": point % 1, "p2": point % 2},
                completed.stdout,
            )


def on_a_terminal(folder, arguments):
    """(exit status, what the terminal showed) of vantrel-sweep run in folder
    with the arguments, its standard error a terminal."""
    master, slave = pty.openpty()
    process = subprocess.Popen(
        [sys.executable, "-B", support.SWEEP] + arguments,
        cwd=folder,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=slave,
    )
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        try:
            chunk = os.read(master, 4096) if ready else b""
        except OSError:  # the terminal closed
            chunk = b""
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return process.wait(), shown.decode()


class ProgressTest(unittest.TestCase):
    def assert_counts_up_to(self, total, text):
        self.assertIn("vantrel-sweep: %d of %d points done, about 0:00 left" % (total, total), text)
        counts = re.findall(r"vantrel-sweep: (-?\d+) of %d points done" % total, text)
        self.assertEqual(sorted(counts, key=int), counts)
        self.assertTrue(all(0 <= int(count) <= total for count in counts), counts)

    def test_points_done_and_time_left_on_a_terminal(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bar-") as top:
            support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            status, text = on_a_terminal(
                top, ["--vantrel", support.VANTREL, "r.txt", "n_repeats=2000", "seed=1,2,3,4"]
            )
            self.assertEqual(0, status)
            self.assert_counts_up_to(4, text)
            self.assertNotIn("task.sh", text)
            self.assertNotIn("vantrel ", text.replace("vantrel-sweep", ""))

    def test_a_resumed_sweep_over_logins_counts_only_its_own_points(self):
        # GNU parallel's login ":" is this machine; seed 2's two points
        # fail the first time, and --resume runs them alone.
        with tempfile.TemporaryDirectory(prefix="vantrel-sweep-bar-") as top:
            support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            wrapper = support.failing_vantrel(top)
            arguments = ["--vantrel", wrapper, "--sshlogin", ":", "r.txt"] + support.GRID
            self.assertEqual(1, support.run_tool(support.SWEEP, arguments, top).returncode)
            os.remove(os.path.join(top, "fail"))
            status, text = on_a_terminal(top, ["--resume"] + arguments)
            self.assertEqual(0, status, text)
            self.assertIn("running the other 2", text)
            self.assert_counts_up_to(2, text)


class CheckSeedsTest(unittest.TestCase):
    def test_points_that_share_runs_are_named(self):
        cases = [
            # At 3000 runs the walks from seeds 1 and 34 meet, seed 2's meets
            # neither. Where two walks meet, the runs just before differ but
            # hand on the same seed: one end seed more is shared than runs.
            (
                ["n_repeats=3000", "seed=1,34,2", "save_separately_flag=0,1"],
                "seed=1 and seed=34 share 991 runs (of 3000 and 3000) at n_repeats=3000",
            ),
            # 331369073 is the seed that run 19 of seed 1 hands on: the
            # walks share run 20 of seed 1.
            (
                ["n_repeats=20", "seed=1,331369073"],
                "seed=1 and seed=331369073 share 1 run (of 20 and 20) at n_repeats=20",
            ),
        ]
        for settings, warning in cases:
            with tempfile.TemporaryDirectory(prefix="vantrel-sweep-seed-") as top:
                support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
                completed = support.sweep(top, ["--check-seeds", "r.txt"] + settings)
                self.assertEqual(0, completed.returncode, completed.stderr)
                warnings = [line for line in completed.stderr.splitlines() if "warning" in line]
                self.assertEqual(["vantrel-sweep: warning: " + warning], warnings)


if __name__ == "__main__":
    support.main()
