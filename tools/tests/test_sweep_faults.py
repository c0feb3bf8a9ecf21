"""vantrel-sweep under hostile names, races and faults: names that GNU
parallel or a shell would read as code, collects side by side with vantrel
invocations on one results file, two sweeps on one work folder, work
folders planted by someone else, full disks and kills during the collect,
and set-ups cut short."""

import collections
import concurrent.futures
import contextlib
import fcntl
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import time
import unittest

import support
from vantrel_tools import reader as vantrel_results


def under_strace_env():
    """The environment of a command run under strace: LeakSanitizer cannot
    run under ptrace, so a sanitizer build's vantrel goes without it."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


SETTINGS = ["n_repeats=20", "seed=1,2"]


def seed_of(line):
    return line.split("\t")[23:24]


def sweep_process(folder, arguments, **options):
    """vantrel-sweep on the built vantrel started in folder, not waited for."""
    return support.sweep_process(folder, ["--vantrel", support.VANTREL] + arguments, **options)


def row_counts(path, expected_rows, writer_seeds=()):
    """{"lost", "torn", "duplicated", "headers"} counts of the file against
    the rows it should hold once each and the seeds whose two rows (the
    unlimited and the cutoff pass) plain vantrel invocations appended."""
    with open(path, encoding="utf-8") as stream:
        lines = stream.read().split("\n")
    counts = collections.Counter(lines[:-1])
    torn = 1 if lines[-1] else 0
    headers = counts.pop(lines[0], 0) if lines[0].startswith("#") else 0
    lost = sum(1 for row in expected_rows if counts[row] == 0)
    duplicated = sum(counts[row] - 1 for row in expected_rows if counts[row] > 1)
    by_seed = collections.Counter()
    for line, count in counts.items():
        if line in expected_rows:
            continue
        try:
            row = vantrel_results.parse_row(line, path)
        except vantrel_results.ResultsFormatError:
            torn += count
            continue
        if str(row["seed_at_start"]) not in writer_seeds:
            torn += count
            continue
        by_seed[(row["seed_at_start"], row["stdev_cutoff"])] += count
    duplicated += sum(count - 1 for count in by_seed.values())
    lost += 2 * len(writer_seeds) - len(by_seed)
    return {"lost": lost, "torn": torn, "duplicated": duplicated, "headers": headers}


def collect_into(workdir, copy, results):
    """The --collect command of a copy of a collected work folder, to
    collect into results."""
    shutil.copytree(workdir, copy, symlinks=True)
    with contextlib.suppress(FileNotFoundError):
        os.remove(os.path.join(copy, "collect.journal"))
    with open(os.path.join(copy, "sweep.json"), encoding="utf-8") as stream:
        state = json.load(stream)
    state.update(collected=False, results=results)
    support.write(os.path.join(copy, "sweep.json"), json.dumps(state))
    return [sys.executable, "-B", support.SWEEP, "--collect", copy]


class Scratch(support.ScratchFolderTest):
    def sweep(self, arguments, vantrel=None):
        return support.sweep(self.dir, arguments, vantrel)

    read = staticmethod(support.read)

    def sweep_under_strace(self, strace_options, arguments):
        """vantrel-sweep run in the folder under strace with its options;
        the test is skipped without strace."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        return subprocess.run(
            ["strace", "-f", "-qq"]
            + strace_options
            + [sys.executable, "-B", support.SWEEP, "--vantrel", support.VANTREL]
            + arguments,
            cwd=self.dir,
            env=under_strace_env(),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
        )

    def interrupted(self, settings, results="r.txt"):
        """A sweep of settings whose point 2 (seed 2) failed, its work
        folder waiting for --resume once the failure is gone."""
        wrapper = support.failing_vantrel(self.dir)
        completed = self.sweep([results] + settings, wrapper)
        self.assertEqual(1, completed.returncode, completed.stderr)
        os.remove(os.path.join(self.dir, "fail"))
        return wrapper


