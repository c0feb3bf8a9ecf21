"""A sweep's own pool of workers on this machine: each worker runs the
next point still to run, in grid order, as the task script runs a task's
points, and starts no program but vantrel. Each point's output goes to
the worker's log under the same "== point N" lines, its rows to the
worker's row file."""

import os
import shlex
import signal
import subprocess
import threading

from .common import split_lines, write_all


def lines_to_run(workdir, task_count):
    """The lines of points.txt that the tasks' lists hold, in grid order."""
    lines = []
    for task in range(1, task_count + 1):
        path = os.path.join(workdir, "tasks", "task-%d.txt" % task)
        with open(path, encoding="utf-8", newline="\n") as stream:
            lines += split_lines(stream.read())
    return sorted(lines, key=lambda line: int(line.split("\t", 1)[0]))


def shell_status(returncode):
    """An exit status as a shell gives it: 128 + N for signal N."""
    return 128 - returncode if returncode < 0 else returncode


class Pool:
    """Workers 1 to `workers`, each in run/task-W/ of the work folder with
    logs/task-W.log and rows/task-W.txt, that share out `lines`."""

    def __init__(self, workdir, vantrel, lock_fd, lines, workers):
        self.workdir = workdir
        self.vantrel = vantrel
        self.lock_fd = lock_fd
        self.lines = iter(lines)
        self.guard = threading.Lock()
        self.running = set()
        self.stopping = False
        self.done = 0
        self.failure = None
        self.threads = [
            threading.Thread(target=self.work, args=(worker,)) for worker in range(1, workers + 1)
        ]

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def start(self):
        """Start the workers; when one cannot start, stop the others first."""
        started = []
        try:
            for thread in self.threads:
                thread.start()
                started.append(thread)
        except BaseException:
            self.threads = started
            self.stop()
            raise

    def alive(self):
        return any(thread.is_alive() for thread in self.threads)

    def join(self, timeout=None):
        for thread in self.threads:
            thread.join(timeout)

    def work(self, worker):
        try:
            self.run_points(worker)
        except BaseException as error:  # handed to the sweep's own thread
            with self.guard:
                self.failure = self.failure or error
                self.stopping = True

    def next_line(self):
        with self.guard:
            return None if self.stopping else next(self.lines, None)

    def run_points(self, worker):
        flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC
        log = os.open(self.path("logs", "task-%d.log" % worker), flags, 0o600)
        try:
            done = os.open(self.path("logs", "done.txt"), flags, 0o600)
            try:
                line = self.next_line()
                while line is not None:
                    self.run_point(worker, line, log, done)
                    line = self.next_line()
            finally:
                os.close(done)
        finally:
            os.close(log)

    def run_point(self, worker, line, log, done):
        number, folder, arguments = line.split("\t", 2)
        write_all(log, ("== point %s: vantrel %s\n" % (number, arguments)).encode("utf-8"))
        command = [self.vantrel] + shlex.split(arguments)
        command.append(self.path("rows", "task-%d.txt" % worker))
        with self.guard:
            if self.stopping:
                return
            try:
                # The runs hold the work folder's lock with the sweep: when
                # the sweep is killed and they go on, a --resume waits.
                process = subprocess.Popen(
                    command,
                    cwd=self.path("run", "task-%d" % worker, folder),
                    stdin=subprocess.DEVNULL,
                    stdout=log,
                    stderr=log,
                    pass_fds=(self.lock_fd,),
                )
            except OSError as error:
                process = None
                message = "vantrel-sweep: cannot run %s: %s\n" % (self.vantrel, error.strerror)
            else:
                self.running.add(process)
        if process is None:
            write_all(log, message.encode("utf-8"))
            status = 127
        else:
            status = shell_status(process.wait())
            with self.guard:
                self.running.discard(process)
                if self.stopping:
                    return  # cut short: no exit status, so --resume runs it again
        write_all(log, ("== point %s: exit status %d\n" % (number, status)).encode("utf-8"))
        write_all(done, ("%s\n" % number).encode("utf-8"))
        with self.guard:
            self.done += 1

    def stop(self):
        """End the runs: SIGINT, then SIGTERM, then SIGKILL; no point starts
        after."""
        with self.guard:
            self.stopping = True
        for sig, wait in ((signal.SIGINT, 10), (signal.SIGTERM, 5), (signal.SIGKILL, None)):
            with self.guard:
                running = list(self.running)
            for process in running:
                if process.poll() is None:
                    process.send_signal(sig)
            self.join(wait)
            if not self.alive():
                return


def run_pool(workdir, vantrel, task_count, jobs, progress, lock_fd):
    """Run the points of the tasks' lists on `jobs` workers; return
    normally, or raise KeyboardInterrupt after stopping the runs (and what
    a worker raised, after stopping the others)."""
    lines = lines_to_run(workdir, task_count)
    pool = Pool(workdir, vantrel, lock_fd, lines, max(1, min(jobs, len(lines), task_count)))
    pool.start()
    try:
        while pool.alive():
            progress.update(pool.done)
            pool.join(0.1)
        progress.update(pool.done)
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        pool.stop()
        raise
    except BaseException:
        pool.stop()
        raise
    # A worker's failure stopped the others; each has ended.
    if pool.failure is not None:
        raise pool.failure
