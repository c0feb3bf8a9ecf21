"""A sweep's own pool of runs on this machine: each time a run ends, the
next point still to run starts, in grid order, of a task that no run is
running a point of, as the task script would (in run/task-T/, output to
logs/task-T.log under the same "== point N" lines, rows to
rows/task-T.txt), starting no program but vantrel. The points share out
one at a time, so the workers end nearly together, and each file is
still written by one invocation at a time."""

import os
import shlex
import signal

from .common import split_lines, write_all
from .reader.running import ProcessSet, Run


def task_lines(workdir, task):
    """The lines of points.txt that task T's list holds."""
    path = os.path.join(workdir, "tasks", "task-%d.txt" % task)
    with open(path, encoding="utf-8", newline="\n") as stream:
        return split_lines(stream.read())


def shell_status(returncode):
    """An exit status as a shell gives it: 128 + N for signal N."""
    return 128 - returncode if returncode < 0 else returncode


class Pool:
    """`workers` runs at a time that share out the points of tasks 1 to
    `task_count`, watched from this thread."""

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
        self.workers = workers
        self.processes = ProcessSet()
        self.done = 0

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def run(self, progress):
        """Run every point; on any exception (Ctrl-C among them) stop the
        runs first, and leave the points cut short without an exit status,
        so that --resume runs them again."""
        try:
            self.fill()
            while self.processes:
                for point, completed in self.processes.wait():
                    self.finish(point, shell_status(completed.returncode))
                self.fill()
                progress.update(self.done)
        except KeyboardInterrupt:
            # A second Ctrl-C must not cut the stopping short.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            self.stop()
            raise
        except BaseException:
            self.stop()
            raise

    def fill(self):
        while len(self.processes) < self.workers:
            taken = self.next_point()
            if taken is None:
                return
            self.begin(*taken)

    def next_point(self):
        """(task, line) of the first point still to run whose task is not
        busy, the task then busy; None when there is none (a busy task's
        run is followed by the rest of its points)."""
        while self.first < len(self.order) and self.order[self.first] is None:
            self.first += 1
        for at in range(self.first, len(self.order)):
            entry = self.order[at]
            if entry is not None and entry[1] not in self.busy:
                self.order[at] = None
                self.busy.add(entry[1])
                return entry[1], entry[2]
        return None

    def begin(self, task, line):
        """Start the point's run, its command in its task's log; a run that
        cannot start is logged as failed with status 127."""
        flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC
        number, folder, arguments = line.split("\t", 2)
        point = Point(task, number)
        try:
            point.log = os.open(self.path("logs", "task-%d.log" % task), flags, 0o600)
            point.done = os.open(self.path("logs", "done.txt"), flags, 0o600)
            write_all(
                point.log, ("== point %s: vantrel %s\n" % (number, arguments)).encode("utf-8")
            )
            command = [self.vantrel] + shlex.split(arguments)
            command.append(self.path("rows", "task-%d.txt" % task))
            try:
                # The runs hold the work folder's lock with the sweep: when
                # the sweep is killed and they go on, a --resume waits for
                # them.
                self.processes.start(
                    point,
                    Run(
                        command,
                        cwd=self.path("run", "task-%d" % task, folder),
                        stdout=point.log,
                        stderr=point.log,
                        pass_fds=(self.lock_fd,),
                    ),
                )
            except OSError as error:
                message = "vantrel-sweep: cannot run %s: %s\n" % (self.vantrel, error.strerror)
                write_all(point.log, message.encode("utf-8"))
                self.finish(point, 127)
        except BaseException:
            point.close()
            raise

    def finish(self, point, status):
        try:
            write_all(
                point.log,
                ("== point %s: exit status %d\n" % (point.number, status)).encode("utf-8"),
            )
            write_all(point.done, ("%s\n" % point.number).encode("utf-8"))
        finally:
            point.close()
        self.busy.discard(point.task)
        self.done += 1

    def stop(self):
        """End the runs: SIGINT, then SIGTERM, then SIGKILL; a point cut
        short gets no exit status."""
        steps = ((signal.SIGINT, 10), (signal.SIGTERM, 5), (signal.SIGKILL, None))
        for point, _ in self.processes.end(steps):
            point.close()


class Point:
    """A point being run: its task, number and open log descriptors."""

    def __init__(self, task, number):
        self.task = task
        self.number = number
        self.log = None
        self.done = None

    def close(self):
        for fd in (self.log, self.done):
            if fd is not None:
                os.close(fd)
        self.log = self.done = None


def run_pool(workdir, vantrel, task_count, jobs, progress, lock_fd):
    """Run tasks 1 to task_count, `jobs` points at a time; return normally,
    or raise what stopped it (KeyboardInterrupt among others) after
    stopping the runs."""
    pool = Pool(workdir, vantrel, lock_fd, task_count, max(1, min(jobs, task_count)))
    pool.run(progress)
    progress.update(pool.done)
