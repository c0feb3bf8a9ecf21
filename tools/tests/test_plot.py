"""vantrel-plot: pictures in each format at the requested size, the sweep's
columns, error bars and target, the histogram's lattice bins, and what it
does without matplotlib."""

import contextlib
import importlib.util
import io
import itertools
import math
import os
import re
import struct
import tempfile
import unittest

import support
from test_results_reader import HAND_ROW, HEADER
from vantrel_tools import plot_hist, plot_rows


def png_size(path):
    """(width, height) from the IHDR chunk that opens every PNG file."""
    with open(path, "rb") as stream:
        head = stream.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def pdf_pages(path):
    """[(width, height)] in points of every page of a PDF file."""
    with open(path, "rb") as stream:
        data = stream.read()
    if not data.startswith(b"%PDF-"):
        raise AssertionError("%s is not a PDF file" % path)
    pages = re.findall(
        rb"/Type /Page\b(?!s).*?/MediaBox \[ *([\d.]+) ([\d.]+) " rb"([\d.]+) ([\d.]+) *\]",
        data,
        re.S,
    )
    return [(float(x1) - float(x0), float(y1) - float(y0)) for x0, y0, x1, y1 in pages]


def svg_size(path):
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    match = re.search(r'<svg [^>]*width="([\d.]+)pt" height="([\d.]+)pt"', text)
    if not match:
        raise AssertionError("%s is not an SVG picture" % path)
    return float(match.group(1)), float(match.group(2)), text


