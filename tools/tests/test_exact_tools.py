"""The exact figures in the tools: vantrel-results' exact columns and its
check, and vantrel-sweep --exact, against vantrel and vantrel-exact."""

import contextlib
import csv
import io
import math
import os
import subprocess
import tempfile
import unittest

import support
from test_plot import load_plot_module
from test_results_csv import counted_runs
from vantrel_tools.reader import (
    AS_EXPECTED,
    EXACT_COLUMNS,
    MEAN_OFF,
    SD_DEFICIT_VERDICT,
    SD_HIGH,
    SD_TOO_LOW,
    effective_runs,
    judge_row,
    read_results,
    seed_cycle,
)

COEFFS = "test_pfn_coeffs_pfn1.txt"
# Percent correct 100 at every level: no run ever halts.
ALWAYS_COEFFS = "1 2\n0 100\n"


def long_form(n_repeats, final_step, adaptive_opt, seed, results):
    return [
        "20",
        "12",
        str(n_repeats),
        "36",
        "4",
        str(final_step),
        "2",
        str(adaptive_opt),
        "1",
        "6",
        "0",
        "4",
        str(seed),
        "1",
        COEFFS,
        results,
    ]


def exact_figures(folder, arguments):
    completed = subprocess.run(
        [support.VANTREL_EXACT, "--tsv"] + arguments, cwd=folder, capture_output=True, text=True
    )
    assert completed.returncode == 0, completed.stderr
    names, values = completed.stdout.splitlines()
    return dict(zip(names.split("\t"), map(float, values.split("\t"))))


class ExactToolsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-exact-tools-")
        self.dir = self.scratch.name
        support.write(os.path.join(self.dir, COEFFS), support.LINEAR_COEFFS)
        support.write(os.path.join(self.dir, "always.txt"), ALWAYS_COEFFS)

    def tearDown(self):
        self.scratch.cleanup()

    def results(self, name, *invocations):
        for arguments in invocations:
            subprocess.run(
                [support.VANTREL] + arguments, cwd=self.dir, capture_output=True, check=True
            )
        return name

    def tool(self, script, arguments):
        return support.run_tool(script, arguments, self.dir)

    def test_csv_carries_the_exact_columns_of_unlimited_rows(self):
        self.results("r.txt", long_form(300, 2, 2, 5, "r.txt"), long_form(300, 1, 3, 5, "r.txt"))
        done = self.tool(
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
            ],
        )
        self.assertEqual(0, done.returncode, done.stderr)
        table = list(csv.DictReader(io.StringIO(done.stdout)))
        rows = read_results(os.path.join(self.dir, "r.txt"))
        self.assertEqual(4, len(table))
        for line, row in zip(table, rows):
            if row["stdev_cutoff"] != 999.99:
                self.assertEqual(
                    ["NA"] * len(EXACT_COLUMNS), [line[name] for name in EXACT_COLUMNS]
                )
                continue
            exact = exact_figures(
                self.dir,
                [
                    "20",
                    "12",
                    "300",
                    "36",
                    "4",
                    repr(row["final_step_size"]),
                    "2",
                    str(row["adaptive_opt"]),
                    "1",
                    "6",
                    "0",
                    "0",
                    "1",
                    "1",
                    COEFFS,
                ],
            )
            target = float(line["target_level"])
            self.assertEqual(exact["mean"], float(line["exact_mean"]))
            self.assertEqual(exact["sd"], float(line["exact_sd"]))
            self.assertEqual(exact["p_overrun"], float(line["p_overrun"]))
            self.assertAlmostEqual(exact["mean"] - target, float(line["exact_bias"]))
            self.assertAlmostEqual(
                math.hypot(exact["mean"] - target, exact["sd"]), float(line["exact_rmse"])
            )
            self.assertAlmostEqual(
                exact["sd"] ** 2 * exact["end_index_mean"], float(line["exact_sweat"])
            )
            self.assertAlmostEqual(
                (row["mean"] - exact["mean"]) / row["stderr"], float(line["z_mean"])
            )
            self.assertAlmostEqual(
                (row["stdev"] - exact["sd"]) / (exact["sd"] / math.sqrt(2 * row["N_runs"])),
                float(line["z_sd"]),
            )

    def test_csv_keeps_the_exact_figures_beside_the_table(self):
        # A vantrel-exact that counts its calls: each setting is computed
        # once, kept in r.txt.exact.tsv, and taken from there until the
        # program changes.
        self.results(
            "r.txt",
            long_form(300, 2, 2, 5, "r.txt"),
            long_form(300, 1, 3, 5, "r.txt"),
            long_form(300, 2, 2, 6, "r.txt"),
        )
        counting = os.path.join(self.dir, "counting-exact")
        script = '#!/bin/sh\necho call >> %s/calls\nexec %s "$@"\n' % (
            self.dir,
            support.VANTREL_EXACT,
        )
        support.write(counting, script)
        os.chmod(counting, 0o755)
        calls = os.path.join(self.dir, "calls")

        def table(program, *options):
            done = self.tool(
                support.RESULTS,
                [
                    "csv",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "--vantrel-exact",
                    program,
                    "r.txt",
                ]
                + list(options),
            )
            self.assertEqual((0, ""), (done.returncode, done.stderr))
            made = len(support.read_lines(calls)) if os.path.exists(calls) else 0
            if os.path.exists(calls):
                os.remove(calls)
            return done.stdout, made

        first, made = table(counting)
        self.assertEqual(2, made)  # seeds 5 and 6 share a setting
        self.assertEqual((first, 0), table(counting))
        self.assertEqual(first, table(support.VANTREL_EXACT)[0])
        support.write(counting, script + "# another build\n")
        self.assertEqual((first, 2), table(counting))
        # A line cut short (a power cut) is computed again, never read.
        cache = os.path.join(self.dir, "r.txt.exact.tsv")
        with open(cache, encoding="utf-8") as stream:
            text = stream.read()
        support.write(cache, text[:-40])
        self.assertEqual((first, 1), table(counting))
        self.assertEqual((first, 0), table(counting))
        # --no-exact leaves them out and needs no vantrel-exact.
        lines = list(
            csv.DictReader(io.StringIO(table(os.path.join(self.dir, "nothing"), "--no-exact")[0]))
        )
        self.assertEqual(6, len(lines))
        self.assertEqual({"NA"}, {line[name] for line in lines for name in EXACT_COLUMNS})
        self.assertNotEqual({"NA"}, {line["target_level"] for line in lines})

    def test_check_flags_the_generators_bias_and_a_seed_cycle(self):
        self.results(
            "r.txt",
            long_form(30000, 2, 2, 7777777, "r.txt"),
            long_form(30000, 2, 4, 7777777, "r.txt"),
            long_form(3000, 2, 2, 31, "r.txt"),
        )
        done = self.tool(
            support.RESULTS,
            [
                "check",
                "--vantrel",
                support.VANTREL,
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "r.txt",
            ],
        )
        # 4U1D's sd lies 2.1 % below the exact 1.7186 (z -5.09), within the
        # generator's 3 %; seed 31's run 2809 repeats run 597, so its mean
        # rests on 3000^2 / (596 + 192 * 4 + 2020) = 2659.6 runs. Neither
        # is a failure.
        self.assertEqual((0, ""), (done.returncode, done.stderr))
        self.assertEqual(
            "r.txt row 3: 4U1D 20+12 changepoints, steps 4 then 2 from 36, pfn_opt 1 "
            "(set 1 of test_pfn_coeffs_pfn1.txt), 30000 runs, seed 7777777: the "
            "generator's documented sd deficit: z_mean 0.57, z_sd -5.09 (sd -2.1 % "
            "from the exact 1.7186), 30000 of 30000 runs distinct, 30000 effective, "
            "honest stderr 0.0097 (reported 0.0097)\n"
            "r.txt row 5: 2U1D 20+12 changepoints, steps 4 then 2 from 36, pfn_opt 1 "
            "(set 1 of test_pfn_coeffs_pfn1.txt), 3000 runs, seed 31: a seed cycle: "
            "z_mean 0.97, z_sd 0.73 (sd +1.0 % from the exact 2.6651), 2808 of 3000 "
            "runs distinct, 2660 effective, honest stderr 0.0522 (reported 0.0491)\n"
            "vantrel-results check: 3 unlimited-pass rows: 1 as expected, 1 with the "
            "generator's documented sd deficit, 1 with a seed cycle\n",
            done.stdout,
        )
        stdev = read_results(os.path.join(self.dir, "r.txt"))[4]["stdev"]
        self.assertEqual("0.0522", "%.4f" % (stdev / math.sqrt(2659.6)))

        self.results("default.txt", long_form(30000, 2, 2, 7777777, "default.txt"))
        done = self.tool(
            support.RESULTS,
            [
                "check",
                "--vantrel",
                support.VANTREL,
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "default.txt",
            ],
        )
        self.assertEqual(
            (
                0,
                "vantrel-results check: 1 unlimited-pass rows, none flagged: |z_mean| "
                "and |z_sd| at most 4, every run distinct\n",
                "",
            ),
            (done.returncode, done.stdout, done.stderr),
        )

    def test_check_names_a_row_its_re_run_does_not_give(self):
        # Rows changed by hand: a mean raised by 0.15 (3.1 standard errors,
        # within the z limit), an sd raised by 20 %, a row whose runs were
        # cut; each differs from its invocation run again.
        self.results("r.txt", long_form(30000, 2, 2, 7777777, "r.txt"))
        path = os.path.join(self.dir, "r.txt")
        header, row = support.read_lines(path)[:2]
        fields = row.split("\t")
        settings = (
            "r.txt row 1: 2U1D 20+12 changepoints, steps 4 then 2 from 36, "
            "pfn_opt 1 (set 1 of test_pfn_coeffs_pfn1.txt), 30000 runs, "
            "seed 7777777: altered or corrupt: it differs from its re-run in "
        )
        cases = [
            (7, "%.4f" % (float(fields[7]) + 0.15), "mean"),
            (9, "%.4f" % (float(fields[9]) * 1.2), "stdev"),
            (1, "29999", "N_runs"),
        ]
        for index, value, name in cases:
            changed = fields[:index] + [value] + fields[index + 1 :]
            support.write(path, header + "\n" + "\t".join(changed) + "\n")
            done = self.tool(
                support.RESULTS,
                [
                    "check",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "r.txt",
                ],
            )
            self.assertEqual(
                (
                    1,
                    settings + "%s %s (re-run: %s)\nvantrel-results check: 1 "
                    "unlimited-pass rows: 1 altered or corrupt\n" % (name, value, fields[index]),
                    "",
                ),
                (done.returncode, done.stdout, done.stderr),
                name,
            )
        # A sweep's row passes on the sweep's record unless --rerun.
        done = support.sweep(self.dir, ["s.txt", "n_repeats=3000", "seed=31"])
        self.assertEqual(0, done.returncode, done.stderr)
        path = os.path.join(self.dir, "s.txt")
        lines = support.read_lines(path)
        fields = lines[1].split("\t")
        fields[7] = "%.4f" % (float(fields[7]) + 0.1)
        support.write(path, "\n".join(lines[:1] + ["\t".join(fields)] + lines[2:]) + "\n")
        statuses = []
        for options in ([], ["--rerun"]):
            done = self.tool(
                support.RESULTS,
                [
                    "check",
                    "--vantrel",
                    support.VANTREL,
                    "--vantrel-exact",
                    support.VANTREL_EXACT,
                    "s.txt",
                ]
                + options,
            )
            statuses.append(done.returncode)
            self.assertEqual(
                bool(options),
                "altered or corrupt: it differs from its "
                "re-run in mean %s" % fields[7] in done.stdout,
                done.stdout,
            )
        self.assertEqual([0, 1], statuses)

    def test_check_verdicts_and_effective_runs(self):
        # (mean, stdev, effective runs, exact mean, exact sd) -> verdict;
        # 30000 runs of sd 2: standard errors 0.01155 of the mean and
        # 2 / sqrt(60000) = 0.008165 of the sd, a 3 % deficit 0.06 = 7.3 of
        # them.
        cases = [
            ((37.0, 2.0, 30000, 37.0, 2.0), AS_EXPECTED),
            ((37.04, 2.0, 30000, 37.0, 2.0), AS_EXPECTED),  # z_mean 3.46
            ((37.05, 2.0, 30000, 37.0, 2.0), MEAN_OFF),  # 4.33
            ((36.95, 2.0, 30000, 37.0, 2.0), MEAN_OFF),
            ((37.0, 2.03, 30000, 37.0, 2.0), AS_EXPECTED),  # z_sd 3.67
            ((37.0, 2.04, 30000, 37.0, 2.0), SD_HIGH),  # 4.90
            ((37.0, 1.97, 30000, 37.0, 2.0), AS_EXPECTED),  # -3.67
            ((37.0, 1.96, 30000, 37.0, 2.0), SD_DEFICIT_VERDICT),  # 2 % low
            ((37.0, 1.94, 30000, 37.0, 2.0), SD_DEFICIT_VERDICT),  # 3 % low
            ((37.0, 1.911, 30000, 37.0, 2.0), SD_DEFICIT_VERDICT),  # -3.5 from 1.94
            ((37.0, 1.90, 30000, 37.0, 2.0), SD_TOO_LOW),  # -4.9 from 1.94
            # Fewer effective runs widen both errors: 2660 runs, 0.0388.
            ((37.1, 2.0, 2660, 37.0, 2.0), AS_EXPECTED),  # z_mean 2.58
            ((37.0, float("nan"), 30000, 37.0, 2.0), AS_EXPECTED),  # no runs
        ]
        for arguments, verdict in cases:
            self.assertEqual(verdict, judge_row(*arguments)[0], arguments)
        self.assertAlmostEqual(
            (37.04 - 37.0) / (2.0 / math.sqrt(30000)), judge_row(37.04, 2.0, 30000, 37.0, 2.0)[1]
        )
        # The effective runs against a count of which run each run is.
        for n_runs, copy, original in (
            (3000, 2809, 597),
            (2900, 2809, 597),
            (10, 4, 2),
            (10, 4, 1),
            (10, 10, 9),
            (30000, 11, 3),
            (7, 7, 1),
        ):
            cycle = (copy, original, n_runs)
            self.assertAlmostEqual(
                counted_runs(n_runs, copy, original), effective_runs(n_runs, cycle), msg=cycle
            )
        self.assertEqual(3000, effective_runs(3000, None))
        self.assertEqual(
            (2809, 597, 3000),
            seed_cycle(
                "Warning: run 2809 starts from the seed of run 597; runs 2809 to 3000 "
                "repeat earlier runs, so only 2808 of the 3000 runs are distinct."
            ),
        )

    def test_check_takes_a_sweeps_distinct_runs_from_its_point_table(self):
        # The sweep counted each point's distinct runs: check runs no
        # invocation again for its rows (this vantrel runs nothing).
        done = support.sweep(self.dir, ["r.txt", "n_repeats=3000", "seed=31"])
        self.assertEqual(0, done.returncode, done.stderr)
        failing = os.path.join(self.dir, "failing-vantrel")
        support.write(failing, "#!/bin/sh\nexit 1\n")
        os.chmod(failing, 0o755)
        outputs = []
        for vantrel in (support.VANTREL, failing):
            done = self.tool(
                support.RESULTS,
                ["check", "--vantrel", vantrel, "--vantrel-exact", support.VANTREL_EXACT, "r.txt"],
            )
            outputs.append((done.returncode, done.stdout, done.stderr))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(0, outputs[0][0], outputs[0])
        self.assertIn(
            ": a seed cycle: z_mean 0.97, z_sd 0.73 (sd +1.0 % from the exact "
            "2.6651), 2808 of 3000 runs distinct, 2660 effective",
            outputs[0][1],
        )
        # Without the point table the invocation is run again.
        os.remove(os.path.join(self.dir, "r.txt.points.tsv"))
        done = self.tool(
            support.RESULTS,
            ["check", "--vantrel", failing, "--vantrel-exact", support.VANTREL_EXACT, "r.txt"],
        )
        self.assertEqual(2, done.returncode, done.stderr)
        self.assertIn("vantrel failed again on", done.stderr)

    def test_sweep_options_of_the_other_mode_are_refused(self):
        # An option the sweep would not read is refused, not ignored.
        for options, message in (
            (["--exact", "--keep-workdir"], "--keep-workdir does not go with --exact"),
            (["--exact", "--collect", "w"], "--collect does not go with --exact"),
            (["--exact", "--tasks", "3"], "--tasks does not go with --exact"),
            (["--exact", "--wait"], "--wait does not go with --exact"),
            (["--csv", "r.txt"], "--csv only go with --exact"),
            (
                ["--vantrel-exact", support.VANTREL_EXACT, "r.txt"],
                "--vantrel-exact only go with --exact",
            ),
        ):
            done = support.sweep(self.dir, options + ["n_repeats=10"])
            self.assertEqual(
                (
                    2,
                    "",
                    "vantrel-sweep: error: %s\n"
                    "vantrel-sweep: nothing was run or written\n" % message,
                ),
                (done.returncode, done.stdout, done.stderr),
                options,
            )
        self.assertEqual(["always.txt", COEFFS], sorted(os.listdir(self.dir)))

    def test_programs_named_relative_to_the_current_folder(self):
        # A program named by a relative path, or by a bare name, is that
        # file in the current folder, also where the tool runs it from a
        # scratch folder; a folder is no program.
        self.results("r.txt", long_form(300, 2, 2, 5, "r.txt"))
        os.mkdir(os.path.join(self.dir, "bin"))
        programs = {
            "vantrel": support.VANTREL,
            "vantrel-exact": support.VANTREL_EXACT,
            "vantrel-target": support.VANTREL_TARGET,
        }
        for name, path in programs.items():
            os.symlink(path, os.path.join(self.dir, name))
            os.symlink(path, os.path.join(self.dir, "bin", name))
        for command, names in (
            ("check", ("vantrel", "vantrel-exact")),
            ("csv", ("vantrel-target", "vantrel-exact")),
        ):

            def run(form):
                options = [text for name in names for text in ("--" + name, form % {"name": name})]
                done = self.tool(support.RESULTS, [command] + options + ["r.txt"])
                return done.returncode, done.stdout, done.stderr

            absolute = run(os.path.join(self.dir, "%(name)s"))
            self.assertIn(absolute[0], (0, 1), absolute)
            for form in ("bin/%(name)s", "%(name)s", "./bin/../%(name)s"):
                self.assertEqual(absolute, run(form), (command, form))
            self.assertEqual(
                (2, "", "vantrel-results: error: no %s program at bin\n" % names[0]), run("bin")
            )

    def test_sweep_exact_answers_the_grid_in_grid_order(self):
        done = support.sweep(
            self.dir,
            [
                "--exact",
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "adaptive_opt=3,2",
                "final_step_size=2,1",
                "n_repeats=100",
            ],
        )
        self.assertEqual((0, ""), (done.returncode, done.stderr))
        lines = done.stdout.splitlines()
        header = lines[0].split("\t")
        self.assertEqual(
            [
                "n_initial_changepoints",
                "n_final_changepoints",
                "n_repeats",
                "starting_level",
                "starting_step_size",
                "final_step_size",
                "expt_opt",
                "adaptive_opt",
                "pfn_opt",
                "coeff_set_idx",
                "pfn_coefficient_filename",
                "mean",
                "sd",
                "stderr",
                "rms_stdev",
                "first_index_mean",
                "first_index_sd",
                "length_mean",
                "length_sd",
                "end_index_mean",
                "end_index_sd",
                "p_overrun",
                "p_give_up",
                "target_percent",
                "target_level",
                "exact_bias",
                "exact_rmse",
                "exact_sweat",
            ],
            header,
        )
        self.assertEqual(5, len(lines))
        # Position 6 (final_step_size) varies slower than position 8.
        for line, (final_step, rule) in zip(
            lines[1:], [("2", "3"), ("2", "2"), ("1", "3"), ("1", "2")]
        ):
            row = dict(zip(header, line.split("\t")))
            self.assertEqual(
                (final_step, rule, "100"),
                (row["final_step_size"], row["adaptive_opt"], row["n_repeats"]),
            )
            exact = exact_figures(
                self.dir,
                [
                    "20",
                    "12",
                    "100",
                    "36",
                    "4",
                    final_step,
                    "2",
                    rule,
                    "1",
                    "6",
                    "0",
                    "4",
                    "7777777",
                    "1",
                    COEFFS,
                ],
            )
            for name, value in exact.items():
                self.assertEqual(value, float(row[name]), name)

    def test_sweep_exact_csv_keeps_a_file_name_from_being_a_formula(self):
        # The file name is text, so it is escaped as vantrel-results csv
        # escapes it; the other settings are numbers and stay as given.
        support.write(os.path.join(self.dir, "=c.txt"), support.LINEAR_COEFFS)
        done = support.sweep(
            self.dir,
            [
                "--exact",
                "--csv",
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "n_repeats=100",
                "starting_step_size=+4",
                "pfn_coefficient_filename==c.txt",
            ],
        )
        self.assertEqual((0, ""), (done.returncode, done.stderr))
        row = list(csv.reader(io.StringIO(done.stdout)))[1]
        self.assertEqual(
            ["20", "12", "100", "36", "+4", "2", "2", "2", "1", "1", "'=c.txt"], row[:11]
        )

    def test_sweep_exact_reports_a_point_it_cannot_answer(self):
        done = support.sweep(
            self.dir,
            [
                "--exact",
                "--csv",
                "--vantrel-exact",
                support.VANTREL_EXACT,
                "pfn_coefficient_filename=%s,always.txt" % COEFFS,
            ],
        )
        self.assertEqual(1, done.returncode)
        table = list(csv.DictReader(io.StringIO(done.stdout)))
        self.assertEqual([COEFFS, "always.txt"], [row["pfn_coefficient_filename"] for row in table])
        self.assertNotEqual("NA", table[0]["mean"])
        self.assertEqual(("NA", "NA"), (table[1]["mean"], table[1]["exact_bias"]))
        self.assertIn("point 2 (", done.stderr)
        self.assertIn("no run can halt", done.stderr)
        self.assertEqual(1, done.stderr.count("\n"), done.stderr)

        done = support.sweep(self.dir, ["--exact", "results.txt", "n_repeats=10"])
        self.assertEqual(2, done.returncode)
        self.assertIn("with --exact the table goes to standard output", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "results.txt")))

    def test_plot_draws_exact_columns_and_the_exact_curve(self):
        self.results(
            "r.txt", *[long_form(200, step, rule, 5, "r.txt") for rule in (2, 3) for step in (1, 2)]
        )
        programs = [
            "--vantrel-exact",
            support.VANTREL_EXACT,
            "--vantrel-target",
            support.VANTREL_TARGET,
        ]
        cases = [
            (["-y", "stdev", "--exact"], 0, "exact (vantrel-exact)"),
            (["-y", "mean", "--exact", "--target"], 0, "exact (vantrel-exact)"),
            (["-y", "exact_sd"], 0, "exact sd of the threshold estimates (level)"),
            (
                ["-y", "mean_trials", "--exact"],
                2,
                "--exact draws the exact value beside -y mean or bias or stdev",
            ),
            (
                ["--exact", "--where", "stdev_cutoff=6"],
                2,
                "the exact columns are for the unlimited pass",
            ),
        ]
        for options, status, text in cases:
            out = os.path.join(self.dir, "p.svg")
            done = self.tool(
                support.PLOT,
                ["sweep", "r.txt", "-x", "final_step_size", "--lines", "adaptive_name", "-o", out]
                + programs
                + options,
            )
            self.assertEqual(status, done.returncode, (options, done.stderr))
            if status:
                self.assertIn(text, done.stderr)
                self.assertFalse(os.path.exists(out))
                continue
            with open(out, encoding="utf-8") as stream:
                self.assertIn(text, stream.read(), options)
            os.remove(out)
        # A categorical x axis: no line joins the rules' points, simulated
        # or exact; a numeric one joins both.
        plot = load_plot_module()
        figures = []
        save = plot.save
        plot.save = lambda figure, path, dpi: (figures.append(figure), save(figure, path, dpi))
        for x, joined in (("adaptive_name", False), ("final_step_size", True)):
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(
                    0,
                    plot.main(
                        [
                            "sweep",
                            os.path.join(self.dir, "r.txt"),
                            "-x",
                            x,
                            "--lines",
                            "final_step_size" if x == "adaptive_name" else "adaptive_name",
                            "--exact",
                            "-o",
                            os.path.join(self.dir, "c.png"),
                        ]
                        + programs
                    ),
                )
            # The points' lines (marker o) and the exact ones (x), not the
            # error bars' caps.
            lines = [
                line
                for line in figures[-1].axes[0].get_lines()
                if len(line.get_xdata()) > 1 and line.get_marker() in ("o", "x")
            ]
            self.assertEqual(4, len(lines), x)
            self.assertEqual({joined}, {line.get_linestyle() != "None" for line in lines}, x)


if __name__ == "__main__":
    support.main()
