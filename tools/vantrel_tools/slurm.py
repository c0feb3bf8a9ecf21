"""Running a sweep's tasks as a Slurm job array."""

import collections
import os
import shlex
import subprocess
import sys
import time

from .collect import collect
from .common import EXIT_INTERRUPTED, PROGRAM, UsageError, need_program, say, split_lines
from .grid import describe_point
from .points import count_finished
from .workdir import read_state, release, save_state

# The vantrel-sweep program beside this package, which the collect job runs.
ENTRY = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "vantrel-sweep")


def slurm_options(options):
    arguments = []
    if options.partition:
        arguments.append("--partition=%s" % options.partition)
    if options.time:
        arguments.append("--time=%s" % options.time)
    return arguments + list(options.sbatch_arg)


def sbatch(arguments):
    completed = subprocess.run(
        [need_program("sbatch"), "--parsable"] + arguments,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
    )
    if completed.returncode != 0:
        raise UsageError(["sbatch refused the job: %s" % completed.stderr.strip()])
    return completed.stdout.strip().split(";")[0]


def submit_to_slurm(options, workdir, task_count):
    """Submit the task array and the dependent collect job; return their ids."""
    common = slurm_options(options) + ["--chdir=%s" % workdir]
    # Slurm reads "%" and "\\" in output file names as patterns, in the
    # work folder's name as well (relative names are taken from it), and
    # cannot give a name holding a backslash at all: its jobs write to
    # /dev/null, and the task script and the collect job send their output
    # to the logs themselves.
    quiet = ["--output=/dev/null", "--error=/dev/null"]
    array = sbatch(
        common
        + quiet
        + [
            "--job-name=vantrel-sweep",
            "--array=1-%d" % task_count,
            os.path.join(workdir, "task.sh"),
        ]
    )
    collector = sbatch(
        common
        + quiet
        + [
            "--job-name=vantrel-sweep-collect",
            "--dependency=afterany:%s" % array,
            '--wrap=exec >>logs/slurm-"$SLURM_JOB_ID"-collect.out 2>&1; '
            "exec %s %s --wait-for-lock --collect %s"
            % (shlex.quote(sys.executable), shlex.quote(ENTRY), shlex.quote(workdir)),
        ]
    )
    return [array, collector]


def queued_jobs(job_ids):
    """{state: count} of the jobs' tasks still in Slurm's queue, or None
    when squeue cannot tell now."""
    if not job_ids:
        return {}
    completed = subprocess.run(
        [
            need_program("squeue"),
            "--noheader",
            "--array",
            "--jobs",
            ",".join(job_ids),
            "--format=%T",
        ],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
    )
    if completed.returncode != 0:
        # Slurm forgets ended jobs after a while; anything else is a hitch.
        return {} if "Invalid job id" in completed.stderr else None
    return dict(collections.Counter(completed.stdout.split()))


def wait_for_slurm(workdir, state, work, progress):
    while queued_jobs(state["jobs"]) != {}:
        progress.update(work.finished())
        time.sleep(1)
    progress.update(work.finished())
    progress.close()
    if read_state(workdir)[0].get("collected"):
        return 0
    report = os.path.join(workdir, "logs", "slurm-%s-collect.out" % state["jobs"][1])
    if os.path.exists(report):
        with open(report, encoding="utf-8", errors="replace") as stream:
            sys.stderr.write(stream.read())
    for line in never_started(workdir, state, work.describe):
        say(line)
    return 1


# The states of a Slurm job that has not ended.
SLURM_WAITING = (
    "PENDING",
    "RUNNING",
    "CONFIGURING",
    "COMPLETING",
    "REQUEUED",
    "RESIZING",
    "SUSPENDED",
    "STOPPED",
    "SIGNALING",
    "STAGE_OUT",
    "RESV_DEL_HOLD",
    "REQUEUE_HOLD",
    "REQUEUE_FED",
)


