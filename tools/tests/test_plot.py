"""vantrel-plot writes PNG pictures of the requested pixel size."""

import os
import struct
import tempfile
import unittest

import support
from test_results_reader import HAND_ROW, HEADER


def png_size(path):
    """(width, height) from the IHDR chunk that opens every PNG file."""
    with open(path, "rb") as stream:
        head = stream.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def table_row(cutoff, final_step_size, adaptive_opt, adaptive_name, mean):
    fields = HAND_ROW.split("\t")
    fields[0] = cutoff
    fields[6] = final_step_size
    fields[7] = mean
    fields[26] = adaptive_opt
    fields[29] = adaptive_name
    return "\t".join(fields)


def small_table():
    """Two rules at three final step sizes, unlimited and cutoff pass."""
    rows = [HEADER]
    for cutoff in ("999.99", "6.00"):
        for opt, name, base in (("2", "2U1D", 37.0), ("3", "3U1D", 34.0)):
            for step, offset in (("1.0000", 0), ("2.0000", 0.5),
                                 ("4.0000", 1.0)):
                rows.append(table_row(cutoff, step, opt, name,
                                      "%.4f" % (base + offset)))
    return "\n".join(rows) + "\n"


class PlotTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-plot-")
        self.dir = self.scratch.name
        support.write(os.path.join(self.dir, "table.txt"), small_table())

    def tearDown(self):
        self.scratch.cleanup()

    def plot(self, arguments):
        return support.run_tool(support.PLOT, arguments, self.dir)

    def test_sweep_picture_has_the_requested_size(self):
        # Each pass has six rows: two rules at three step sizes.
        cases = [
            (["-x", "final_step_size", "--lines", "adaptive_name"], (320, 240),
             "(2 lines, 6 rows)"),
            (["-x", "adaptive_name", "--lines", "final_step_size",
              "--where", "stdev_cutoff=6"], (400, 300), "(3 lines, 6 rows)"),
        ]
        for options, size, summary in cases:
            out = os.path.join(self.dir, "sweep.png")
            completed = self.plot(["sweep", "table.txt", "-o", out, "--size",
                                   "%dx%d" % size, "--dpi", "80"] + options)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertIn(summary, completed.stdout)
            self.assertGreater(os.path.getsize(out), 1000)
            self.assertEqual(size, png_size(out), options)
            os.remove(out)

    def test_rows_that_differ_in_an_unplotted_setting_are_refused(self):
        out = os.path.join(self.dir, "sweep.png")
        completed = self.plot(["sweep", "table.txt", "-x", "final_step_size",
                               "-o", out])
        self.assertEqual(2, completed.returncode)
        self.assertIn("several rows at final_step_size=1.0 differ in "
                      "adaptive_opt, adaptive_name; choose one with --where",
                      completed.stderr)
        self.assertFalse(os.path.exists(out))

    def test_histogram_of_run_lines(self):
        support.write(os.path.join(self.dir, "c.txt"), support.LINEAR_COEFFS)
        completed = support.run_vantrel(
            ["20", "12", "25", "36", "4", "2", "2", "2", "1", "6", "0", "2",
             "7777777", "1", "c.txt"], self.dir)
        self.assertEqual(25, completed.stdout.count("\nrun "))
        support.write(os.path.join(self.dir, "runs.txt"), completed.stdout)
        out = os.path.join(self.dir, "hist.png")
        completed = self.plot(["hist", "runs.txt", "-o", out, "--bins", "8"])
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn("(25 runs)", completed.stdout)
        self.assertEqual((800, 600), png_size(out))

    def test_histogram_without_run_lines_is_refused(self):
        completed = self.plot(["hist", "table.txt", "-o", "hist.png"])
        self.assertEqual(2, completed.returncode)
        self.assertIn("holds no run lines", completed.stderr)


if __name__ == "__main__":
    support.main()
