"""Programs run side by side, watched from this one thread, and a tool's
main run so that memory running out ends it in one line.

No thread is started for them: a thread whose start runs out of memory (a
tight ulimit -v) dies without a word inside Python's own start-up, and
whoever waits for it then waits for ever."""

import errno
import inspect
import locale
import os
import selectors
import signal
import subprocess
import time


def available_processors():
    """The processors this process may run on: its CPU affinity (a
    taskset, a batch system's allocation) where the system keeps one, else
    every processor of the machine."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class Run:
    """One invocation of a program: its arguments and the options of
    subprocess.Popen (stdin is /dev/null). With capture_output, standard
    output and error come back as text, as subprocess.run(text=True) gives
    them; stdout or stderr may also be a descriptor, DEVNULL or PIPE."""

    def __init__(self, args, capture_output=False, **options):
        self.args = list(args)
        if capture_output:
            options.setdefault("stdout", subprocess.PIPE)
            options.setdefault("stderr", subprocess.PIPE)
        self.options = options


# How often a child is looked at where the system cannot signal its end.
POLL_SECONDS = 0.05


class _Running:
    def __init__(self, key, run):
        self.key = key
        self.args = run.args
        self.process = subprocess.Popen(run.args, stdin=subprocess.DEVNULL, **run.options)
        self.output = {}
        for name in ("stdout", "stderr"):
            stream = getattr(self.process, name)
            if stream is not None:
                self.output[stream.fileno()] = (name, stream, bytearray())
        self.pidfd = None
        self.ended = False

    def finished(self):
        if not self.ended:
            self.ended = self.process.poll() is not None
        return self.ended and all(stream.closed for _, stream, _ in self.output.values())

    def completed(self):
        encoding = locale.getpreferredencoding(False)
        texts = {"stdout": None, "stderr": None}
        for name, _, data in self.output.values():
            text = bytes(data).decode(encoding)
            texts[name] = text.replace("\r\n", "\n").replace("\r", "\n")
        return subprocess.CompletedProcess(
            self.args, self.process.returncode, texts["stdout"], texts["stderr"]
        )


class ProcessSet:
    """Children running side by side, each under a key of the caller's."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.running = []

    def __len__(self):
        return len(self.running)

    def start(self, key, run):
        """Start run (a Run) under key; raises Popen's OSError."""
        child = _Running(key, run)
        self.running.append(child)
        for fd in child.output:
            self.selector.register(fd, selectors.EVENT_READ, child)
        try:
            child.pidfd = os.pidfd_open(child.process.pid)
        except (AttributeError, OSError):
            pass  # looked at every POLL_SECONDS instead
        else:
            self.selector.register(child.pidfd, selectors.EVENT_READ, child)

    def wait(self, timeout=None):
        """[(key, CompletedProcess)] of the children that have ended, after
        waiting up to timeout seconds (None: until one ends)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.running:
            ended = [child for child in self.running if child.finished()]
            if ended:
                return [self._reap(child) for child in ended]
            wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            if any(child.pidfd is None and not child.ended for child in self.running):
                wait = POLL_SECONDS if wait is None else min(wait, POLL_SECONDS)
            for selected, _ in self.selector.select(wait):
                child = selected.data
                if selected.fd == child.pidfd:
                    self._forget(selected.fd)
                    child.pidfd = None
                    child.ended = child.process.poll() is not None
                else:
                    self._read(child, selected.fd)
            if deadline is not None and time.monotonic() >= deadline:
                return [self._reap(child) for child in self.running if child.finished()]
        return []

    def _read(self, child, fd):
        _, stream, data = child.output[fd]
        chunk = os.read(fd, 65536)
        if chunk:
            data += chunk
        else:
            self.selector.unregister(fd)
            stream.close()

    def _forget(self, fd):
        self.selector.unregister(fd)
        os.close(fd)

    def _reap(self, child):
        self.running.remove(child)
        if child.pidfd is not None:
            self._forget(child.pidfd)
            child.pidfd = None
        return child.key, child.completed()

    def end(self, steps=((signal.SIGTERM, 5), (signal.SIGKILL, None))):
        """Signal the children still running, in steps of (signal, seconds
        to wait for them); return [(key, CompletedProcess)] of every child
        that was running."""
        ended = []
        for sig, wait in steps:
            for child in self.running:
                if child.process.poll() is None:
                    child.process.send_signal(sig)
            deadline = None if wait is None else time.monotonic() + wait
            while self.running and (deadline is None or time.monotonic() < deadline):
                left = None if deadline is None else deadline - time.monotonic()
                ended += self.wait(left)
            if not self.running:
                break
        return ended


def map_processes(function, items, jobs):
    """[function(item) for item in items], with up to `jobs` programs
    running at once. function may be a generator function: each Run it
    yields is started, and the run's CompletedProcess is sent back into
    it (Popen's OSError thrown into it) when the run ends; what it
    returns is its item's value. The first item whose call raised, in
    order, raises its exception once all are done."""
    items = list(items)
    outcomes = [None] * len(items)
    pending = iter(range(len(items)))
    processes = ProcessSet()
    generators = []

    def advance(index, generator, value=None, error=None):
        while True:
            try:
                run = generator.throw(error) if error else generator.send(value)
            except StopIteration as stop:
                outcomes[index] = (True, stop.value)
                return
            except Exception as raised:  # handed to the caller below
                outcomes[index] = (False, raised)
                return
            try:
                processes.start((index, generator), run)
                return
            except OSError as refused:
                value, error = None, refused

    def begin():
        index = next(pending, None)
        if index is None:
            return False
        try:
            result = function(items[index])
        except Exception as raised:  # handed to the caller below
            outcomes[index] = (False, raised)
            return True
        if inspect.isgenerator(result):
            generators.append(result)
            advance(index, result)
        else:
            outcomes[index] = (True, result)
        return True

    try:
        while len(processes) < max(1, jobs) and begin():
            pass
        while processes:
            for (index, generator), completed in processes.wait():
                advance(index, generator, completed)
            while len(processes) < max(1, jobs) and begin():
                pass
    except BaseException:
        processes.end()
        raise
    finally:
        for generator in generators:
            generator.close()
    for done, value in outcomes:
        if not done:
            raise value
    return [value for _, value in outcomes]


def run_alone(generator):
    """What a generator of map_processes returns, its runs run one by one."""
    return map_processes(lambda _: generator, [None], 1)[0]


def run_main(main, argv, program):
    """main(argv)'s exit status, or 2 with one line on standard error when
    memory runs out (a tight ulimit -v), instead of a traceback: a
    MemoryError, or the OSError of ENOMEM that Python's import system raises
    when it cannot list a package's folder (matplotlib's, loaded late)."""
    try:
        return main(argv)
    except (MemoryError, OSError) as error:
        if isinstance(error, OSError) and error.errno != errno.ENOMEM:
            raise
        os.write(
            2,
            (
                "%s: error: out of memory; raise the limit (ulimit -v) or "
                "give fewer rows\n" % program
            ).encode(),
        )
        return 2