def slurm_states(job_ids):
    """{job or "job_task": (state, reason)} of the jobs and array tasks
    Slurm still knows, ended ones too; {} when it cannot tell."""
    completed = subprocess.run(
        [
            need_program("squeue"),
            "--noheader",
            "--array",
            "--states=all",
            "--jobs",
            ",".join(job_ids),
            "--format=%i|%T|%r",
        ],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
    )
    states = {}
    for line in completed.stdout.splitlines() if completed.returncode == 0 else []:
        fields = line.strip().split("|")
        if len(fields) == 3:
            states[fields[0]] = (fields[1], fields[2])
    return states


def points_of_task(workdir, state, points):
    """For the reports on Slurm's tasks: task T -> "its points: N (...), ..."."""
    by_number = {number: point for number, _, point in points}

    def describe(task):
        try:
            numbers = [
                int(line.split("\t", 1)[0])
                for line in file_lines(os.path.join(workdir, "tasks", "task-%d.txt" % task))
            ]
        except OSError:
            numbers = []
        return "its points: %s" % (
            ", ".join(
                "%d (%s)" % (n, describe_point(by_number[n], state["shown"]))
                for n in numbers
                if n in by_number
            )
            or "none"
        )

    return describe


def never_started(workdir, state, describe):
    """Lines naming the Slurm tasks and the collect job that ended without
    starting (a task's output file is the first thing it makes), with
    Slurm's state and reason; describe(task) tells what the task runs."""
    if len(state.get("jobs", [])) != 2 or not state.get("tasks"):
        return []
    array, collector = state["jobs"]
    logs = os.path.join(workdir, "logs")
    known = slurm_states(state["jobs"])

    def why(job):
        job_state, reason = known.get(job, (None, None))
        if job_state is None:
            return "Slurm no longer tells why"
        if reason and reason != "None":
            return "Slurm says %s (%s)" % (job_state, reason)
        return "Slurm says %s" % job_state

    lines = []
    for task in range(1, state["tasks"] + 1):
        job = "%s_%d" % (array, task)
        if (
            os.path.exists(os.path.join(logs, "slurm-%s.out" % job))
            or known.get(job, ("",))[0] in SLURM_WAITING
        ):
            continue
        lines.append(
            "task %d of Slurm job %s never started: %s; %s"
            % (task, array, why(job), describe(task))
        )
    if (
        not os.path.exists(os.path.join(logs, "slurm-%s-collect.out" % collector))
        and known.get(collector, ("",))[0] not in SLURM_WAITING
    ):
        lines.append(
            "the collect job %s never started: %s; %s --collect %s "
            "collects by hand" % (collector, why(collector), PROGRAM, shlex.quote(workdir))
        )
    return lines


def file_lines(path):
    with open(path, encoding="utf-8", newline="\n") as stream:
        return split_lines(stream.read())


class SlurmWork:
    """What the Slurm jobs run, for the reports: noun ("points"), finished()
    (how many of them are done) and describe(task) (what task T runs)."""

    def __init__(self, noun, finished, describe):
        self.noun, self.finished, self.describe = noun, finished, describe


def sweep_work(workdir, state, points):
    return SlurmWork(
        "points",
        lambda: count_finished(workdir, points),
        points_of_task(workdir, state, points),
    )


def run_on_slurm(options, workdir, state, work, task_count, to_run, progress, lock):
    if task_count == 0:
        return collect(workdir, locked=True)
    state["jobs"] = submit_to_slurm(options, workdir, task_count)
    state["tasks"] = task_count
    save_state(workdir, state)
    # The collect job takes the work folder's lock when it runs.
    release(lock)
    say(
        "submitted %d %s in %d tasks as Slurm job %s, collected by job %s into %s"
        % (
            to_run,
            work.noun,
            task_count,
            state["jobs"][0],
            state["jobs"][1],
            state["results"],
        )
    )
    if not options.wait:
        say(
            "squeue --jobs %s shows the jobs; %s --status %s how far the "
            "sweep is" % (",".join(state["jobs"]), PROGRAM, shlex.quote(workdir))
        )
        return 0
    try:
        return wait_for_slurm(workdir, state, work, progress)
    except KeyboardInterrupt:
        progress.close()
        say(
            "stopped waiting; the Slurm jobs go on: %s --status %s tells how "
            "far they are" % (PROGRAM, shlex.quote(workdir))
        )
        return EXIT_INTERRUPTED