def load_plot_module():
    """A fresh copy of vantrel-plot's command line, whose save a test may wrap."""
    path = os.path.join(support.TOOLS_DIR, "vantrel_tools", "plot_cli.py")
    spec = importlib.util.spec_from_file_location("vantrel_tools.plot_cli_copy", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def table_row(cutoff, n_runs, final_step_size, adaptive_opt, adaptive_name, mean, seed="-123"):
    fields = HAND_ROW.split("\t")
    fields[23] = seed
    fields[0] = cutoff
    fields[1] = n_runs
    fields[6] = final_step_size
    fields[7] = mean
    fields[26] = adaptive_opt
    fields[29] = adaptive_name
    return "\t".join(fields)


def small_table():
    """Two rules at three final step sizes, unlimited and cutoff pass; the
    cutoff pass accepts 17 to 19 of the 20 runs."""
    rows = [HEADER]
    for cutoff in ("999.99", "6.00"):
        for opt, name, base in (("2", "2U1D", 37.0), ("3", "3U1D", 34.0)):
            for step, offset, kept in (
                ("1.0000", 0, "19"),
                ("2.0000", 0.5, "18"),
                ("4.0000", 1.0, "17"),
            ):
                rows.append(
                    table_row(
                        cutoff,
                        "20" if cutoff == "999.99" else kept,
                        step,
                        opt,
                        name,
                        "%.4f" % (base + offset),
                    )
                )
    return "\n".join(rows) + "\n"


class PlotTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-plot-")
        self.dir = self.scratch.name
        support.write(self.path("table.txt"), small_table())

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def plot(self, arguments, env=None):
        return support.run_tool(support.PLOT, arguments, self.dir, env=env)

    def sweep_of_the_program(self):
        """A sweep of final step size 1 and 2 under rules 2 and 3."""
        support.write(self.path("c.txt"), support.LINEAR_COEFFS)
        for rule in ("2", "3"):
            for step in ("1", "2"):
                support.run_vantrel(
                    [
                        "20",
                        "12",
                        "200",
                        "36",
                        "4",
                        step,
                        "2",
                        rule,
                        "1",
                        "6",
                        "0",
                        "4",
                        "7777777",
                        "1",
                        "c.txt",
                        "sweep.txt",
                    ],
                    self.dir,
                )

    def test_each_format_at_a_journal_column_with_nothing_cut_off(self):
        self.sweep_of_the_program()
        # 3.5 x 2.6 in: 252 x 187.2 points, 1050 x 780 pixels at 300 dpi.
        for name in ("bias.png", "bias.pdf", "bias.svg"):
            completed = self.plot(
                [
                    "sweep",
                    "sweep.txt",
                    "-x",
                    "final_step_size",
                    "--lines",
                    "adaptive_name",
                    "-y",
                    "bias",
                    "--err",
                    "se",
                    "--target",
                    "--vantrel-target",
                    support.VANTREL_TARGET,
                    "-o",
                    name,
                    "--size",
                    "3.5x2.6in",
                    "--dpi",
                    "300",
                ]
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual("", completed.stderr, name)  # no text cut off
            self.assertIn("(2 lines, 4 rows)", completed.stdout)
            if name.endswith(".png"):
                self.assertEqual((1050, 780), png_size(self.path(name)))
            elif name.endswith(".pdf"):
                self.assertEqual([(252.0, 187.2)], pdf_pages(self.path(name)))
            else:
                width, height, text = svg_size(self.path(name))
                self.assertEqual((252.0, 187.2), (width, height))
                self.assertIn("200 runs per point", text)
                self.assertIn("target level (no bias)", text)
        # A title too long for the column is reported, not cut off silently.
        completed = self.plot(
            [
                "sweep",
                "sweep.txt",
                "-x",
                "final_step_size",
                "--where",
                "adaptive_opt=2",
                "-o",
                "long.png",
                "--size",
                "3.5x2.6in",
                "--dpi",
                "300",
                "--title",
                "W" * 400,
            ]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertRegex(
            completed.stderr, r"^vantrel-plot: warning: 'W+\\nW+.*" r"does not fit in the picture"
        )

    def test_sweep_columns_bars_and_title(self):
        cases = [
            # Categorical x: the rules side by side; the cutoff pass's title
            # gives the runs it accepted.
            (
                [
                    "-x",
                    "adaptive_name",
                    "--lines",
                    "final_step_size",
                    "--where",
                    "stdev_cutoff=6",
                    "--err",
                    "ci95",
                ],
                0,
                "(3 lines, 6 rows)",
                [
                    "17 to 19 runs per point",
                    "stdev_cutoff 6.0 pass",
                    "\u00b1 95 % confidence interval",
                ],
            ),
            (
                ["-x", "final_step_size", "--lines", "adaptive_name", "-y", "stdev"],
                0,
                "(2 lines, 6 rows)",
                ["20 runs per point", "sd of the threshold estimates (level)"],
            ),
            (
                ["-x", "final_step_size", "--lines", "adaptive_name", "-y", "stdev", "--err", "se"],
                2,
                "the table holds no spread of stdev",
                [],
            ),
            (
                ["-x", "final_step_size", "--lines", "adaptive_name", "-y", "stdev", "--target"],
                2,
                "--target draws the tracked threshold with -y mean",
                [],
            ),
            (["-x", "final_step_size", "-y", "nothing"], 2, "-y: unknown column 'nothing'", []),
            (
                ["-x", "final_step_size"],
                2,
                "several rows at final_step_size=1.0 differ in adaptive_opt, "
                "adaptive_name; choose one with --where",
                [],
            ),
        ]
        for options, status, summary, texts in cases:
            out = self.path("sweep.svg")
            completed = self.plot(["sweep", "table.txt", "-o", out] + options)
            self.assertEqual(status, completed.returncode, completed.stderr)
            if status:
                self.assertIn(summary, completed.stderr)
                self.assertEqual(1, completed.stderr.count("\n"), completed.stderr)
                self.assertFalse(os.path.exists(out))
                continue
            self.assertIn(summary, completed.stdout)
            _, _, svg = svg_size(out)
            for text in texts:
                self.assertIn(text, svg, options)
            os.remove(out)
        completed = self.plot(
            [
                "sweep",
                "table.txt",
                "-x",
                "adaptive_opt",
                "--where",
                "final_step_size=1",
                "-o",
                "x.jpg",
            ]
        )
        self.assertEqual(2, completed.returncode)
        self.assertIn("must end in .png, .pdf or .svg", completed.stderr)

    def test_histogram_of_run_lines(self):
        support.write(self.path("c.txt"), support.LINEAR_COEFFS)
        completed = support.run_vantrel(
            [
                "20",
                "12",
                "25",
                "36",
                "4",
                "2",
                "2",
                "2",
                "1",
                "6",
                "0",
                "2",
                "7777777",
                "1",
                "c.txt",
            ],
            self.dir,
        )
        self.assertEqual(25, completed.stdout.count("\nrun "))
        support.write(self.path("runs.txt"), completed.stdout)
        for name in ("hist.png", "hist.svg"):
            completed = self.plot(["hist", "runs.txt", "-o", name, "--bins", "8"])
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertIn("(25 runs, ", completed.stdout)
        self.assertEqual((800, 600), png_size(self.path("hist.png")))
        _, _, svg = svg_size(self.path("hist.svg"))
        self.assertIn("2IFC, 2U1D, linear: 25 runs; final step 2, 12 main", svg)

        # Without a report the settings must be given.
        support.write(
            self.path("lines.txt"),
            "".join(
                line + "\n"
                for line in support.read_lines(self.path("runs.txt"))
                if line.startswith("run ")
            ),
        )
        completed = self.plot(["hist", "lines.txt", "-o", "h.png"])
        self.assertEqual(2, completed.returncode)
        self.assertIn("give --final-step-size and --main-changepoints", completed.stderr)
        completed = self.plot(
            [
                "hist",
                "lines.txt",
                "-o",
                "h.png",
                "--final-step-size",
                "2",
                "--main-changepoints",
                "12",
            ]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)

        completed = self.plot(["hist", "table.txt", "-o", "hist.png"])
        self.assertEqual(2, completed.returncode)
        self.assertIn("holds no run lines", completed.stderr)

    def test_bad_inputs_are_one_line_errors(self):
        support.write(self.path("c.txt"), support.LINEAR_COEFFS)
        runs = support.run_vantrel(
            [
                "20",
                "12",
                "25",
                "36",
                "4",
                "2",
                "2",
                "2",
                "1",
                "6",
                "0",
                "2",
                "7777777",
                "1",
                "c.txt",
            ],
            self.dir,
        ).stdout
        first_mean = re.search(r"mean = *[^,]+", runs).group(0)
        step = re.search(r"final_step_size = *\S+", runs).group(0)
        hist = ["hist", "runs.txt", "-o", "h.png"]
        cases = [
            # (run output or None for runs.txt as it is, arguments, message)
            (
                runs.replace(first_mean, "mean = abc", 1),
                hist,
                r"runs.txt:\d+: the run's mean 'abc' is not a number",
            ),
            (
                runs.replace(first_mean, "mean = 1e308", 1),
                hist,
                r"runs.txt: the run means span \S+ to 1e\+308, too far",
            ),
            (
                runs.replace(first_mean, "mean = -1e308", 1),
                hist,
                r"runs.txt: the run means span -1e\+308 to",
            ),
            (
                runs.replace(step, "final_step_size = abc"),
                hist,
                r"runs.txt:\d+: final_step_size 'abc' is not a positive number",
            ),
            (
                runs.replace(step, "final_step_size = -2"),
                hist,
                r"runs.txt:\d+: final_step_size '-2' is not a positive number",
            ),
            (
                runs.replace(step, "final_step_size = nan"),
                hist,
                r"runs.txt:\d+: final_step_size 'nan' is not a positive number",
            ),
            (
                runs,
                hist + ["--size", "70000x100"],
                r"--size 70000x100 at --dpi 100 is 70000 x 100 pixels; a picture "
                r"has at most 65535 pixels each way and 100 million in all\n",
            ),
            (
                runs,
                hist + ["--size", "200x200in"],
                r"--size 200x200in at --dpi 100 is 20000 x 20000 pixels",
            ),
            # 800 x 600 pixels at 2000 or 100000 dots an inch leave no room
            # for text.
            (
                runs,
                hist + ["--dpi", "2000"],
                r"--size 800x600 at --dpi 2000 is 0.4 x 0.3 in, too small for text of "
                r"6 points: a picture is at least 1.5 x 1.1 in; lower --dpi or give "
                r"the size in inches \(--size 3.5x2.6in\)\n",
            ),
            (
                runs,
                hist + ["--dpi", "100000"],
                r"--size 800x600 at --dpi 100000 is 0.008 x 0.006 in, too small",
            ),
            # Neither a run output's settings nor a table's header line.
            (
                runs,
                ["sweep", "c.txt", "-x", "seed_at_start", "-o", "s.png"],
                r"c.txt is not a results table: line 1 is '# n_rows n_cols', not "
                r"the header line",
            ),
        ]
        for text, arguments, message in cases:
            support.write(self.path("runs.txt"), text)
            completed = self.plot(arguments)
            self.assertEqual(2, completed.returncode, message)
            self.assertRegex(completed.stderr, r"^vantrel-plot: error: " + message)
            self.assertEqual(1, completed.stderr.count("\n"), completed.stderr)
            self.assertFalse(os.path.exists(self.path(arguments[3])))

        # One run per point has no spread: points without bars, alone in
        # their set or beside points with bars.
        for repeats, step in (("1", "1"), ("1", "2"), ("20", "4")):
            support.run_vantrel(
                [
                    "20",
                    "12",
                    repeats,
                    "36",
                    "4",
                    step,
                    "2",
                    "2",
                    "1",
                    "6",
                    "0",
                    "4",
                    "7",
                    "1",
                    "c.txt",
                    "one.txt" if step != "4" else "mixed.txt",
                ],
                self.dir,
            )
        support.write(
            self.path("mixed.txt"),
            "".join(
                line + "\n"
                for line in support.read_lines(self.path("one.txt"))
                + support.read_lines(self.path("mixed.txt"))[1:]
            ),
        )
        for table, err, count in (
            ("one.txt", "sd", "2 of 2"),
            ("one.txt", "ci95", "2 of 2"),
            ("mixed.txt", "sd", "2 of 3"),
        ):
            completed = self.plot(
                ["sweep", table, "-x", "final_step_size", "--err", err, "-o", "one.png"]
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(
                "vantrel-plot: warning: no %s error bar at %s "
                "points: their spread is not a number (a pass of "
                "fewer than 2 runs)\n" % (err, count),
                completed.stderr,
            )

    def texts(self, name):
        """The texts of an SVG picture that are not numbers (tick labels)."""
        _, _, svg = svg_size(self.path(name))
        return [
            text
            for text in re.findall(r"<text[^>]*>([^<]*)</text>", svg)
            if re.search(r"[a-zA-Z]", text)
        ]

    def test_default_texts_are_words_and_the_title_says_what_was_chosen(self):
        # The table holds two seeds; a --where keeps one, another drops a
        # step size, and both show in the title.
        rows = small_table().splitlines()
        support.write(
            self.path("seeds.txt"),
            "\n".join(rows + [row.replace("\t-123\t", "\t-5\t") for row in rows[1:]]) + "\n",
        )
        completed = self.plot(
            [
                "sweep",
                "seeds.txt",
                "-x",
                "final_step_size",
                "--lines",
                "adaptive_name",
                "--where",
                "seed_at_start=-5",
                "--where",
                "mean=37.5",
                "-o",
                "w.svg",
            ]
        )
        self.assertEqual((0, ""), (completed.returncode, completed.stderr))
        self.assertEqual(
            [
                "final step size (level)",
                "mean threshold estimate (level) \u00b1 sd " "across runs",
                "rule",
                "2U1D",
                "3IFC, Gaussian_cdf: seed -5; 20 runs per point, unlimited pass; where "
                "mean=37.5",
            ],
            self.texts("w.svg"),
        )
        # Without a --where the seeds are two rows at each point.
        completed = self.plot(
            [
                "sweep",
                "seeds.txt",
                "-x",
                "final_step_size",
                "--lines",
                "adaptive_name",
                "-o",
                "w.svg",
            ]
        )
        self.assertEqual(
            (
                "",
                "vantrel-plot: error: several rows at final_step_size=1.0, "
                "adaptive_name=2U1D differ in seed_at_start; choose one "
                "with --where\n",
            ),
            (completed.stdout, completed.stderr),
        )

    def test_repeated_settings_are_warned_of_and_conflicting_ones_refused(self):
        rows = small_table().splitlines()
        support.write(self.path("twice.txt"), "\n".join(rows + rows[1:3]) + "\n")
        completed = self.plot(
            [
                "sweep",
                "twice.txt",
                "-x",
                "final_step_size",
                "--lines",
                "adaptive_name",
                "-o",
                "t.png",
            ]
        )
        self.assertEqual(
            (
                0,
                "vantrel-plot: warning: twice.txt holds 2 rows repeating the settings "
                "of an earlier row (the same invocation added again), the first 2U1D "
                "4+6 changepoints, steps 8 then 1 from 30, pfn_opt 6 (set 2 of "
                "/data/coeffs.txt), 20 runs, seed -123; each point is drawn once\n",
            ),
            (completed.returncode, completed.stderr),
        )
        self.assertIn("(2 lines, 8 rows)", completed.stdout)
        other = rows[1].replace("\t37.0000\t", "\t37.2500\t")
        support.write(self.path("twice.txt"), "\n".join(rows + [other]) + "\n")
        completed = self.plot(
            [
                "sweep",
                "twice.txt",
                "-x",
                "final_step_size",
                "--lines",
                "adaptive_name",
                "-o",
                "u.png",
            ]
        )
        self.assertEqual(2, completed.returncode)
        self.assertTrue(
            completed.stderr.endswith(
                "vantrel-plot: error: two rows at final_step_size=1.0, adaptive_name=2U1D "
                "have the same settings but differ in mean: one invocation is in the table "
                "twice with other results (check it with vantrel-results check)\n"
            ),
            completed.stderr,
        )
        self.assertFalse(os.path.exists(self.path("u.png")))

    def test_matplotlibs_warnings_are_lines_of_ours(self):
        completed = self.plot(
            [
                "sweep",
                "table.txt",
                "-x",
                "final_step_size",
                "--where",
                "adaptive_opt=2",
                "-o",
                "small.png",
                "--size",
                "1.5x1.1in",
                "--title",
                "word " * 60,
            ]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        lines = completed.stderr.splitlines()
        self.assertIn(
            "vantrel-plot: warning: constrained_layout not applied because "
            "axes sizes collapsed to zero.  Try making figure larger or axes "
            "decorations smaller.",
            lines,
        )
        for line in lines:
            self.assertTrue(line.startswith("vantrel-plot: warning: "), line)

    def test_labels_titles_and_legend_for_a_paper(self):
        self.sweep_of_the_program()
        table = small_table().replace("3U1D", "$3U1D$")
        support.write(self.path("table.txt"), table)
        completed = self.plot(
            [
                "sweep",
                "table.txt",
                "-x",
                "final_step_size",
                "--lines",
                "adaptive_name",
                "-o",
                "p.svg",
                "--title",
                "",
                "--xlabel",
                "final step (dB)",
                "--ylabel",
                "threshold $T$ (dB)",
                "--legend-title",
                "rule",
            ]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        _, _, svg = svg_size(self.path("p.svg"))
        texts = re.findall(r"<text[^>]*>([^<]*)</text>", svg)
        for text in ("final step (dB)", "threshold $T$ (dB)", "rule", "2U1D", "$3U1D$"):
            self.assertIn(text, texts)
        for text in texts:
            self.assertNotIn("runs per point", text)
            self.assertNotIn("final_step_size", text)
        # hist takes them too, and draws the target.
        support.write(self.path("c.txt"), support.LINEAR_COEFFS)
        support.write(
            self.path("runs.txt"),
            support.run_vantrel(
                [
                    "20",
                    "12",
                    "25",
                    "36",
                    "4",
                    "2",
                    "2",
                    "2",
                    "1",
                    "6",
                    "0",
                    "2",
                    "7777777",
                    "1",
                    "c.txt",
                ],
                self.dir,
            ).stdout,
        )
        completed = self.plot(
            [
                "hist",
                "runs.txt",
                "-o",
                "h.svg",
                "--target",
                "--vantrel-target",
                support.VANTREL_TARGET,
                "--xlabel",
                "$m$",
                "--title",
                "Runs",
            ]
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        _, _, svg = svg_size(self.path("h.svg"))
        texts = re.findall(r"<text[^>]*>([^<]*)</text>", svg)
        for text in ("$m$", "Runs", "target 37.72 (70.71 % correct)"):
            self.assertIn(text, texts)

    def test_axes_keep_most_of_a_journal_column(self):
        self.sweep_of_the_program()
        plot = load_plot_module()
        figures = []
        save = plot.save
        plot.save = lambda figure, path, dpi: (figures.append(figure), save(figure, path, dpi))
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(
                0,
                plot.main(
                    [
                        "sweep",
                        self.path("sweep.txt"),
                        "-x",
                        "final_step_size",
                        "--lines",
                        "adaptive_name",
                        "-y",
                        "bias",
                        "--target",
                        "--vantrel-target",
                        support.VANTREL_TARGET,
                        "--size",
                        "3.5x2.6in",
                        "--dpi",
                        "100",
                        "-o",
                        self.path("p.png"),
                    ]
                ),
            )
        # Title, legend above the axes and the labels in the rest.
        self.assertGreater(figures[0].axes[0].get_position().height, 0.65)

    def test_histogram_bins_hold_whole_lattice_points(self):
        plot = plot_hist
        # Means of 12 levels 2 apart lie 1/6 apart; the run lines print them
        # with two decimals.
        spacing = 2 / 12
        # From 31 + 1/6, the smallest mean is printed 0.0033 off its point
        # and the largest 0.0033 off the other way.
        for origin, bins in itertools.product((31, 31 + spacing), (1, 7, 20, 41, 60)):
            means = [float("%.2f" % (origin + k * spacing)) for k in (0, 1, 2, 5, 9, 10, 40, 41)]
            edges, per_bin, off = plot.lattice_bins(means, spacing, bins)
            self.assertLessEqual(off, plot.PRINTED_MEAN_ROUNDING)
            self.assertLessEqual(len(edges) - 1, bins)
            lattice = [origin + k * spacing for k in range(42)]
            for low, high in zip(edges, edges[1:]):
                inside = [x for x in lattice if low < x < high]
                self.assertEqual(per_bin, len(inside), (bins, low, high))
                # Edges halfway between lattice points, far from any mean.
                self.assertTrue(all(abs(mean - low) > spacing / 3 for mean in means))
            self.assertLess(edges[0], min(means))
            self.assertGreater(edges[-1], max(means))

    def test_confidence_intervals_use_tabulated_t_quantiles(self):
        plot = plot_rows
        # 97.5 % points of Student's t, as printed tables give them.
        for degrees, quantile in (
            (1, 12.706),
            (2, 4.303),
            (5, 2.571),
            (10, 2.228),
            (30, 2.042),
            (120, 1.980),
            (29999, 1.960),
        ):
            self.assertAlmostEqual(quantile, plot.t_quantile_975(degrees), places=3, msg=degrees)
        self.assertTrue(math.isnan(plot.t_quantile_975(0)))

    def test_without_matplotlib(self):
        # A matplotlib that cannot be imported stands in for a missing one.
        fake = self.path("fake")
        os.makedirs(os.path.join(fake, "matplotlib"))
        support.write(
            os.path.join(fake, "matplotlib", "__init__.py"),
            "raise ImportError(\"No module named 'matplotlib'\")\n",
        )
        env = dict(os.environ, PYTHONPATH=fake)
        for arguments in (["--help"], ["sweep", "--help"], ["hist", "--help"]):
            completed = self.plot(arguments, env=env)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertIn("usage:", completed.stdout)
        completed = self.plot(["--version"], env=env)
        self.assertEqual(("vantrel-plot 1.00\n", 0), (completed.stdout, completed.returncode))
        completed = self.plot(
            [
                "sweep",
                "table.txt",
                "-x",
                "final_step_size",
                "--where",
                "adaptive_opt=2",
                "-o",
                "s.png",
            ],
            env=env,
        )
        self.assertEqual(2, completed.returncode)
        self.assertEqual(
            "vantrel-plot: error: matplotlib is missing: install the "
            "Debian package python3-matplotlib\n",
            completed.stderr,
        )
        completed = support.run_tool(support.RESULTS, ["--help"], self.dir, env=env)
        self.assertEqual(0, completed.returncode, completed.stderr)
        completed = support.run_tool(support.RESULTS, ["--version"], self.dir, env=env)
        self.assertEqual("vantrel-results 1.00\n", completed.stdout)


if __name__ == "__main__":
    support.main()
