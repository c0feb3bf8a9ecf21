"""vantrel-plot search: the figures of a small search's ranked table (the
Pareto front against one found here, the distance of each observer's
threshold from each design's own start), each format at a journal column,
and the tables it refuses."""

import os
import subprocess
import tempfile
import unittest

import support
from test_plot import pdf_pages, png_size, svg_size
from vantrel_tools import plot_cli, plot_search

# Eight designs (two rules, two starts, two step schedules) for two
# observers, thresholds 30 and 40.
SPACE = 'rule = 2down1up, 3down1up\nstart = 34, 38\nsteps = "4*2,2", 4\n'

SEARCH = [
    "--tsv",
    "space.txt",
    "--observer",
    "logistic:alpha=30..40/10,beta=-0.2,lapse=0.02",
    "--alternatives",
    "2",
    "--stop",
    "changepoints=10",
    "--estimate",
    "skip-changepoints=2",
]


def columns(table_text):
    """{column: [cell of each row]} of a TSV table."""
    lines = [line.split("\t") for line in table_text.splitlines()]
    return {name: [row[i] for row in lines[1:]] for i, name in enumerate(lines[0])}


class PlotSearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantrel-plot-search-")
        cls.dir = cls.scratch.name
        support.write(os.path.join(cls.dir, "space.txt"), SPACE)
        program = os.path.join(os.path.dirname(support.VANTREL), "vantrel-search")
        completed = subprocess.run(
            [program] + SEARCH, cwd=cls.dir, capture_output=True, text=True, check=True
        )
        cls.table = completed.stdout
        support.write(os.path.join(cls.dir, "ranked.tsv"), cls.table)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def plot(self, arguments):
        return support.run_tool(support.PLOT, ["search"] + arguments, self.dir)

    def figure(self, arguments):
        options = plot_cli.parse_arguments(["search", self.path("ranked.tsv")] + arguments)
        figure, _ = plot_search.draw_search(options)
        return figure.axes[0]

    def test_each_format_at_a_journal_column_with_nothing_cut_off(self):
        # 3.5 x 2.6 in: 252 x 187.2 points, 1050 x 780 pixels at 300 dpi.
        for figure, summary in (
            ("pareto", "8 designs, 7 on the front"),
            ("distance", "5 designs, 2 observers"),
        ):
            for extension in ("png", "pdf", "svg"):
                name = "%s.%s" % (figure, extension)
                completed = self.plot(
                    ["ranked.tsv", "--figure", figure, "-o", name]
                    + ["--size", "3.5x2.6in", "--dpi", "300"]
                )
                self.assertEqual(0, completed.returncode, completed.stderr)
                self.assertEqual("", completed.stderr, name)
                self.assertEqual(
                    "vantrel-plot: %s written (%s)\n" % (name, summary), completed.stdout
                )
                if extension == "png":
                    self.assertEqual((1050, 780), png_size(self.path(name)))
                elif extension == "pdf":
                    self.assertEqual([(252.0, 187.2)], pdf_pages(self.path(name)))
                else:
                    width, height, text = svg_size(self.path(name))
                    self.assertEqual((252.0, 187.2), (width, height))
        text = svg_size(self.path("distance.svg"))[2]
        self.assertIn("rank: rule, start, steps", text)
        self.assertIn("1: 3down1up, 34, 4*2,2", text)
        self.assertIn("observer's threshold \u2212 start level (level)", text)
        self.assertIn("Pareto front (7), by rank", svg_size(self.path("pareto.svg"))[2])

    def test_the_front_is_the_designs_no_other_beats_on_both(self):
        cells = columns(self.table)
        designs = [
            (float(trials), float(rmse), rank)
            for trials, rmse, rank in zip(cells["mean_trials"], cells["rmse"], cells["rank"])
        ]
        front = sorted(
            (trials, rmse, rank)
            for trials, rmse, rank in designs
            if not any(
                t <= trials and r <= rmse and (t, r) != (trials, rmse) for t, r, _ in designs
            )
        )
        self.assertTrue(2 <= len(front) < len(designs))
        axes = self.figure(["-o", "front.png"])
        everything, drawn_front = axes.lines
        self.assertEqual(
            sorted(designs),
            sorted(zip(everything.get_xdata(), everything.get_ydata(), cells["rank"])),
        )
        self.assertEqual(
            [(t, r) for t, r, _ in front],
            list(zip(drawn_front.get_xdata(), drawn_front.get_ydata())),
        )
        self.assertEqual([rank for _, _, rank in front], [text.get_text() for text in axes.texts])

    def test_distance_is_each_threshold_from_each_designs_own_start(self):
        cells = columns(self.table)
        axes = self.figure(["--figure", "distance", "--top", "3", "-o", "distance.png"])
        self.assertEqual(3, len(axes.lines))
        for at, line in enumerate(axes.lines):
            start = float(cells["start"][at])
            self.assertEqual([30 - start, 40 - start], list(line.get_xdata()))
            self.assertEqual(
                [float(cells["o1_rmse"][at]), float(cells["o2_rmse"][at])], list(line.get_ydata())
            )
            self.assertEqual(
                "%s: %s, %s, %s"
                % (at + 1, cells["rule"][at], cells["start"][at], cells["steps"][at]),
                line.get_label(),
            )

    def test_a_linear_observer_is_placed_by_its_level_measured(self):
        header = "rank\trmse\tmean_trials\tpareto\to1_level\to1_rmse\tstart_level\to1_threshold"
        support.write(self.path("linear.tsv"), header + "\n1\t2\t30\t1\t40.5\t2\t36\tnan\n")
        completed = self.plot(["linear.tsv", "--figure", "distance", "-o", "linear.svg"])
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(
            "vantrel-plot: warning: an observer has no threshold of its own (a linear "
            "observer): the distance is that of the level measured, ok_level\n",
            completed.stderr,
        )
        self.assertIn(
            "observer's level measured \u2212 start level", svg_size(self.path("linear.svg"))[2]
        )

    def test_what_it_cannot_draw_is_one_line_and_no_picture(self):
        older = "\t".join(self.table.splitlines()[0].split("\t")[:-3])
        csv = self.table.replace("\t", ",")
        for name, text, arguments, message in (
            ("missing.tsv", None, [], "missing.tsv: No such file or directory"),
            ("empty.tsv", "", [], "empty.tsv is empty, not a table of vantrel-search --tsv"),
            (
                "sweep.tsv",
                "#stdev_cutoff\tN_runs\n999.99\t20\n",
                [],
                "sweep.tsv is not a table of vantrel-search --tsv: its header lacks rank, rmse, "
                "mean_trials, pareto",
            ),
            (
                "ranked.csv",
                csv,
                [],
                "ranked.csv is not a table of vantrel-search --tsv: its header lacks rank, rmse, "
                "mean_trials, pareto (a CSV table? give the one --tsv writes)",
            ),
            (
                "header.tsv",
                self.table.splitlines()[0] + "\n",
                [],
                "header.tsv ranks no design: no design met the search",
            ),
            (
                "torn.tsv",
                self.table.splitlines()[0]
                + "\n"
                + "\t".join(self.table.splitlines()[1].split("\t")[:20]),
                [],
                "torn.tsv:2: 20 cells, the header has 29 (a table cut short?)",
            ),
            (
                "older.tsv",
                older + "\n" + "\t".join(self.table.splitlines()[1].split("\t")[:-3]) + "\n",
                ["--figure", "distance"],
                "older.tsv has no start_level and ok_threshold columns (a table of an earlier "
                "vantrel-search): run the search again",
            ),
            ("ranked.tsv", None, ["--top", "2"], "--top chooses the designs of --figure distance"),
            (
                "ranked.tsv",
                None,
                ["--figure", "distance", "--top", "0"],
                "--top must be at least 1",
            ),
        ):
            with self.subTest(name=name, arguments=arguments):
                if text is not None:
                    support.write(self.path(name), text)
                completed = self.plot([name, "-o", "refused.png"] + arguments)
                self.assertEqual(2, completed.returncode)
                self.assertEqual("vantrel-plot: error: %s\n" % message, completed.stderr)
                self.assertEqual("", completed.stdout)
                self.assertFalse(os.path.exists(self.path("refused.png")))


if __name__ == "__main__":
    support.main()
