"""vantrel-sweep --search on this machine: a design search in chunks run as
a sweep's tasks, merged into the ranked table that vantrel-search writes in
one process, byte for byte; a failed chunk reported with its log, and run
alone by --resume; Ctrl-C; the refusals before anything runs. The SSH and
Slurm tests run the same search on their back ends."""

import os
import shlex
import shutil
import signal
import time

import support

# A vantrel-search that notes each chunk it is asked for in calls.txt, fails
# chunk 2 of 3 while the file "fail" exists and waits in it while "hold"
# does, beside it; it passes every other call on.
CHUNK_FAULTS = """#!/bin/sh
D=%(dir)s
[ "$2" = --chunk ] && echo "$3" >>"$D/calls.txt"
if [ "$3" = 2/3 ] && [ -e "$D/fail" ]; then
  echo "simulated failure of chunk 2" >&2
  exit 3
fi
if [ "$3" = 2/3 ] && [ -e "$D/hold" ]; then
  touch "$D/started"
  exec sleep 60
fi
exec %(search)s "$@"
"""


class SearchInChunksTest(support.ScratchFolderTest):
    def wrapper(self, *files):
        path = os.path.join(self.dir, "wrapper")
        support.write(
            path,
            CHUNK_FAULTS
            % {"dir": shlex.quote(self.dir), "search": shlex.quote(support.VANTREL_SEARCH)},
        )
        os.chmod(path, 0o755)
        for name in files:
            support.write(os.path.join(self.dir, name), "")
        return path

    def calls(self):
        """The chunks the wrapper ran since the last call, the check's aside."""
        path = os.path.join(self.dir, "calls.txt")
        lines = support.read_lines(path) if os.path.exists(path) else []
        if os.path.exists(path):
            os.remove(path)
        return [line for line in lines if line != "1/1000000"]

    def whole_search(self):
        return support.one_process_search(self.dir, ["--tsv"] + support.SEARCH_ARGUMENTS)

    def test_merged_table_equals_the_one_process_search(self):
        # Run from a folder whose name a shell, GNU parallel or the task
        # script would misread, with the space named relative to it as
        # badly.
        folder = os.path.join(self.dir, support.HOSTILE_NAME)
        os.mkdir(folder)
        space = support.HOSTILE_NAMES[0]
        table = os.path.join(folder, "t.tsv")
        # 20 chunks of 8 designs are 8 chunks.
        for chunks, made, form in (
            ("3", 3, ["--tsv"]),
            ("2", 2, ["--csv", "--top", "2"]),
            ("20", 8, []),
        ):
            with self.subTest(chunks=chunks, form=form):
                completed = support.search_sweep(
                    folder,
                    ["--chunks", chunks],
                    "t.tsv",
                    form + support.SEARCH_ARGUMENTS,
                    space=space,
                )
                self.assertEqual(
                    (
                        0,
                        "vantrel-sweep: the ranked table of 8 designs, in %d chunks, written "
                        "to %s\n" % (made, table),
                        "",
                    ),
                    (completed.returncode, completed.stdout, completed.stderr),
                )
                self.assertEqual(
                    support.one_process_search(
                        folder, (form or ["--tsv"]) + support.SEARCH_ARGUMENTS, space
                    ),
                    support.read(table),
                )
                self.assertEqual(sorted([space, "t.tsv"]), sorted(os.listdir(folder)))
                os.remove(table)
        self.assertEqual([], support.planted(self.dir))

    def test_failed_chunk_is_reported_and_resume_runs_it_alone(self):
        wrapper = self.wrapper("fail")
        workdir = os.path.join(self.dir, "t.tsv.sweep")
        log = os.path.join(workdir, "logs", "chunk-2.log")
        failed = (
            "vantrel-sweep: chunk 2/3 failed with exit status 3 (simulated failure of chunk 2); "
            "its log: %s\n" % log
        )
        completed = support.search_sweep(
            self.dir, ["--chunks", "3"], "t.tsv", vantrel_search=wrapper
        )
        self.assertEqual(
            (
                1,
                failed + "vantrel-sweep: 1 of 3 chunks have no table; nothing was written to "
                "%s/t.tsv. Run the same command again with --resume to run only those.\n"
                % self.dir,
            ),
            (completed.returncode, completed.stderr),
        )
        self.assertEqual(["1/3", "2/3", "3/3"], sorted(self.calls()))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "t.tsv")))
        self.assertEqual(0o700, os.stat(workdir).st_mode & 0o777)
        status = support.run_tool(support.SWEEP, ["--status", workdir], self.dir)
        self.assertEqual(
            "vantrel-sweep: 2 of 3 chunks have their tables in %s/rows\n%s" % (workdir, failed),
            status.stdout,
        )

        os.remove(os.path.join(self.dir, "fail"))
        again = support.search_sweep(self.dir, ["--chunks", "3"], "t.tsv", vantrel_search=wrapper)
        self.assertEqual(2, again.returncode)
        self.assertIn("run it again with --resume", again.stderr)
        resumed = support.search_sweep(
            self.dir, ["--chunks", "3", "--resume"], "t.tsv", vantrel_search=wrapper
        )
        self.assertEqual(0, resumed.returncode, resumed.stderr)
        self.assertEqual(
            "vantrel-sweep: 2 of 3 chunks have their tables already; running the other 1\n",
            resumed.stderr,
        )
        self.assertEqual(["2/3"], self.calls())
        self.assertEqual(self.whole_search(), support.read(os.path.join(self.dir, "t.tsv")))
        self.assertFalse(os.path.exists(workdir))

    def test_exit_status_1_is_a_chunk_only_with_designs_left_unanswered(self):
        # Chunk 2 of 3 ends with status 1 and its table, whose first line
        # counts F designs the engine could not answer: with F = 0 the
        # status says its output failed.
        wrapper = os.path.join(self.dir, "wrapper")
        support.write(
            wrapper,
            '#!/bin/sh\n[ "$3" = 2/3 ] || exec %(search)s "$@"\n'
            '%(search)s "$@" | sed "s/, failed 0, /, failed $(cat %(dir)s/F), /"\n'
            "exit 1\n"
            % {"search": shlex.quote(support.VANTREL_SEARCH), "dir": shlex.quote(self.dir)},
        )
        os.chmod(wrapper, 0o755)
        table = os.path.join(self.dir, "t.tsv")
        for failed, status, written in (("1", 1, True), ("0", 1, False)):
            with self.subTest(failed=failed):
                support.write(os.path.join(self.dir, "F"), failed + "\n")
                completed = support.search_sweep(
                    self.dir, ["--chunks", "3"], "t.tsv", vantrel_search=wrapper
                )
                self.assertEqual(status, completed.returncode, completed.stderr)
                self.assertEqual(written, os.path.exists(table))
                if written:
                    self.assertIn(
                        "vantrel-search: the engine could not answer 1 of", completed.stderr
                    )
                    self.assertEqual(self.whole_search(), support.read(table))
                    os.remove(table)
                else:
                    self.assertIn(
                        "vantrel-sweep: chunk 2/3 failed with exit status 1; its log: ",
                        completed.stderr,
                    )
                    shutil.rmtree(table + ".sweep")

    def test_a_chunk_table_cut_at_a_line_end_is_not_merged(self):
        # Chunk 2 of 3 ends well with its last line gone, as a copy cut
        # short would: the collect names it and writes nothing; without
        # the table, --resume runs that chunk again.
        wrapper = os.path.join(self.dir, "wrapper")
        support.write(
            wrapper,
            '#!/bin/sh\n[ "$3" = 2/3 ] || exec %s "$@"\n%s "$@" | sed \'$d\'\n'
            % (shlex.quote(support.VANTREL_SEARCH), shlex.quote(support.VANTREL_SEARCH)),
        )
        os.chmod(wrapper, 0o755)
        completed = support.search_sweep(
            self.dir, ["--chunks", "3", "--keep-workdir"], "t.tsv", vantrel_search=wrapper
        )
        rows = os.path.join(self.dir, "t.tsv.sweep", "rows")
        self.assertEqual(
            (
                1,
                "vantrel-sweep: vantrel-search: %(rows)s/chunk-2.tsv: chunk 2/3 is cut short "
                "after its header: 1 of its 1 row missing (a full disk, a copy cut short?)\n"
                "vantrel-sweep: the merge of the chunks' tables failed with exit status 2; "
                "nothing was written to %(table)s; the tables are in %(rows)s (remove a table "
                "the merge refuses, and the same command with --resume runs its chunk again)\n"
                % {"rows": rows, "table": os.path.join(self.dir, "t.tsv")},
            ),
            (completed.returncode, completed.stderr),
        )
        self.assertFalse(os.path.exists(os.path.join(self.dir, "t.tsv")))
        os.remove(os.path.join(rows, "chunk-2.tsv"))
        resumed = support.search_sweep(self.dir, ["--chunks", "3", "--resume"], "t.tsv")
        self.assertEqual(0, resumed.returncode, resumed.stderr)
        self.assertEqual(self.whole_search(), support.read(os.path.join(self.dir, "t.tsv")))

    def test_interrupted_search_resumes_to_the_same_table(self):
        wrapper = self.wrapper("hold")
        support.write(os.path.join(self.dir, "space.txt"), support.SEARCH_SPACE)
        process = support.sweep_process(
            self.dir,
            ["--vantrel-search", wrapper, "--search", "--chunks", "3", "t.tsv", "--", "space.txt"]
            + support.SEARCH_ARGUMENTS,
            start_new_session=True,
        )
        # Chunk 1 has run (one chunk at a time, in order) and chunk 2 waits.
        started = os.path.join(self.dir, "started")
        deadline = time.monotonic() + 60
        while not os.path.exists(started) and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        os.killpg(process.pid, signal.SIGINT)
        _, stderr = support.communicate(process)
        workdir = os.path.join(self.dir, "t.tsv.sweep")
        self.assertEqual(
            (
                130,
                "vantrel-sweep: interrupted: 1 of 3 chunks finished, their tables are in "
                "%s/rows; run the same command with --resume to run the rest\n" % workdir,
            ),
            (process.returncode, stderr),
        )
        self.assertFalse(os.path.exists(os.path.join(self.dir, "t.tsv")))
        os.remove(os.path.join(self.dir, "hold"))
        self.calls()
        resumed = support.once_unlocked(
            lambda: support.search_sweep(
                self.dir, ["--chunks", "3", "--resume"], "t.tsv", vantrel_search=wrapper
            )
        )
        self.assertEqual(0, resumed.returncode, resumed.stderr)
        self.assertIn(
            "1 of 3 chunks have their tables already; running the other 2", resumed.stderr
        )
        self.assertEqual(["2/3", "3/3"], sorted(self.calls()))
        self.assertEqual(self.whole_search(), support.read(os.path.join(self.dir, "t.tsv")))

    def test_dry_run_prints_the_commands_and_runs_nothing(self):
        completed = support.search_sweep(self.dir, ["--chunks", "2", "--dry-run"], "t.tsv")
        search = shlex.join(support.SEARCH_ARGUMENTS)
        rows = os.path.join(self.dir, "t.tsv.sweep", "rows")
        self.assertEqual(
            (
                0,
                "8 designs in 2 chunks\n"
                "%(p)s --no-bar --chunk 1/2 space.txt %(s)s\n"
                "%(p)s --no-bar --chunk 2/2 space.txt %(s)s\n"
                "%(p)s --merge %(r)s/chunk-1.tsv %(r)s/chunk-2.tsv > %(d)s/t.tsv\n"
                % {"p": support.VANTREL_SEARCH, "s": search, "r": rows, "d": self.dir},
                "",
            ),
            (completed.returncode, completed.stdout, completed.stderr),
        )
        self.assertEqual(["space.txt", "test_pfn_coeffs_pfn1.txt"], sorted(os.listdir(self.dir)))

    def test_refusals_run_and_write_nothing(self):
        support.write(os.path.join(self.dir, "old.tsv"), "a table\n")
        # A symlink in the work folder's place is never followed.
        os.mkdir(os.path.join(self.dir, "elsewhere"))
        os.symlink("elsewhere", os.path.join(self.dir, "s.tsv.sweep"))
        support.write(os.path.join(self.dir, "space.txt"), support.SEARCH_SPACE)
        search = ["--vantrel-search", support.VANTREL_SEARCH]
        rest = ["--", "space.txt"] + support.SEARCH_ARGUMENTS
        for arguments, message in (
            (
                search + ["--search", "old.tsv"] + rest,
                "TABLE %s/old.tsv exists: the search writes a new ranked table; move it away "
                "or name another" % self.dir,
            ),
            (
                search + ["--search", "t.tsv"] + rest + ["--chunk", "1/2"],
                "--chunk does not go with --search: the sweep splits the space into --chunks N "
                "itself and writes the merged ranked table",
            ),
            (
                search + ["--search", "t.tsv", "--", "space.txt", "--observer", "nobody"],
                "vantrel-search refuses the search (exit status 2):",
            ),
            (
                search + ["--search", "t.tsv"] + rest + ["--top"],
                "--top : allowed: N from 1 to 100000",
            ),
            (
                search + ["--search", "--slurm", "t.tsv"] + rest,
                "--search with --slurm needs --chunks N, the chunks to split the space into",
            ),
            (
                search + ["--search", "t.tsv", "space.txt"],
                "--search takes the search's arguments after --: vantrel-sweep --search TABLE "
                "-- SPACE_FILE --observer O ...",
            ),
            (
                search + ["--chunks", "2", "r.txt"],
                "--chunks, --vantrel-search only go with --search",
            ),
            (
                search + ["--search", "s.tsv"] + rest,
                "work folder %s/s.tsv.sweep exists and is not a sweep's work folder" % self.dir,
            ),
        ):
            with self.subTest(arguments=arguments):
                before = sorted(os.listdir(self.dir))
                completed = support.run_tool(support.SWEEP, arguments, self.dir)
                self.assertEqual(
                    (2, "vantrel-sweep: error: " + message),
                    (completed.returncode, completed.stderr.splitlines()[0]),
                )
                lines = completed.stderr.splitlines()
                self.assertIn(lines[-1], (lines[0], "vantrel-sweep: nothing was run or written"))
                self.assertEqual(before, sorted(os.listdir(self.dir)))


if __name__ == "__main__":
    support.main()
