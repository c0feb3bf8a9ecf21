"""Running a sweep's tasks on this machine or the ssh logins."""

import os
import signal
import subprocess

from .collect import collect
from .common import EXIT_INTERRUPTED, need_program, say, write_file
from .points import count_finished
from .pool import run_pool
from .progress import Progress
from .reader import available_processors


# Tasks per job slot: enough for the slots to share the work out evenly,
# few enough that GNU parallel (over ssh logins), whose start of a job
# costs more than a short invocation of vantrel, starts few jobs. The
# sweep's own workers on this machine start a task for nothing, and take
# more, smaller ones, so that the slots end nearly together.
TASKS_PER_JOB_SLOT = 4
TASKS_PER_WORKER = 16


def job_slots(options):
    """The invocations run at once: --jobs, or as many as this process may
    use processors here, and as this machine has on each ssh login
    ("N/login" runs N)."""
    if not options.sshlogin:
        return options.jobs or available_processors()
    per_machine = options.jobs or os.cpu_count() or 2
    slots = 0
    for login in options.sshlogin:
        count, slash, _ = login.partition("/")
        slots += int(count) if slash and count.isdigit() else per_machine
    return max(1, slots)


def local_task_count(n_points, slots, over_ssh):
    """Tasks to spread the points of a sweep that is not on Slurm over: one
    a point for a grid no larger than TASKS_PER_JOB_SLOT (over ssh) or
    TASKS_PER_WORKER times the job slots, otherwise that many, each running
    its share of the points one after another."""
    per_slot = TASKS_PER_JOB_SLOT if over_ssh else TASKS_PER_WORKER
    return max(1, min(n_points, per_slot * slots))


def run_locally(options, workdir, task_count, progress, lock_fd):
    """Run the tasks through GNU parallel; return normally, or raise
    KeyboardInterrupt after stopping the runs. The progress counts the
    points done, one line each in logs/done.txt."""
    parallel = need_program("parallel")
    # GNU parallel reads Perl code and replacement strings in its command
    # and in some options' values: the work folder's name reaches it only as
    # data, in argument files it quotes for the shell (and for ssh) itself,
    # and its own paths are relative to the work folder it runs in.
    write_file(
        os.path.join(workdir, "tasks", "script.txt"), os.path.join(workdir, "task.sh") + "\0"
    )
    write_file(
        os.path.join(workdir, "tasks", "list.txt"),
        "".join("%d\0" % t for t in range(1, task_count + 1)),
    )
    command = [
        parallel,
        "--null",
        "--joblog",
        "logs/joblog.txt",
        "--arg-file",
        "tasks/script.txt",
        "--arg-file",
        "tasks/list.txt",
    ]
    if options.jobs:
        command += ["--jobs", str(options.jobs)]
    for login in options.sshlogin:
        command += ["--sshlogin", login]
    command.append("sh")
    # GNU parallel and the runs hold the work folder's lock with the sweep:
    # when the sweep is killed and they go on, a --resume waits for them
    # instead of setting up the folder under their feet.
    process = subprocess.Popen(command, cwd=workdir, stdin=subprocess.DEVNULL, pass_fds=(lock_fd,))
    try:
        done = os.path.join(workdir, "logs", "done.txt")
        while True:
            progress.update(count_lines(done))
            try:
                process.wait(0.2)
                break
            except subprocess.TimeoutExpired:
                continue
        progress.update(count_lines(done))
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        stop(process)
        raise


def stop(process):
    """End GNU parallel and its runs: SIGINT, then SIGTERM, then SIGKILL."""
    for sig, wait in ((signal.SIGINT, 10), (signal.SIGTERM, 5), (signal.SIGKILL, None)):
        if process.poll() is not None:
            return
        process.send_signal(sig)
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


def count_lines(path):
    try:
        with open(path, "rb") as stream:
            return sum(1 for _ in stream)
    except OSError:
        return 0


def run_then_collect(run, progress, workdir, noun, kept, finished, total):
    """run() the tasks, then collect; the exit status. A failure to run or
    Ctrl-C is reported with what the finished() of the total `noun`
    (points, chunks) left in rows/ (`kept`: their rows, tables)."""
    rows = os.path.join(workdir, "rows")
    try:
        run()
    except OSError as error:
        progress.close()
        say(
            "cannot run the %s: %s%s; the %s finished have their %s in %s, and the same "
            "command with --resume runs the rest"
            % (
                noun,
                error.filename + ": " if error.filename else "",
                error.strerror or error,
                noun,
                kept,
                rows,
            )
        )
        return 1
    except KeyboardInterrupt:
        progress.close()
        say(
            "interrupted: %d of %d %s finished, their %s are in %s; run the same command "
            "with --resume to run the rest" % (finished(), total, noun, kept, rows)
        )
        return EXIT_INTERRUPTED
    progress.close()
    return collect(workdir, locked=True)


def run_local_sweep(options, workdir, delivered, task_count, to_run, show, lock_fd, vantrel):
    """Run the tasks on this machine (the sweep's own pool of workers) or
    the ssh logins (GNU parallel), then collect."""

    def run():
        if task_count and options.sshlogin:
            run_locally(options, workdir, task_count, progress, lock_fd)
        elif task_count:
            run_pool(workdir, vantrel, task_count, job_slots(options), progress, lock_fd)

    progress = Progress(to_run, show)
    return run_then_collect(
        run,
        progress,
        workdir,
        "points",
        "rows",
        lambda: count_finished(workdir, delivered),
        len(delivered),
    )
