"""The sweep's recovery rules on small work folders made by hand: which
points a resume runs again, what the collect writes or refuses, how the
collect's journal finds the rows a cut-short batch left, the header of a
table that is empty, the point table's lines, --exact where no thread
starts, and the package's imports running one way."""

import ast
import contextlib
import errno
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import support
from vantrel_tools import reader as vantrel_results
from vantrel_tools import appending, cli, collect, journal, points, pool, progress, results_cli
from vantrel_tools import sweep, workdir
from vantrel_tools.grid import NAMES

HEADER = None  # the header line vantrel writes, from the first fixture run
ROWS = {}  # {seed: (unlimited row, cutoff row)} as vantrel wrote them


def point_of(seed):
    """vantrel's 15 positions of the fixture's point with the seed."""
    values = dict(zip(NAMES, "20 12 20 36 4 2 2 2 1 6 0 4 0 1 test_pfn_coeffs_pfn1.txt".split()))
    values["seed"] = str(seed)
    return tuple(values[name] for name in NAMES)


SEEDS = (1, 2, 3, 4)
POINTS = [(number, "up0-test", point_of(seed)) for number, seed in enumerate(SEEDS, start=1)]


def setUpModule():
    global HEADER
    folder = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
    try:
        support.write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
        for seed in SEEDS:
            results = os.path.join(folder, "r%d.txt" % seed)
            support.run_vantrel(list(point_of(seed)) + [results], folder)
            lines = support.read_lines(results)
            HEADER, ROWS[seed] = lines[0], (lines[1], lines[2])
    finally:
        shutil.rmtree(folder)


GIVE_UP_OUTPUT = [
    "Run length exceeds array bounds:  overrun_ct = %d.  Trying again..." % n for n in range(1, 11)
] + ["Run length exceeds array bounds:  overrun_ct = 11.  Giving up."]


