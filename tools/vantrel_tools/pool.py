"""A sweep's own pool of workers on this machine: each worker runs the
next point still to run, in grid order, of a task that no other worker is
running a point of, as the task script would (in run/task-T/, output to
logs/task-T.log under the same "== point N" lines, rows to
rows/task-T.txt), starting no program but vantrel. The points share out
one at a time, so the workers end nearly together, and each file is
still written by one invocation at a time."""

import os
import shlex
import signal
import subprocess
import threading

from .common import split_lines, write_all


def task_lines(workdir, task):
    """The lines of points.txt that task T's list holds."""
    path = os.path.join(workdir, "tasks", "task-%d.txt" % task)
    with open(path, encoding="utf-8", newline="\n") as stream:
        return split_lines(stream.read())


def shell_status(returncode):
    """An exit status as a shell gives it: 128 + N for signal N."""
    return 128 - returncode if returncode < 0 else returncode


class Pool:
    """`workers` workers that share out the points of tasks 1 to
    `task_count`."""

    def __init__(self, workdir, vantrel, lock_fd, task_count, workers):
        self.workdir = workdir
        self.vantrel = vantrel
        self.lock_fd = lock_fd
        # [(point number, task, line)] in grid order; None once taken.
        self.order = sorted(
            (int(line.split("\t", 1)[0]), task, line)
            for task in range(1, task_count + 1)
            for line in task_lines(workdir, task)
        )
        self.first = 0
        self.busy = set()
        self.guard = threading.Lock()
        self.running = set()
        self.stopping = False
        self.done = 0
        self.failure = None
        self.threads = [threading.Thread(target=self.work) for _ in range(workers)]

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

    def work(self):
        try:
            taken = self.next_point()
            while taken is not None:
                try:
                    self.run_point(*taken)
                finally:
                    with self.guard:
                        self.busy.discard(taken[0])
                taken = self.next_point()
        except BaseException as error:  # handed to the sweep's own thread
            with self.guard:
                self.failure = self.failure or error
                self.stopping = True

    def next_point(self):
        """(task, line) of the first point still to run whose task is not
        busy, the task then busy; None when there is none (a busy task's
        worker runs the rest of its points)."""
        with self.guard:
            if self.stopping:
                return None
            while self.first < len(self.order) and self.order[self.first] is None:
                self.first += 1
            for at in range(self.first, len(self.order)):
                entry = self.order[at]
                if entry is not None and entry[1] not in self.busy:
                    self.order[at] = None
                    self.busy.add(entry[1])
                    return entry[1], entry[2]
            return None

    def run_point(self, task, line):
        flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC
        log = os.open(self.path("logs", "task-%d.log" % task), flags, 0o600)
        try:
            done = os.open(self.path("logs", "done.txt"), flags, 0o600)
            try:
                self.run_logged(task, line, log, done)
            finally:
                os.close(done)
        finally:
            os.close(log)

    def run_logged(self, task, line, log, done):
        number, folder, arguments = line.split("\t", 2)
        write_all(log, ("== point %s: vantrel %s\n" % (number, arguments)).encode("utf-8"))
        command = [self.vantrel] + shlex.split(arguments)
        command.append(self.path("rows", "task-%d.txt" % task))
        if self.stopping:
            return
        try:
            # The runs hold the work folder's lock with the sweep: when the
            # sweep is killed and they go on, a --resume waits for them.
            process = subprocess.Popen(
                command,
                cwd=self.path("run", "task-%d" % task, folder),
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                pass_fds=(self.lock_fd,),
            )
        except OSError as error:
            process = None
            message = "vantrel-sweep: cannot run %s: %s\n" % (self.vantrel, error.strerror)
        else:
            with self.guard:
                self.running.add(process)
                if self.stopping:  # stop() began while it started
                    process.send_signal(signal.SIGINT)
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
    """Run tasks 1 to task_count on `jobs` workers; return normally, or
    raise KeyboardInterrupt after stopping the runs (and what a worker
    raised, after stopping the others)."""
    pool = Pool(workdir, vantrel, lock_fd, task_count, max(1, min(jobs, task_count)))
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