class HostileNamesTest(Scratch):
    def test_names_reach_the_runs_as_data(self):
        coeffs = "./%s/c.txt"
        os.mkdir(os.path.join(self.dir, "plain"))
        support.write(os.path.join(self.dir, "plain", "c.txt"), support.LINEAR_COEFFS)
        completed = self.sweep(
            ["./plain/r.txt", "pfn_coefficient_filename=" + coeffs % "plain"] + SETTINGS
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        reference = self.read(os.path.join(self.dir, "plain", "r.txt"))

        def run(name):
            folder = os.path.join(self.dir, name)
            os.mkdir(folder)
            support.write(os.path.join(folder, "c.txt"), support.LINEAR_COEFFS)
            os.symlink(support.VANTREL, os.path.join(folder, "vantrel"))
            return support.sweep(
                self.dir,
                ["--keep-workdir", "./%s/r.txt" % name, "pfn_coefficient_filename=" + coeffs % name]
                + SETTINGS,
                os.path.join(folder, "vantrel"),
            )

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            outcomes = list(pool.map(run, support.HOSTILE_NAMES))
        for name, completed in zip(support.HOSTILE_NAMES, outcomes):
            self.assertEqual(0, completed.returncode, (name, completed.stderr))
            self.assertEqual(
                reference.replace(coeffs % "plain", coeffs % name),
                self.read(os.path.join(self.dir, name, "r.txt")),
                name,
            )
        self.assertEqual([], support.planted(self.dir))


class CollectBesideVantrelTest(Scratch):
    """Collects and plain vantrel invocations appending to one file at once
    lose, tear and duplicate no row."""

    COLLECTS = 8
    ROUNDS = 10

    def prepared_workdirs(self, count, points=3):
        """count work folders, each of a sweep of its own seeds whose rows
        are ready to collect, with the results file's lines."""

        def run(index):
            folder = os.path.join(self.dir, "sweep-%d" % index)
            os.mkdir(folder)
            support.write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)
            seeds = ",".join(str(100 * index + s) for s in range(1, points + 1))
            completed = support.sweep(
                folder, ["--keep-workdir", "r.txt", "n_repeats=20", "seed=" + seeds]
            )
            self.assertEqual(0, completed.returncode, completed.stderr)
            return (
                os.path.join(folder, "r.txt.sweep"),
                support.read_lines(os.path.join(folder, "r.txt")),
            )

        with concurrent.futures.ThreadPoolExecutor(count) as pool:
            return list(pool.map(run, range(count)))

    def test_no_row_lost_torn_or_duplicated(self):
        # Each collect writes some pages of rows; each plain writer runs
        # vantrel again and again meanwhile (two rows a seed, each seed it
        # ran noted in ran.txt) until the collects have ended.
        prepared = self.prepared_workdirs(self.COLLECTS, points=30)
        collected = set()
        for _, lines in prepared:
            collected.update(lines[1:])
        writer = (
            'for seed; do [ -e ../stop ] && exit 0; "$0" 20 12 20 36 4 '
            '2 2 2 1 6 0 4 "$seed" 1 ../test_pfn_coeffs_pfn1.txt '
            '"$RESULTS" || exit 1; echo "$seed" >>ran.txt; done'
        )
        totals = collections.Counter()
        stop = os.path.join(self.dir, "stop")
        for round_number in range(self.ROUNDS):
            results = os.path.join(self.dir, "r-%d.txt" % round_number)
            writers, collects = [], []
            for index, (workdir, _) in enumerate(prepared):
                folder = os.path.join(self.dir, "v-%d-%d" % (round_number, index))
                os.mkdir(folder)
                writers.append(
                    subprocess.Popen(
                        ["sh", "-c", writer, support.VANTREL]
                        + [str(10000 * (index + 1) + s) for s in range(1000)],
                        cwd=folder,
                        stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE,
                        text=True,
                        env=dict(os.environ, RESULTS=results),
                    )
                )
                collects.append(
                    subprocess.Popen(
                        collect_into(workdir, "%s-%d" % (workdir, round_number), results),
                        stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE,
                        text=True,
                    )
                )
            outcomes = []
            for process in collects + [None] + writers:
                if process is None:
                    support.write(stop, "")
                    continue
                outcomes.append((support.communicate(process)[1], process.returncode))
            os.remove(stop)
            for stderr, status in outcomes:
                self.assertEqual(0, status, stderr)
            seeds = []
            for index in range(self.COLLECTS):
                ran = os.path.join(self.dir, "v-%d-%d" % (round_number, index), "ran.txt")
                if os.path.exists(ran):
                    seeds += support.read_lines(ran)
            totals.update(row_counts(results, collected, seeds))
        self.assertEqual(
            {"lost": 0, "torn": 0, "duplicated": 0, "headers": self.ROUNDS}, dict(totals)
        )

    def test_a_row_appended_while_the_collect_writes_stays(self):
        # The collect's writes to the file are held up for a second; a
        # vantrel invocation appends its row meanwhile.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        results = os.path.join(self.dir, "r.txt")
        process = subprocess.Popen(
            [
                "strace",
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-P",
                results,
                "-e",
                "trace=write",
                "-e",
                "inject=write:delay_enter=1000000",
                sys.executable,
                "-B",
                support.SWEEP,
                "--vantrel",
                support.VANTREL,
                results,
            ]
            + SETTINGS,
            cwd=self.dir,
            env=under_strace_env(),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        while process.poll() is None and not os.path.exists(results):
            time.sleep(0.01)
        folder = os.path.join(self.dir, "alone")
        os.mkdir(folder)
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
                "55",
                "1",
                "../test_pfn_coeffs_pfn1.txt",
                results,
            ],
            folder,
        )
        _, stderr = support.communicate(process)
        self.assertEqual(0, process.returncode, stderr)
        lines = support.read_lines(results)
        self.assertEqual(2, sum(1 for line in lines if seed_of(line) == ["55"]), lines)
        self.assertEqual(1 + 4 + 2, len(lines))

    def test_a_fragment_at_the_end_gets_a_line_feed_first(self):
        ((workdir, lines),) = self.prepared_workdirs(1)
        results = os.path.join(self.dir, "r.txt")
        support.write(results, lines[0] + "\n1000.00\t7")
        completed = subprocess.run(
            collect_into(workdir, workdir + "-copy", results),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(
            lines[0] + "\n1000.00\t7\n" + "".join(line + "\n" for line in lines[1:]),
            self.read(results),
        )


class LineSplitterNamesTest(Scratch):
    def test_names_with_what_some_splitters_take_for_line_ends(self):
        names = ["c%sx.txt" % c for c in "\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029"]
        for name in names:
            support.write(os.path.join(self.dir, name), support.LINEAR_COEFFS)
        settings = SETTINGS + ["pfn_coefficient_filename=" + ",".join(names)]
        self.interrupted(settings)
        workdir = os.path.join(self.dir, "r.txt.sweep")
        completed = self.sweep(["--status", workdir])
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn("8 of 16 points have their rows", completed.stdout)
        completed = self.sweep(["--resume", "--keep-workdir", "r.txt"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)
        rows = self.read(os.path.join(self.dir, "r.txt")).split("\n")[1:-1]
        self.assertEqual(
            [(name, seed) for seed in ("1", "2") for name in names for _ in range(2)],
            [(n, seed_of(row)[0]) for row in rows for n in names if n in row.split("\t")],
        )
        completed = self.sweep(["--collect", workdir])
        self.assertEqual(2, completed.returncode, completed.stderr)
        self.assertIn(
            "the rows of %s are in %s/r.txt already" % (workdir, self.dir), completed.stderr
        )


class OneSweepPerWorkFolderTest(Scratch):
    SETTINGS = ["n_repeats=20", "seed=1,2,3,4"]

    def test_a_held_work_folder_is_refused_in_one_line(self):
        self.interrupted(self.SETTINGS)
        workdir = os.path.join(self.dir, "r.txt.sweep")
        with open(os.path.join(workdir, "sweep.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for arguments in (["--resume", "r.txt"] + self.SETTINGS, ["--collect", workdir]):
                completed = self.sweep(arguments)
                self.assertEqual(
                    (
                        2,
                        "vantrel-sweep: error: another sweep holds the work "
                        "folder %s; wait for it to end\n" % workdir,
                    ),
                    (completed.returncode, completed.stderr),
                    arguments,
                )
        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.txt")))

    def test_two_resumes_at_once_write_the_rows_once(self):
        reference = self.reference(self.SETTINGS)
        for attempt in range(3):
            folder = os.path.join(self.dir, "try-%d" % attempt)
            os.mkdir(folder)
            results = os.path.join(folder, "r.txt")
            wrapper = self.interrupted(self.SETTINGS, results)
            processes = [
                sweep_process(self.dir, ["--vantrel", wrapper, "--resume", results] + self.SETTINGS)
                for _ in range(2)
            ]
            outcomes = sorted((p.wait(60), p.communicate()[1]) for p in processes)
            self.assertEqual([0, 2], [status for status, _ in outcomes], outcomes)
            self.assertEqual(1, len(outcomes[1][1].splitlines()), outcomes)
            self.assertNotIn("Traceback", outcomes[1][1])
            self.assertEqual(reference, self.read(results))
            support.write(os.path.join(self.dir, "fail"), "")


class PrivateWorkFolderTest(Scratch):
    def test_new_work_folder_is_private(self):
        completed = self.sweep(["--keep-workdir", "r.txt"] + SETTINGS)
        self.assertEqual(0, completed.returncode, completed.stderr)
        workdir = os.path.join(self.dir, "r.txt.sweep")
        self.assertEqual(0o700, os.stat(workdir).st_mode & 0o777)

    def test_planted_work_folders_are_refused(self):
        self.interrupted(SETTINGS)
        original = os.path.join(self.dir, "r.txt.sweep")
        victim = os.path.join(self.dir, "victim.txt")
        support.write(victim, "mine\n")

        def link_task_script(folder):
            os.remove(os.path.join(folder, "task.sh"))
            os.symlink(victim, os.path.join(folder, "task.sh"))

        def link_row_file(folder):
            os.symlink(victim, os.path.join(folder, "rows", "task-9.txt"))

        cases = [
            # (how the folder is planted, what the refusal says)
            (lambda f: (os.chown(f, 65534, 65534), link_task_script(f)), "belongs to another user"),
            (lambda f: os.chmod(f, 0o777), "can be written by other users"),
            (link_task_script, "holds a symlink %s/task.sh where the sweep writes"),
            (link_row_file, "holds a symlink %s/rows/task-9.txt where"),
        ]
        for number, (plant, message) in enumerate(cases):
            with self.subTest(message):
                if number == 0 and os.geteuid() != 0:
                    self.skipTest("only root can give a folder to another user")
                folder = os.path.join(self.dir, "planted-%d" % number)
                shutil.copytree(original, folder, symlinks=True)
                plant(folder)
                completed = self.sweep(["--resume", "--workdir", folder, "r.txt"] + SETTINGS)
                self.assertEqual(2, completed.returncode, message)
                self.assertIn(message.replace("%s", folder), completed.stderr)
                self.assertEqual(1, len(completed.stderr.splitlines()), completed.stderr)
                self.assertEqual("mine\n", self.read(victim))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.txt")))


def tree_of(top):
    """(path, contents or None for a folder) of everything under top."""
    found = []
    for folder, folders, files in os.walk(top):
        found += [(os.path.join(folder, name), None) for name in folders]
        found += [
            (os.path.join(folder, name), support.read(os.path.join(folder, name)))
            for name in files
            if not os.path.islink(os.path.join(folder, name))
        ]
    return found


def limited_file_size(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class FaultsDuringCollectTest(Scratch):
    def test_full_file_system_then_collecting_again_writes_each_row_once(self):
        split = ["save_separately_flag=1", "n_repeats=20"]
        earlier = ["seed=" + ",".join(str(s) for s in range(11, 21))]
        self.assertEqual(0, self.sweep(["r.txt"] + split + earlier).returncode)
        cutoff = os.path.join(self.dir, "r.txt.stdev_is_finite.txt")
        os.remove(os.path.join(self.dir, "r.txt.stdev_unlimited.txt"))
        before = self.read(cutoff)
        os.mkdir(os.path.join(self.dir, "alone"))
        completed = self.sweep(["--keep-workdir", "alone/r.txt", "seed=1,2,3"] + split)
        self.assertEqual(0, completed.returncode, completed.stderr)
        command = collect_into(
            os.path.join(self.dir, "alone", "r.txt.sweep"),
            os.path.join(self.dir, "w"),
            os.path.join(self.dir, "r.txt"),
        )
        # The cutoff file cannot take one more row; the new unlimited file
        # takes all of its own.
        completed = subprocess.run(
            command,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            preexec_fn=limited_file_size(len(before) + 100),
        )
        self.assertEqual(1, completed.returncode, completed.stderr)
        self.assertIn(
            "vantrel-sweep: cannot write %s: File too large; 0 of its 3 rows are in it" % cutoff,
            completed.stderr,
        )
        self.assertEqual(before, self.read(cutoff))

        completed = subprocess.run(
            command, stdin=subprocess.DEVNULL, capture_output=True, text=True
        )
        self.assertEqual(
            (
                0,
                "vantrel-sweep: 3 rows written to %s\n"
                "vantrel-sweep: summary of 3 points: 3 with rows, 0 gave up, 0 with a seed cycle, "
                "0 runs that overran and were run again; %s/r.txt.points.tsv has each point's "
                "outcome\n" % (cutoff, self.dir),
            ),
            (completed.returncode, completed.stdout),
            completed.stderr,
        )
        for suffix in (".stdev_unlimited.txt", ".stdev_is_finite.txt"):
            fresh = self.read(os.path.join(self.dir, "alone", "r.txt" + suffix))
            self.assertEqual(
                fresh if "unlimited" in suffix else before + fresh.split("\n", 1)[1],
                self.read(os.path.join(self.dir, "r.txt" + suffix)),
                suffix,
            )

    def resume_under_strace(self, results, inject):
        """--resume of the sweep into results, the writes to its journal
        given strace's inject= fault."""
        journal = os.path.join(results + ".sweep", "collect.journal")
        return subprocess.run(
            [
                "strace",
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-P",
                journal,
                "-e",
                "trace=write",
                "-e",
                "inject=write:" + inject,
                sys.executable,
                "-B",
                support.SWEEP,
                "--vantrel",
                support.VANTREL,
                "--resume",
                results,
            ]
            + SETTINGS,
            cwd=self.dir,
            env=under_strace_env(),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
        )

    def test_killed_or_failed_collect_goes_on_where_it_stopped(self):
        # Its journal records the plan, then that a batch begins, then that
        # it is written: a kill or a full disk at each, and a kill after the
        # rows went in with the last row cut short, as a kill during the
        # write would leave it.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        reference = self.reference(SETTINGS)
        last_row = reference.splitlines()[-1]
        cases = [
            ("signal=KILL:when=2", 0),
            ("signal=KILL:when=3", 0),
            ("signal=KILL:when=3", 25),
            ("error=ENOSPC:when=1", 0),
            ("error=ENOSPC:when=2", 0),
            ("error=ENOSPC:when=3", 0),
        ]
        for number, (inject, cut) in enumerate(cases):
            folder = os.path.join(self.dir, "case-%d" % number)
            os.mkdir(folder)
            results = os.path.join(folder, "r.txt")
            self.interrupted(SETTINGS, results)
            completed = self.resume_under_strace(results, inject)
            self.assertNotEqual(0, completed.returncode, inject)
            self.assertNotIn("Traceback", completed.stderr)
            if "ENOSPC" in inject:
                self.assertIn(
                    "vantrel-sweep: cannot write %s.sweep/collect.journal: No "
                    "space left on device; %d of the 4 rows for %s are in it"
                    % (results, 4 if inject.endswith("3") else 0, results),
                    completed.stderr,
                )
            if cut:
                os.truncate(results, os.path.getsize(results) - cut)
            completed = self.sweep(["--resume", results] + SETTINGS)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(
                reference[:-cut] + "\n" + last_row + "\n" if cut else reference,
                self.read(results),
                (inject, cut),
            )
            support.write(os.path.join(self.dir, "fail"), "")


class FullPointTableTest(Scratch):
    def test_a_full_disk_names_the_point_table_and_how_to_go_on(self):
        reference = self.reference(SETTINGS)
        table = os.path.join(self.dir, "r.txt.points.tsv")
        completed = self.sweep_under_strace(
            ["-o", "/dev/null", "-P", table, "-e", "trace=write"]
            + ["-e", "inject=write:error=ENOSPC"],
            ["r.txt"] + SETTINGS,
        )
        self.assertEqual(1, completed.returncode, completed.stderr)
        self.assertEqual(
            "vantrel-sweep: cannot write %s: No space left on device; the rows are in %s/r.txt, "
            "and collecting again (the same command with --resume, or --collect "
            "%s/r.txt.sweep) writes the rest of the point table %s\n"
            % (table, self.dir, self.dir, table),
            completed.stderr,
        )
        completed = self.sweep(["--resume", "r.txt"] + SETTINGS)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(reference, self.read(os.path.join(self.dir, "r.txt")))
        self.assertEqual(
            self.read(os.path.join(self.dir, "reference", "r.txt.points.tsv")), self.read(table)
        )


class DurableJournalTest(Scratch):
    def test_each_batch_is_begun_on_the_disk_and_done_once_its_rows_are(self):
        results = os.path.join(self.dir, "r.txt")
        journal = results + ".sweep/collect.journal"
        trace = os.path.join(self.dir, "trace.txt")
        self.interrupted(SETTINGS)
        completed = self.sweep_under_strace(
            ["-y", "-o", trace, "-e", "trace=write,fsync,fdatasync"],
            ["--resume", "--keep-workdir", "r.txt"] + SETTINGS,
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        # What the collect did to the journal and the results file, in turn.
        steps = []
        call = re.compile(r'^\d+ +(write|fsync|fdatasync)\(\d+<([^>]*)>(?:, "(\w*))?')
        for line in support.read_lines(trace):
            match = call.match(line)
            if match and match.group(2) in (journal, results):
                name = "journal" if match.group(2) == journal else "results"
                what = match.group(3) or "" if name == "journal" else ""
                steps.append("%s %s %s" % (name, match.group(1), what))
        self.assertEqual(
            [
                "journal write rows",
                "journal write begin",
                "journal fdatasync ",
                "results write ",
                "results fdatasync ",
                "journal write done",
            ],
            [step for step in steps if not step.startswith("journal write points")][:6],
        )


class SetUpCutShortTest(Scratch):
    def test_what_a_cut_short_set_up_left_is_rebuilt(self):
        reference = self.reference(SETTINGS)
        building = os.path.join(self.dir, ".r.txt.sweep.new-abc123")
        removing = os.path.join(self.dir, ".r.txt.sweep.removing-abc123")
        cases = [
            # A folder killed while being built, or while being removed.
            [(building, ["sweep.lock", "points.txt", "tasks/"])],
            [(removing, ["sweep.lock", "rows/", "logs/"])],
        ]
        for left in cases:
            for folder, names in left:
                os.mkdir(folder, 0o700)
                for name in names:
                    path = os.path.join(folder, name)
                    if name.endswith("/"):
                        os.mkdir(path)
                    else:
                        support.write(path, "")
            completed = self.sweep(["r.txt"] + SETTINGS)
            self.assertEqual(0, completed.returncode, completed.stderr)
            self.assertEqual(reference, self.read(os.path.join(self.dir, "r.txt")))
            self.assertEqual(
                ["r.txt", "r.txt.points.tsv", "reference", "test_pfn_coeffs_pfn1.txt"],
                sorted(os.listdir(self.dir)),
                left,
            )
            for name in ("r.txt", "r.txt.points.tsv"):
                os.remove(os.path.join(self.dir, name))

    def test_a_folder_the_sweep_did_not_make_is_never_removed(self):
        workdir = os.path.join(self.dir, "r.txt.sweep")
        kept = os.path.join(self.dir, "kept")
        completed = self.sweep(["--keep-workdir", "--workdir", kept, "k.txt"] + SETTINGS)
        self.assertEqual(0, completed.returncode, completed.stderr)
        # (what stands at the work folder's place, the names in it)
        cases = [
            # Only names a work folder uses, and the user's notes.
            (None, ["logs/", "run/", "logs/notes.txt"]),
            # No sweep.json: no sweep made it whole.
            (None, ["points.txt", "tasks/", "rows/"]),
            (None, ["sweep.lock", "run/"]),
            # A collected sweep's folder, kept, where the user put notes.
            (kept, ["notes.txt"]),
            (kept, ["logs/notes.txt"]),
        ]
        for number, (copy_of, names) in enumerate(cases):
            if copy_of:
                shutil.copytree(copy_of, workdir, symlinks=True)
            else:
                os.mkdir(workdir, 0o700)
            for name in names:
                path = os.path.join(workdir, name)
                if name.endswith("/"):
                    os.mkdir(path)
                else:
                    support.write(path, "mine %d\n" % number)
            before = sorted(tree_of(workdir))
            for options in ([], ["--resume"], ["--dry-run"]):
                completed = self.sweep(options + ["r.txt"] + SETTINGS)
                self.assertEqual(2, completed.returncode, (names, options))
                self.assertRegex(
                    completed.stderr,
                    r"\Avantrel-sweep: error: [^\n]*%s[^\n]*\n\Z" % re.escape(workdir),
                    (names, options),
                )
                self.assertEqual(before, sorted(tree_of(workdir)), (names, options))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "r.txt")))
            shutil.rmtree(workdir)

    def test_a_folder_another_sweep_is_building_is_left_alone(self):
        # Made a moment ago, before its sweep could make its lock file.
        building = os.path.join(self.dir, ".r.txt.sweep.new-xyz789")
        os.mkdir(building, 0o700)
        support.write(os.path.join(building, "points.txt"), "")
        completed = self.sweep(["r.txt"] + SETTINGS)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(["points.txt"], os.listdir(building))
        # Long left without a lock file, yet not empty: not the sweep's.
        os.utime(building, (time.time() - 3600, time.time() - 3600))
        os.remove(os.path.join(self.dir, "r.txt"))
        completed = self.sweep(["r.txt"] + SETTINGS)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(["points.txt"], os.listdir(building))

    def test_full_disk_during_set_up_leaves_nothing(self):
        # points.txt is longer than the file-size limit, the trial runs'
        # files are not.
        settings = ["n_repeats=20", "seed=" + ",".join(str(seed) for seed in range(1, 41))]
        process = sweep_process(self.dir, ["r.txt"] + settings, preexec_fn=limited_file_size(1500))
        _, stderr = support.communicate(process)
        self.assertEqual(2, process.returncode, stderr)
        self.assertRegex(
            stderr,
            r"^vantrel-sweep: error: cannot set up the "
            r"work folder \S+/r.txt.sweep: File too large\n\Z",
        )
        self.assertEqual(["test_pfn_coeffs_pfn1.txt"], os.listdir(self.dir))
        completed = self.sweep(["r.txt"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)


# A vantrel whose sweep invocation (not the one-run trial) of seed 2 makes
# the file "waiting" and waits until the file "go" is beside it.
WAITING_VANTREL = """#!/bin/sh
if [ "$3" != 1 ] && [ "${13}" = 2 ]; then
  : >%(dir)s/waiting
  n=0
  while [ ! -e %(dir)s/go ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done
fi
exec %(vantrel)s "$@"
"""


class KilledSweepTest(Scratch):
    def test_resume_waits_for_the_runs_a_killed_sweep_left(self):
        reference = self.reference(SETTINGS)
        wrapper = os.path.join(self.dir, "waiting-vantrel")
        support.write(wrapper, WAITING_VANTREL % {"dir": self.dir, "vantrel": support.VANTREL})
        os.chmod(wrapper, 0o755)
        try:
            self.killed_then_resumed(wrapper, reference)
        finally:
            support.write(os.path.join(self.dir, "go"), "")

    def killed_then_resumed(self, wrapper, reference):
        process = support.sweep_process(
            self.dir,
            ["--vantrel", wrapper, "r.txt"] + SETTINGS,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        done = os.path.join(self.dir, "r.txt.sweep", "logs", "done.txt")
        waiting = os.path.join(self.dir, "waiting")
        deadline = time.monotonic() + 60
        while not (os.path.exists(done) and os.path.exists(waiting)):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        # Point 1 is done and point 2 waits: the sweep alone is killed.
        process.kill()
        process.wait()
        resume = ["--resume", "--vantrel", wrapper, "r.txt"] + SETTINGS
        completed = support.run_tool(support.SWEEP, resume, self.dir)
        self.assertEqual(
            (
                2,
                "vantrel-sweep: error: another sweep holds the work folder %s/r.txt.sweep; "
                "wait for it to end\n" % self.dir,
            ),
            (completed.returncode, completed.stderr),
        )
        support.write(os.path.join(self.dir, "go"), "")
        while completed.returncode == 2 and time.monotonic() < deadline:
            time.sleep(0.2)
            completed = support.run_tool(support.SWEEP, resume, self.dir)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(reference, self.read(os.path.join(self.dir, "r.txt")))


class OutputAndMemoryTest(Scratch):
    def test_a_reader_that_goes_away_ends_the_dry_run_quietly(self):
        seeds = "seed=" + ",".join(str(seed) for seed in range(1, 3001))
        process = sweep_process(self.dir, ["--dry-run", "r.txt", "n_repeats=20", seeds])
        self.assertEqual("3000 grid points\n", process.stdout.readline())
        process.stdout.close()
        with process.stderr:
            stderr = process.stderr.read()
        self.assertEqual((141, ""), (process.wait(60), stderr))

    @unittest.skipIf(support.SANITIZED, "the sanitizers' programs cannot start under ulimit -v")
    def test_no_traceback_under_a_memory_limit(self):
        for kilobytes in range(16000, 42001, 4000):
            limit = kilobytes << 10
            process = sweep_process(
                self.dir,
                ["r%d.txt" % kilobytes] + SETTINGS,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)),
            )
            _, stderr = support.communicate(process)
            self.assertNotIn("Traceback", stderr, kilobytes)
            for line in stderr.splitlines():
                # Out of memory while it reports an exception no code can
                # catch (in a finalizer), the interpreter itself prints one
                # "Exception ignored ..." line, and no traceback.
                self.assertRegex(line, r"^(vantrel-sweep: |    |Exception ignored )", kilobytes)
            # Out of memory, or its runs failed for want of it.
            self.assertIn(process.returncode, (0, 1), stderr)
            if kilobytes == 16000:
                self.assertEqual(
                    "vantrel-sweep: error: out of memory: the sweep could not start under its "
                    "limit (ulimit -v); nothing was run or written\n",
                    stderr,
                )


class SpecialFilesTest(Scratch):
    def test_what_is_not_a_regular_file_is_refused_in_one_line(self):
        os.mkfifo(os.path.join(self.dir, "fifo"))
        os.symlink("loop", os.path.join(self.dir, "loop"))
        os.mkfifo(os.path.join(self.dir, "r.txt.points.tsv"))
        # (the results file, what the one line says)
        cases = [
            ("/dev/full", "results file /dev/full is a character device, not a regular file"),
            ("/dev/zero", "results file /dev/zero is a character device, not a regular file"),
            ("fifo", "results file %s/fifo is a FIFO, not a regular file" % self.dir),
            # Not taken for a file yet to be made.
            ("loop", "results file %s/loop: Too many levels of symbolic links" % self.dir),
            ("r.txt", "point table %s/r.txt.points.tsv is a FIFO, not a regular file" % self.dir),
        ]
        for results, message in cases:
            # Reading the device whole would take all the memory there is
            # (the sanitizers' programs cannot start under such a cap).
            process = sweep_process(
                self.dir,
                [results] + SETTINGS,
                preexec_fn=None
                if support.SANITIZED
                else lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)),
            )
            _, stderr = support.communicate(process)
            self.assertTrue(stderr.startswith("vantrel-sweep: error: " + message + "\n"), stderr)
            if results != "loop":
                self.assertEqual(1, len(stderr.splitlines()), stderr)
            self.assertEqual(2, process.returncode, results)

    def test_a_grid_file_is_read_with_a_bound(self):
        completed = self.sweep(["--grid", "/dev/zero", "r.txt"])
        self.assertEqual(
            (
                2,
                "vantrel-sweep: error: grid file /dev/zero is longer than 16 MiB\n"
                "vantrel-sweep: nothing was run or written\n",
            ),
            (completed.returncode, completed.stderr),
        )


class HugeGridTest(Scratch):
    def test_refused_in_one_line(self):
        # 10^7 points; the sweep may not take a gigabyte to say so.
        process = sweep_process(
            self.dir,
            [
                "r.txt",
                "seed=" + ",".join(str(s) for s in range(1, 10001)),
                "final_step_size=" + ",".join(str(s) for s in range(1, 1001)),
            ],
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)),
        )
        _, stderr = support.communicate(process)
        self.assertEqual(
            (
                2,
                "vantrel-sweep: error: the grid has 10000000 points, more "
                "than the 1000000 a sweep takes; sweep it in parts\n",
            ),
            (process.returncode, stderr),
        )
        self.assertEqual(["test_pfn_coeffs_pfn1.txt"], os.listdir(self.dir))


if __name__ == "__main__":
    support.main()