class WorkFolder(unittest.TestCase):
    """A work folder holding the fixture's points, rows and logs as a test
    lays them out."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
        self.addCleanup(shutil.rmtree, self.top)
        self.results = os.path.join(self.top, "r.txt")
        self.workdir = self.results + ".sweep"
        os.mkdir(self.workdir, 0o700)
        for sub in workdir.WORKDIR_FOLDERS:
            os.mkdir(os.path.join(self.workdir, sub))
        support.write(
            os.path.join(self.workdir, "points.txt"),
            "".join("%d\t%s\t%s\n" % (n, folder, " ".join(p)) for n, folder, p in POINTS),
        )
        workdir.save_state(
            self.workdir,
            {
                "results": self.results,
                "header": HEADER,
                "shown": [12],
                "mode": "local",
                "keep": True,
                "jobs": [],
                "collected": False,
            },
        )

    def lay_out(self, rows=(), log=()):
        """rows/task-1.txt holding the rows of the seeds in rows, and
        logs/task-1.log the invocations in log: (point number, exit status
        or None for one cut short, output lines)."""
        lines = [HEADER] + [row for seed in rows for row in ROWS[seed]]
        support.write(os.path.join(self.workdir, "rows", "task-1.txt"), "\n".join(lines) + "\n")
        text = ""
        for number, status, output in log:
            text += "== point %d: vantrel %s\n" % (number, " ".join(POINTS[number - 1][2]))
            text += "".join(line + "\n" for line in output)
            if status is not None:
                text += "== point %d: exit status %d\n" % (number, status)
        support.write(os.path.join(self.workdir, "logs", "task-1.log"), text)


class ResumeTest(WorkFolder):
    def test_finished_points_are_those_with_rows_and_exit_status_0_or_that_gave_up(self):
        # (rows written, invocations logged, finished)
        cases = [
            ((1,), [(1, 0, [])], True),
            # Exit status 0 and no rows: the rows were lost, run it again.
            ((), [(1, 0, [])], False),
            # Rows, but cut short before its exit status: the point table
            # would lack its overruns.
            ((1,), [(1, None, [])], False),
            ((1,), [(1, 1, ["Error: no"])], False),
            ((), [(1, 1, GIVE_UP_OUTPUT)], True),
            # A failure, then --resume ran it to the end.
            ((1,), [(1, 1, ["Error: no"]), (1, 0, [])], True),
            ((), [], False),
        ]
        for rows, log, finished in cases:
            self.lay_out(rows, log)
            numbered = [(number, point) for number, _, point in POINTS[:1]]
            self.assertEqual(
                {1} if finished else set(),
                points.finished_numbers(self.workdir, numbered),
                (rows, log),
            )

    def test_resume_runs_again_only_the_unfinished_points(self):
        self.lay_out((1, 2, 3), [(1, 0, []), (2, None, []), (4, 0, [])])
        grid = [point for _, _, point in POINTS]
        self.assertEqual(
            [(1, grid[0], False), (2, grid[1], True), (3, grid[2], True), (4, grid[3], True)],
            sweep.plan(grid, self.workdir, resume=True),
        )
        self.assertEqual(
            [(n, p, True) for n, p in enumerate(grid, start=1)],
            sweep.plan(grid, self.workdir, resume=False),
        )


class CollectTest(WorkFolder):
    def test_every_point_with_rows_goes_in_grid_order_with_its_point_table(self):
        # Rows written out of grid order by the tasks; point 3 gave up.
        self.lay_out(
            (4, 2, 1),
            [(2, 0, []), (1, 0, ["Warning: the seed chain cycles"]), (3, 1, GIVE_UP_OUTPUT)]
            + [(4, 0, GIVE_UP_OUTPUT[:2])],
        )
        said = io.StringIO()
        with contextlib.redirect_stdout(said), contextlib.redirect_stderr(said):
            self.assertEqual(0, collect.collect_locked(self.workdir))
        self.assertIn("6 rows written to %s\n" % self.results, said.getvalue())
        self.assertEqual(
            "".join(line + "\n" for line in [HEADER] + [row for s in (1, 2, 4) for row in ROWS[s]]),
            support.read(self.results),
        )
        table = [
            line.split("\t")[15:] for line in support.read_lines(self.results + ".points.tsv")[1:]
        ]
        self.assertEqual(
            [
                ["ok", "0", "20", "Warning: the seed chain cycles"],
                ["ok", "0", "20", ""],
                ["gave_up", "11", "NA", ""],
                ["ok", "2", "20", ""],
            ],
            table,
        )
        self.assertTrue(workdir.load_state(self.workdir)["collected"])

    def test_an_empty_table_gets_its_header_line_before_the_first_row(self):
        # Made empty by hand, or by another writer under its name where the
        # file system has no hard links, and not yet given its header.
        support.write(self.results, "")
        support.write(self.results + ".points.tsv", "")
        self.lay_out((1, 2, 3, 4), [(n, 0, []) for n in (1, 2, 3, 4)])
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(0, collect.collect_locked(self.workdir))
        rows = [row for seed in SEEDS for row in ROWS[seed]]
        self.assertEqual(
            "".join(line + "\n" for line in [HEADER] + rows), support.read(self.results)
        )
        table = support.read_lines(self.results + ".points.tsv")
        self.assertEqual([vantrel_results.POINT_TABLE_HEADER, 4], [table[0], len(table[1:])])
        # The journal's batch looks for its rows behind the header: a
        # collect cut short before its done record writes none again.
        kept = journal.CollectJournal(self.workdir)
        kept.records = [r for r in kept.records if r[0] != "done"]
        self.assertEqual(
            len(rows), kept.rows_written("whole", self.results, journal.encoded_lines(rows))
        )

    def test_a_point_without_rows_writes_nothing(self):
        # Point 2 logged exit status 0, but its rows are not there.
        self.lay_out((1, 3, 4), [(n, 0, []) for n in (1, 2, 3, 4)])
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            self.assertEqual(1, collect.collect_locked(self.workdir))
        self.assertIn("point 2 (seed=2) has no rows", said.getvalue())
        self.assertFalse(os.path.exists(self.results))
        self.assertFalse(os.path.exists(self.results + ".points.tsv"))


class JournalTest(WorkFolder):
    def journal_of(self, records, torn=""):
        path = os.path.join(self.workdir, journal.CollectJournal.NAME)
        support.write(path, "".join("\t".join(map(str, r)) + "\n" for r in records) + torn)
        return journal.CollectJournal(self.workdir)

    def test_rows_of_a_batch_begun_and_not_done_are_looked_up_at_its_offset(self):
        rows = [(row + "\n").encode() for seed in SEEDS for row in ROWS[seed]]
        head = (HEADER + "\n").encode()
        digest = hashlib.sha256(b"".join(rows)).hexdigest()
        plan = ("rows", "whole", len(rows), digest)
        # (what the results file holds after its header, the journal's
        # batch records, rows already written)
        cases = [
            (b"", [], 0),
            (b"", [("begin", "whole", 0, 8, len(head), 0)], 0),
            (b"".join(rows[:3]), [("begin", "whole", 0, 8, len(head), 0)], 3),
            (b"".join(rows[:3]) + rows[3][:10], [("begin", "whole", 0, 8, len(head), 0)], 3),
            (
                b"".join(rows[:2]),
                [("begin", "whole", 0, 2, len(head), 0), ("done", "whole", 0, 2)],
                2,
            ),
            (
                b"".join(rows[:2]) + b"torn" + b"\n" + b"".join(rows[2:5]),
                [
                    ("begin", "whole", 0, 2, len(head), 0),
                    ("done", "whole", 0, 2),
                    ("begin", "whole", 2, 6, len(head) + len(b"".join(rows[:2])) + 4, 1),
                ],
                5,
            ),
            # Mended: the line feed that ends a fragment is not there.
            (b"torn" + b"".join(rows[:2]), [("begin", "whole", 0, 8, len(head) + 4, 1)], 0),
        ]
        for held, records, written in cases:
            support.write(self.results, "")
            with open(self.results, "wb") as stream:
                stream.write(head + held)
            found = self.journal_of([plan] + records)
            self.assertEqual(
                written, found.rows_written("whole", self.results, rows), (held, records)
            )

    def test_other_rows_than_planned_are_refused(self):
        found = self.journal_of([("rows", "whole", 2, "0" * 64)])
        with self.assertRaisesRegex(ValueError, "differ from the ones its collect began"):
            found.rows_written("whole", self.results, [b"a\n", b"b\n"])

    def test_a_torn_last_record_is_not_acted_on_and_ended_before_the_next(self):
        found = self.journal_of([("rows", "points", 1, "0" * 64)], torn="begin\tpoints\t0")
        self.assertFalse(found.began("points"))
        found.record("done", "whole", 0, 1)
        self.assertEqual(
            "rows\tpoints\t1\t%s\nbegin\tpoints\t0\ndone\twhole\t0\t1\n" % ("0" * 64),
            support.read(found.path),
        )


class NoHardLinksTest(unittest.TestCase):
    def test_a_new_table_gets_its_header_only_while_it_is_empty(self):
        # Without unnamed files or hard links the table is made empty under
        # its name; another writer may append its row, header first, before
        # this one takes the lock.
        folder = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
        self.addCleanup(shutil.rmtree, folder)
        real_open = os.open

        def refused_link(*arguments, **options):
            raise PermissionError(errno.EPERM, os.strerror(errno.EPERM))

        # (what the other writer appends meanwhile, the table after)
        cases = [(b"", b"#h\n"), (b"#h\nrow\n", b"#h\nrow\n")]
        for number, (meanwhile, after) in enumerate(cases):
            path = os.path.join(folder, "r%d.txt" % number)

            def no_unnamed_files(name, flags, *arguments, **options):
                if flags & os.O_TMPFILE == os.O_TMPFILE:
                    raise OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))
                descriptor = real_open(name, flags, *arguments, **options)
                if name == path and meanwhile:
                    other = real_open(name, os.O_WRONLY | os.O_APPEND)
                    os.write(other, meanwhile)
                    os.close(other)
                return descriptor

            with mock.patch("os.open", no_unnamed_files), mock.patch("os.link", refused_link):
                self.assertTrue(appending.publish_exclusive(path, b"#h\n"))
            with open(path, "rb") as stream:
                self.assertEqual(after, stream.read(), meanwhile)


class ExactTest(unittest.TestCase):
    def test_answered_on_this_thread_where_no_other_starts(self):
        # A tight memory limit (ulimit -v) lets the system start no thread.
        folder = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
        self.addCleanup(shutil.rmtree, folder)
        coeffs = os.path.join(folder, "c.txt")
        support.write(coeffs, support.LINEAR_COEFFS)
        arguments = ["--exact", "--vantrel-exact", support.VANTREL_EXACT, "-j", "3"]
        arguments += ["n_repeats=20", "final_step_size=1,2,4", "pfn_coefficient_filename=" + coeffs]

        def table():
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = cli.main(arguments)
            return status, out.getvalue(), err.getvalue()

        expected = table()
        self.assertEqual((0, 4, ""), (expected[0], len(expected[1].splitlines()), expected[2]))
        refused = RuntimeError("can't start new thread")
        with mock.patch.object(threading.Thread, "start", side_effect=refused):
            self.assertEqual(expected, table())


class NoThreadTest(unittest.TestCase):
    def test_the_tools_start_no_thread(self):
        # A thread whose start-up runs out of memory (a tight ulimit -v)
        # dies inside Python without a word, and Thread.start() then waits
        # for ever: the runs are watched from the tool's own thread.
        folder = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
        self.addCleanup(shutil.rmtree, folder)
        coeffs = os.path.join(folder, "c.txt")
        support.write(coeffs, support.LINEAR_COEFFS)
        grid = ["n_repeats=20", "seed=1,2", "pfn_coefficient_filename=" + coeffs]
        results = os.path.join(folder, "r.txt")
        # (the tool's main, its arguments)
        cases = [
            (cli.main, ["--vantrel", support.VANTREL, "-j", "2", results] + grid),
            (cli.main, ["--vantrel", support.VANTREL, "--check-seeds", results + "2"] + grid),
            (cli.main, ["--exact", "--vantrel-exact", support.VANTREL_EXACT, "-j", "2"] + grid),
            (results_cli.main, ["check", "--vantrel", support.VANTREL, results]),
        ]
        started = AssertionError("a thread was started")
        for main, arguments in cases:
            out, err = io.StringIO(), io.StringIO()
            with mock.patch.object(threading.Thread, "start", side_effect=started):
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                    status = main(arguments)
            self.assertEqual(0, status, (arguments, err.getvalue()))


class ProcessorsTest(unittest.TestCase):
    @unittest.skipUnless(hasattr(os, "sched_setaffinity"), "no CPU affinity on this system")
    def test_a_pinned_tool_counts_the_processors_it_may_use(self):
        # As under taskset -c N or a batch system's allocation of one core.
        first = min(os.sched_getaffinity(0))
        done = subprocess.run(
            [
                sys.executable,
                "-B",
                "-c",
                "from vantrel_tools import reader\n" "print(reader.available_processors())",
            ],
            cwd=support.TOOLS_DIR,
            preexec_fn=lambda: os.sched_setaffinity(0, {first}),
            capture_output=True,
            text=True,
        )
        self.assertEqual((0, "1\n", ""), (done.returncode, done.stdout, done.stderr))


class PointTableTest(unittest.TestCase):
    def test_lines(self):
        point = point_of(5)
        settings = "\t".join(point) + "\t"
        # (invocations of the point: (exit status, output), line)
        cases = [
            ([], "ok\tNA\t20\t"),
            ([(0, GIVE_UP_OUTPUT[:3])], "ok\t3\t20\t"),
            ([(1, GIVE_UP_OUTPUT)], "gave_up\t11\tNA\t"),
            ([(1, ["Error: no"]), (0, [])], "ok\t0\t20\t"),
            ([(0, []), (1, GIVE_UP_OUTPUT)], "ok\t0\t20\t"),
            (
                [(0, ["Warning: 12 distinct runs:\tthe seed chain cycles"])],
                "ok\t0\t20\tWarning: 12 distinct runs: the seed chain cycles",
            ),
        ]
        for runs, line in cases:
            invocations = {7: [(status, "log", output) for status, output in runs]}
            outcome = points.point_outcomes(invocations).get(7)
            self.assertEqual(settings + line, points.point_table_line(point, outcome), runs)

    def test_a_file_that_is_not_a_point_table_is_refused(self):
        folder = tempfile.mkdtemp(prefix="vantrel-sweep-modules-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "r.txt.points.tsv")
        header = vantrel_results.POINT_TABLE_HEADER
        # (content, refused plainly, refused when a torn end may be mended)
        cases = [
            ("", False, False),
            (header + "\n", False, False),
            (header + "\npart", True, False),
            ("# other\n", True, True),
        ]
        for content, refused, refused_torn in cases:
            support.write(path, content)
            for torn_end_ok, expected in ((False, refused), (True, refused_torn)):
                try:
                    points.check_point_table(path, torn_end_ok)
                    raised = False
                except OSError:
                    raised = True
                self.assertEqual(expected, raised, (content, torn_end_ok))


# Stands in for vantrel: prints its seed, and fails for seed 3.
FAKE_VANTREL = """#!/bin/sh
echo "seed ${13}"
[ "${13}" != 3 ]
"""


class PoolTest(WorkFolder):
    def test_every_point_runs_once_and_logs_its_exit_status(self):
        fake = os.path.join(self.top, "fake-vantrel")
        support.write(fake, FAKE_VANTREL)
        os.chmod(fake, 0o755)
        # Two task lists, the points out of grid order.
        lines = ["%d\t%s\t%s" % (n, "up0-test", " ".join(p)) for n, _, p in POINTS]
        support.write(os.path.join(self.workdir, "tasks", "task-1.txt"), lines[2] + "\n")
        support.write(
            os.path.join(self.workdir, "tasks", "task-2.txt"), lines[1] + "\n" + lines[0] + "\n"
        )
        for worker in (1, 2):
            os.makedirs(os.path.join(self.workdir, "run", "task-%d" % worker, "up0-test"))
        lock = workdir.lock_folder(self.workdir)
        self.addCleanup(os.close, lock)
        pool.run_pool(self.workdir, fake, 2, 4, progress.Progress(3, False), lock)
        invocations = points.point_invocations(self.workdir)
        self.assertEqual(
            {1: [(0, ["seed 1"])], 2: [(0, ["seed 2"])], 3: [(1, ["seed 3"])]},
            {n: [(status, out) for status, _, out in runs] for n, runs in invocations.items()},
        )
        self.assertEqual(
            ["1", "2", "3"],
            sorted(support.read_lines(os.path.join(self.workdir, "logs", "done.txt"))),
        )

    def test_a_point_that_cannot_start_is_logged_as_failed(self):
        support.write(
            os.path.join(self.workdir, "tasks", "task-1.txt"),
            "1\tmissing\t%s\n" % " ".join(POINTS[0][2]),
        )
        lock = workdir.lock_folder(self.workdir)
        self.addCleanup(os.close, lock)
        pool.run_pool(self.workdir, "/bin/true", 1, 1, progress.Progress(1, False), lock)
        [(status, _, output)] = points.point_invocations(self.workdir)[1]
        self.assertEqual(127, status)
        self.assertRegex(output[0], r"^vantrel-sweep: cannot run /bin/true: ")


def package_imports(folder):
    """{module: the package's modules it imports} for every module of the
    package in folder and its subpackages, named from the package down
    ("grid", "reader.rows", "reader" for reader/__init__.py), whether it
    imports them relatively or by the package's name."""
    top = os.path.basename(folder)
    modules = {}
    for root, _, files in os.walk(folder):
        package = os.path.relpath(root, folder).replace(os.sep, ".").strip(".")
        for name in files:
            if name.endswith(".py") and (package or name != "__init__.py"):
                module = (
                    package
                    if name == "__init__.py"
                    else ".".join(part for part in (package, name[:-3]) if part)
                )
                modules[module] = (package, os.path.join(root, name))
    imports = {}
    for module, (package, path) in modules.items():
        with open(path, encoding="utf-8") as stream:
            tree = ast.parse(stream.read())
        found = set()
        for node in ast.walk(tree):
            if not isinstance(node, ast.ImportFrom):
                continue
            if node.level:
                parts = package.split(".") if package else []
                parts = parts[: len(parts) - (node.level - 1)] + [node.module or ""]
            elif node.module == top or (node.module or "").startswith(top + "."):
                parts = node.module.split(".")[1:]
            else:
                continue
            within = ".".join(part for part in parts if part)
            for alias in node.names:
                target = ".".join(part for part in (within, alias.name) if part)
                found.add(target if target in modules else within)
        imports[module] = found & set(modules)
    return imports


class LayoutTest(unittest.TestCase):
    def test_the_modules_import_one_another_in_one_direction(self):
        imports = package_imports(os.path.join(support.TOOLS_DIR, "vantrel_tools"))
        # Each import is seen, relative or by the package's name.
        self.assertLessEqual({"reader", "grid"}, imports["tables"])
        self.assertLessEqual({"reader.rows", "reader.files"}, imports["reader.point_table"])
        order = []
        while len(order) < len(imports):
            ready = [m for m in imports if m not in order and imports[m] <= set(order)]
            self.assertTrue(ready, "a cycle among %s" % sorted(set(imports) - set(order)))
            order += sorted(ready)


if __name__ == "__main__":
    support.main()
