"""The observers with a lapse rate through the tools: a sweep over the
coefficient sets of the logistic example and one over two Weibull files,
read back by vantrel-results with their names, targets and exact figures."""

import csv
import io
import math
import os
import shutil
import tempfile
import unittest

import support

EXAMPLES = os.path.join(support.REPO_DIR, "examples")
TRACKED = 100 * 0.5**0.5  # rule 2
# A steeper Weibull with a lapse of 0.01, beside the example's.
STEEP_WEIBULL = "1 3\n37 -3 0.01\n"


def logistic_level(lapse):
    """Where 50 + (50 - 100 lapse) / (1 + exp(0.2 (X - 37))) is TRACKED."""
    share = (TRACKED - 50) / (50 - 100 * lapse)
    return 37 + 5 * math.log(1 / share - 1)


def weibull_level(beta, lapse):
    """Where 50 + (50 - 100 lapse) (1 - exp(-(X / 37)^beta)) is TRACKED."""
    share = (TRACKED - 50) / (50 - 100 * lapse)
    return 37 * (-math.log(1 - share)) ** (1 / beta)


class LapseObserversTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-lapses-")
        self.dir = self.scratch.name
        for name in ("test_pfn_coeffs_pfn31.txt", "test_pfn_coeffs_pfn32.txt"):
            shutil.copy(os.path.join(EXAMPLES, name), self.dir)
        support.write(os.path.join(self.dir, "steep.txt"), STEEP_WEIBULL)

    def tearDown(self):
        self.scratch.cleanup()

    def swept_table(self, settings):
        done = support.sweep(self.dir, ["r.txt", "n_repeats=2000"] + settings)
        self.assertEqual(0, done.returncode, done.stderr)
        done = support.run_tool(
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
            self.dir,
        )
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual("", done.stderr)
        return [
            line
            for line in csv.DictReader(io.StringIO(done.stdout))
            if line["stdev_cutoff"] == "999.99"
        ]

    def check_row(self, line, name, lapse, level):
        self.assertEqual(name, line["pfn_name"])
        self.assertEqual(3, int(line["pfn_coefficient_count"]))
        self.assertEqual(lapse, float(line["coeff_3"]))
        self.assertAlmostEqual(level, float(line["target_level"]), places=9)
        self.assertAlmostEqual(float(line["mean"]) - level, float(line["bias"]), places=9)
        # Seed 7777777: the simulated mean lies within 4 of its standard
        # errors of the exact one.
        self.assertLess(abs(float(line["z_mean"])), 4, line)

    def test_sweep_over_the_sets_of_the_logistic(self):
        table = self.swept_table(
            [
                "pfn_opt=31",
                "coeff_set_idx=1,2,3",
                "pfn_coefficient_filename=test_pfn_coeffs_pfn31.txt",
            ]
        )
        self.assertEqual(["1", "2", "3"], [line["coeff_set_idx"] for line in table])
        for line, lapse in zip(table, (0, 0.02, 0.05)):
            self.check_row(line, "logistic", lapse, logistic_level(lapse))

    def test_sweep_over_two_weibull_files(self):
        table = self.swept_table(
            ["pfn_opt=32", "pfn_coefficient_filename=test_pfn_coeffs_pfn32.txt,steep.txt"]
        )
        self.assertEqual(
            ["test_pfn_coeffs_pfn32.txt", "steep.txt"],
            [line["pfn_coefficient_filename"] for line in table],
        )
        self.check_row(table[0], "weibull", 0, weibull_level(-5, 0))
        self.check_row(table[1], "weibull", 0.01, weibull_level(-3, 0.01))


if __name__ == "__main__":
    support.main()
