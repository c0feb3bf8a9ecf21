"""vantrel-sweep --slurm on a real single-node Slurm cluster that the test
starts (munged, slurmctld, slurmd with a configuration of its own, on free
loopback ports) and stops by their process ids: the collected results file
equals the same grid swept on this machine, byte for byte; a failed task is
reported with its point and log, and --resume submits only that point.

Needs root and Debian's slurm-wlm and munge; without them the test exits
with status 77, which CTest reports as skipped.
"""

import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import support

DAEMONS = ("/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd")


def missing_prerequisites():
    if os.geteuid() != 0:
        return "the Slurm test runs munged and slurmd, which need root"
    for program in DAEMONS + ("/usr/bin/sbatch", "/usr/bin/squeue", "/usr/bin/sinfo"):
        if not os.access(program, os.X_OK):
            return "%s is not installed (Debian's slurm-wlm and munge)" % program
    if not os.path.exists("/etc/munge/munge.key"):
        return "munge has no key (/etc/munge/munge.key)"
    return None


def slurm_conf(top, host, ports):
    return "\n".join(
        [
            "ClusterName=vantreltest",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "SlurmctldPort=%d" % ports[0],
            "SlurmdPort=%d" % ports[1],
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=%s/munge/socket" % top,
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "MpiDefault=none",
            "ReturnToService=2",
            "MailProg=/bin/true",
            # Tasks share the node (the default hands each one the whole node).
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "SchedulerParameters=sched_interval=1,bf_interval=1",
            "SlurmdParameters=config_overrides",
            "StateSaveLocation=%s/state" % top,
            "SlurmdSpoolDir=%s/spool" % top,
            "SlurmctldPidFile=%s/slurmctld.pid" % top,
            "SlurmdPidFile=%s/slurmd.pid" % top,
            "SlurmctldLogFile=%s/slurmctld.log" % top,
            "SlurmdLogFile=%s/slurmd.log" % top,
            "NodeName=%s NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN" % host,
            "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host,
            "",
        ]
    )


class SlurmSweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantrel-sweep-slurm-")
        top = cls.dir = cls.scratch.name
        os.chmod(top, 0o755)  # munged, as user munge, reaches its socket
        munge = os.path.join(top, "munge")
        os.mkdir(munge)
        # munged wants its socket's folder open to every user, whatever
        # the umask leaves of a new folder.
        os.chmod(munge, 0o755)
        shutil.copy("/etc/munge/munge.key", os.path.join(munge, "key"))
        for path in (munge, os.path.join(munge, "key")):
            shutil.chown(path, "munge", "munge")
        os.chmod(os.path.join(munge, "key"), 0o600)
        for sub in ("state", "spool"):
            os.mkdir(os.path.join(top, sub))
        host = socket.gethostname().split(".")[0]
        conf = os.path.join(top, "slurm.conf")
        support.write(conf, slurm_conf(top, host, (support.free_port(), support.free_port())))
        os.environ["SLURM_CONF"] = conf
        cls.daemons = []
        cls.start(
            [
                "runuser",
                "-u",
                "munge",
                "--",
                DAEMONS[0],
                "--foreground",
                "--socket=%s/socket" % munge,
                "--key-file=%s/key" % munge,
                "--pid-file=%s/pid" % munge,
                "--log-file=%s/log" % munge,
                "--seed-file=%s/seed" % munge,
            ],
            "munged",
        )
        cls.wait_for(lambda: os.path.exists(os.path.join(munge, "socket")), "munged")
        cls.start([DAEMONS[1], "-D"], "slurmctld")
        cls.start([DAEMONS[2], "-D"], "slurmd")
        cls.wait_for(
            lambda: subprocess.run(
                ["sinfo", "--noheader", "--format=%T"], capture_output=True, text=True
            ).stdout.strip()
            == "idle",
            "an idle node",
        )
        support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)

    @classmethod
    def start(cls, command, name):
        log = open(os.path.join(cls.dir, name + ".out"), "w")
        cls.daemons.append(
            (name, subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log), log)
        )

    @classmethod
    def wait_for(cls, ready, what, seconds=30):
        deadline = time.monotonic() + seconds
        while not ready():
            if time.monotonic() > deadline or any(
                process.poll() is not None for _, process, _ in cls.daemons
            ):
                cls.tearDownClass()
                raise RuntimeError("no %s; see the logs" % what)
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        # slurmd, slurmctld, munged: each by its own process id.
        for _, process, log in reversed(cls.daemons):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            log.close()
        cls.daemons = []
        os.environ.pop("SLURM_CONF", None)
        cls.scratch.cleanup()

    def sweep(self, name, options, vantrel=None):
        folder = os.path.join(self.dir, name)
        os.makedirs(folder, exist_ok=True)
        return support.sweep(
            self.dir, options + [os.path.join(folder, "r.txt")] + support.GRID, vantrel
        )

    def results(self, name):
        with open(os.path.join(self.dir, name, "r.txt"), encoding="utf-8") as stream:
            return stream.read()

    def local(self):
        if not os.path.exists(os.path.join(self.dir, "local", "r.txt")):
            completed = self.sweep("local", [])
            self.assertEqual(0, completed.returncode, completed.stderr)
        return self.results("local")

    def test_collected_file_equals_the_local_sweep(self):
        completed = self.sweep(
            "slurm",
            [
                "--slurm",
                "--tasks",
                "4",
                "--wait",
                "--partition",
                "test",
                "--time",
                "5",
                "--sbatch-arg=--comment=vantrel-sweep-test",
            ],
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertRegex(
            completed.stderr,
            r"submitted 6 points in 4 tasks as " r"Slurm job \d+, collected by job \d+",
        )
        self.assertEqual(self.local(), self.results("slurm"))
        # Kept for its logs; a new sweep into the file replaces it.
        status = support.run_tool(
            support.SWEEP, ["--status", os.path.join(self.dir, "slurm", "r.txt.sweep")], self.dir
        )
        self.assertIn("6 of 6 points have their rows", status.stdout)
        self.assertIn("collected into", status.stdout)
        again = support.run_tool(
            support.SWEEP, ["--collect", os.path.join(self.dir, "slurm", "r.txt.sweep")], self.dir
        )
        self.assertEqual(2, again.returncode)
        self.assertIn("are in %s already" % os.path.join(self.dir, "slurm", "r.txt"), again.stderr)
        self.assertEqual(self.local(), self.results("slurm"))

    def test_resume_waits_for_jobs_still_queued(self):
        completed = self.sweep("held", ["--slurm", "--sbatch-arg=--hold"])
        self.assertEqual(0, completed.returncode, completed.stderr)
        jobs = re.search(r"squeue --jobs (\S+) shows the jobs", completed.stderr).group(1)
        try:
            again = self.sweep("held", ["--slurm", "--resume"])
            self.assertEqual(2, again.returncode)
            self.assertIn("the Slurm jobs %s of the sweep in" % jobs, again.stderr)
            self.assertIn("are still queued or running", again.stderr)
        finally:
            subprocess.run(["scancel"] + jobs.split(","), check=True)

    def test_failed_task_is_reported_and_resumed(self):
        wrapper = support.failing_vantrel(self.dir)
        completed = self.sweep("failed", ["--slurm", "--wait"], wrapper)
        self.assertEqual(1, completed.returncode, completed.stderr)
        workdir = os.path.join(self.dir, "failed", "r.txt.sweep")
        # Seed 2 fails at both final step sizes: points 2 and 5.
        for number, step in ((2, "1"), (5, "2")):
            self.assertIn(
                "point %d (n_repeats=200 final_step_size=%s seed=2 "
                "pfn_coefficient_filename=test_pfn_coeffs_pfn1.txt) failed "
                "with exit status 1; its log: %s/logs/task-%d.log\n"
                "    simulated failure of seed 2\n" % (number, step, workdir, number),
                completed.stderr,
            )
        self.assertIn("2 of 6 points have no rows; nothing was written", completed.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "failed", "r.txt")))
        status = support.run_tool(support.SWEEP, ["--status", workdir], self.dir)
        self.assertIn("4 of 6 points have their rows", status.stdout)
        self.assertIn(
            "point 5 (n_repeats=200 final_step_size=2 seed=2 "
            "pfn_coefficient_filename=test_pfn_coeffs_pfn1.txt) "
            "failed with exit status 1",
            status.stdout,
        )

        os.remove(os.path.join(self.dir, "fail"))
        completed = self.sweep("failed", ["--slurm", "--wait", "--resume"], wrapper)
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertIn(
            "4 of 6 points have their rows already; running the other 2", completed.stderr
        )
        self.assertRegex(completed.stderr, r"submitted 2 points in 2 tasks")
        self.assertEqual(self.local(), self.results("failed"))

    def test_hostile_folder_name_reaches_the_jobs_as_data(self):
        completed = self.sweep(support.HOSTILE_NAME, ["--slurm", "--tasks", "2", "--wait"])
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertEqual(self.local(), self.results(support.HOSTILE_NAME))
        self.assertEqual([], support.planted(self.dir))
        logs = os.path.join(self.dir, support.HOSTILE_NAME, "r.txt.sweep", "logs")
        self.assertEqual(3, len([name for name in os.listdir(logs) if name.startswith("slurm-")]))

    def test_tasks_that_never_started_are_reported(self):
        # No job can open this standard input, so none starts.
        completed = self.sweep(
            "unstarted",
            ["--slurm", "--tasks", "2", "--wait", "--sbatch-arg=--input=/nonexistent/stdin"],
        )
        self.assertEqual(1, completed.returncode, completed.stderr)
        array, collector = re.search(
            r"as Slurm job (\d+), collected by job " r"(\d+)", completed.stderr
        ).groups()
        workdir = os.path.join(self.dir, "unstarted", "r.txt.sweep")
        point = (
            "%d (n_repeats=200 final_step_size=%s seed=%d "
            "pfn_coefficient_filename=test_pfn_coeffs_pfn1.txt)"
        )
        expected = "".join(
            "vantrel-sweep: task %d of Slurm job %s never started: Slurm says "
            "FAILED (JobLaunchFailure); its points: %s\n"
            % (
                task,
                array,
                ", ".join(
                    point % (n, "1" if n <= 3 else "2", (n - 1) % 3 + 1) for n in range(task, 7, 2)
                ),
            )
            for task in (1, 2)
        ) + (
            "vantrel-sweep: the collect job %s never started: Slurm says "
            "FAILED (JobLaunchFailure); vantrel-sweep --collect %s collects "
            "by hand\n" % (collector, workdir)
        )
        self.assertTrue(completed.stderr.endswith(expected), completed.stderr)
        status = support.run_tool(support.SWEEP, ["--status", workdir], self.dir)
        self.assertIn(expected, status.stdout)

    def test_search_in_chunks_equals_the_one_process_search(self):
        # Chunk 2 of 3 fails first; --resume submits it alone.
        folder = os.path.join(self.dir, "search " + support.HOSTILE_NAME)
        os.mkdir(folder)
        wrapper = os.path.join(folder, "search")
        support.write(
            wrapper,
            '#!/bin/sh\nif [ "$3" = 2/3 ] && [ -e fail ]; then echo "simulated failure" >&2; '
            'exit 3; fi\nexec %s "$@"\n' % shlex.quote(support.VANTREL_SEARCH),
        )
        os.chmod(wrapper, 0o755)
        support.write(os.path.join(folder, "fail"), "")
        options = ["--slurm", "--wait", "--chunks", "3", "--tasks", "2"]
        completed = support.search_sweep(folder, options, "t.tsv", vantrel_search=wrapper)
        self.assertEqual(1, completed.returncode, completed.stderr)
        self.assertRegex(
            completed.stderr,
            r"submitted 3 chunks in 2 tasks as Slurm job \d+, collected by job \d+",
        )
        workdir = os.path.join(folder, "t.tsv.sweep")
        self.assertIn(
            "vantrel-sweep: chunk 2/3 failed with exit status 3 (simulated failure); its log: "
            "%s/logs/chunk-2.log\n" % workdir,
            completed.stderr,
        )
        self.assertFalse(os.path.exists(os.path.join(folder, "t.tsv")))

        os.remove(os.path.join(folder, "fail"))
        completed = support.search_sweep(
            folder, options + ["--resume"], "t.tsv", vantrel_search=wrapper
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        self.assertRegex(completed.stderr, r"submitted 1 chunk in 1 task as Slurm job")
        self.assertEqual(
            support.one_process_search(folder, ["--tsv"] + support.SEARCH_ARGUMENTS),
            support.read(os.path.join(folder, "t.tsv")),
        )
        self.assertEqual([], support.planted(self.dir))
        # Kept for its logs: collected once.
        status = support.run_tool(support.SWEEP, ["--status", workdir], folder)
        self.assertEqual(
            "vantrel-sweep: 3 of 3 chunks have their tables in %s/rows\n"
            "vantrel-sweep: collected into %s/t.tsv\n" % (workdir, folder),
            status.stdout,
        )
        again = support.run_tool(support.SWEEP, ["--collect", workdir], folder)
        self.assertEqual(2, again.returncode)
        self.assertIn(
            "the ranked table of %s is in %s/t.tsv already" % (workdir, folder), again.stderr
        )

    def test_search_tasks_that_never_started_name_their_chunks(self):
        folder = os.path.join(self.dir, "unstarted search")
        os.mkdir(folder)
        completed = support.search_sweep(
            folder,
            ["--slurm", "--chunks", "3", "--tasks", "2", "--wait"]
            + ["--sbatch-arg=--input=/nonexistent/stdin"],
            "t.tsv",
        )
        self.assertEqual(1, completed.returncode, completed.stderr)
        array, collector = re.search(
            r"as Slurm job (\d+), collected by job (\d+)", completed.stderr
        ).groups()
        workdir = os.path.join(folder, "t.tsv.sweep")
        expected = (
            "vantrel-sweep: task 1 of Slurm job %s never started: Slurm says FAILED "
            "(JobLaunchFailure); its chunks: 1/3, 3/3\n"
            "vantrel-sweep: task 2 of Slurm job %s never started: Slurm says FAILED "
            "(JobLaunchFailure); its chunks: 2/3\n"
            "vantrel-sweep: the collect job %s never started: Slurm says FAILED "
            "(JobLaunchFailure); vantrel-sweep --collect %s collects by hand\n"
            % (array, array, collector, shlex.quote(workdir))
        )
        self.assertTrue(completed.stderr.endswith(expected), completed.stderr)
        status = support.run_tool(support.SWEEP, ["--status", workdir], folder)
        self.assertIn(expected, status.stdout)
        self.assertIn("vantrel-sweep: 0 of 3 chunks have their tables", status.stdout)


if __name__ == "__main__":
    support.main(missing_prerequisites)
