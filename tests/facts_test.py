"""The facts written down in more than one language agree with the program.

The C++ sources hold each fact once: the version (src/cli/version.h), the
defaults of the command line (src/cli/params.h), the adaptive rules
(src/staircase/rules.cc) and the results file's header and names
(src/results/). The tools, the user guide (docs/guide.md) and the manual
pages say them again; this test reads both sides and names every place that disagrees.
"""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from vantrel_tools import reader  # noqa: E402


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def cxx_version():
    return re.search(r'VANTREL_VERSION = "([^"]+)"', read("src", "cli", "version.h")).group(1)


# The command line's positions 1 to 15 in order, as Params names them.
POSITIONS = (
    "n_initial_changepoints",
    "n_final_changepoints",
    "n_repeats",
    "starting_level",
    "starting_step_size",
    "final_step_size",
    "expt_opt",
    "adaptive_opt",
    "pfn_opt",
    "stdev_cutoff_value",
    "save_separately_flag",
    "display_opt",
    "seed",
    "coeff_set_idx",
    "pfn_coefficient_filename",
)


def cxx_defaults():
    """{name: default as text} from the members of Params."""
    text = read("src", "cli", "params.h")
    defaults = {}
    for name in POSITIONS:
        match = re.search(r"\b%s = ([^;]+);" % name, text)
        defaults[name] = match.group(1).strip().strip('"')
    return defaults


def cxx_rules():
    """{adaptive_opt: (correct, incorrect, sign, long name, short name)}."""
    text = read("src", "staircase", "rules.cc")
    rules = {}
    for m in re.finditer(r'\{(-?\d+), (\d+), (\d+), ([+-]?\d+), "([^"]*)", "([^"]*)"\}', text):
        rules[int(m.group(1))] = (
            int(m.group(2)),
            int(m.group(3)),
            int(m.group(4)),
            m.group(5),
            m.group(6),
        )
    return rules


def same_value(a, b):
    try:
        return float(a) == float(b)
    except ValueError:
        return a == b


class Facts(unittest.TestCase):
    def test_version(self):
        version = cxx_version()
        self.assertEqual(version, reader.VERSION, "tools/vantrel_tools/reader/facts.py")
        for page in sorted(os.listdir(os.path.join(ROOT, "man"))):
            title = read("man", page).splitlines()[0]
            self.assertIn('"vantrel %s"' % version, title, "man/" + page)

    def test_defaults(self):
        defaults = cxx_defaults()
        guide = read("docs/guide.md")
        manual = read("man", "vantrel.1")
        sweep = read("tools", "vantrel_tools", "grid.py")
        for position, name in enumerate(POSITIONS, start=1):
            want = defaults[name]
            row = re.search(r"^\| %d \| `%s` \| `?([^`|]+?)`? \|" % (position, name), guide, re.M)
            self.assertIsNotNone(row, "guide: no row for %s" % name)
            self.assertTrue(
                same_value(want, row.group(1)),
                "guide: %s is %s, vantrel's default %s" % (name, row.group(1), want),
            )
            entry = re.search(r'^\.BR %d " %s " \(([^)]+)\)' % (position, name), manual, re.M)
            self.assertIsNotNone(entry, "man/vantrel.1: no entry for %s" % name)
            self.assertTrue(
                same_value(want, entry.group(1)),
                "man/vantrel.1: %s is %s, vantrel's default %s" % (name, entry.group(1), want),
            )
            # The sweep writes rows whatever vantrel's default display is.
            if name == "display_opt":
                continue
            kept = re.search(r'\("%s", \w+, "([^"]+)"\)' % name, sweep)
            self.assertIsNotNone(kept, "tools/vantrel_tools/grid.py: no position %s" % name)
            self.assertTrue(
                same_value(want, kept.group(1)),
                "tools/vantrel_tools/grid.py: %s is %s, vantrel's default %s"
                % (name, kept.group(1), want),
            )

        # The reader names the positions of a sweep's point table.
        self.assertEqual(POSITIONS, reader.POSITION_NAMES)

    def test_rules(self):
        rules = cxx_rules()
        self.assertEqual({2, -2, 3, -3, 4, -4, 999}, set(rules))
        self.assertEqual(
            {opt: rule[0] for opt, rule in rules.items()},
            reader.CORRECT_IN_A_ROW,
            "tools/vantrel_tools/reader/facts.py",
        )
        for opt, (correct, incorrect, sign, long_name, short_name) in rules.items():
            self.assertEqual(1, incorrect, opt)
            if opt == 999:
                continue
            self.assertEqual(sign, 1 if opt > 0 else -1, opt)
            self.assertEqual(short_name, "%d%s" % (correct, "U1D" if sign > 0 else "D1U"), opt)
        guide_row = re.search(
            r"^\| 8 \| `adaptive_opt` \|[^\n]*", read("docs/guide.md"), re.M
        ).group(0)
        manual = read("man", "vantrel.1")
        manual_entry = manual[manual.index('.BR 8 " adaptive_opt "') : manual.index('.BR 9 "')]
        target = re.search(r"is not a rule \(([^)]*)\)", read("src", "pfn", "target_main.cc"))
        self.assertEqual(
            sorted(rules),
            sorted(int(opt) for opt in re.findall(r"-?\d+", target.group(1))),
            "vantrel-target's message",
        )
        for opt in rules:
            shown = str(opt) if opt > 0 else "-%d" % -opt
            self.assertRegex(guide_row, r"(?<![\d-])%s(?!\d)" % re.escape(shown), "guide")
            self.assertRegex(
                manual_entry,
                r"(?<![\d-])%s(?!\d)" % re.escape(shown.replace("-", "\\-")),
                "man/vantrel.1",
            )

    def test_results_files(self):
        files = read("src", "results", "results_files.h") + read(
            "src", "results", "results_files.cc"
        )
        header = "".join(
            re.findall(
                r'"([^"]*)"',
                files[
                    files.index("RESULTS_HEADER =") : files.index(
                        ";", files.index("RESULTS_HEADER =")
                    )
                ],
            )
        )
        header = header.encode().decode("unicode_escape")
        names = header.lstrip("#").split("\t")
        # The header names the fields of a row, the three option names before
        # the three names where the rows have the options first; its last
        # name stands for the coefficient count and the coefficients.
        self.assertEqual(sorted(names[:-1]), sorted(reader.FIXED_COLUMNS[:-1]))
        self.assertEqual(
            ("pfn_coefficients...", "pfn_coefficient_count"), (names[-1], reader.FIXED_COLUMNS[-1])
        )
        for suffix in ("UNLIMITED_SUFFIX", "CUTOFF_SUFFIX"):
            cxx = re.search(r'%s = "([^"]+)"' % suffix, files).group(1)
            self.assertEqual(cxx, getattr(reader, suffix), suffix)
        collate = read("src", "stats", "collate.h")
        cutoff = re.search(r"UNLIMITED_STDEV_CUTOFF = ([0-9.]+);", collate).group(1)
        self.assertEqual(float(cutoff), reader.UNLIMITED_CUTOFF)


if __name__ == "__main__":
    unittest.main()
