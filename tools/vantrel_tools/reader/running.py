"""Work spread over threads, and a tool's main run so that memory running
out ends it in one line."""

import errno
import os
import threading

# Address space a thread takes beyond its stack: the malloc arena of its
# own (64 MiB reserved on 64-bit systems) and the interpreter's state.
THREAD_ROOM_BEYOND_STACK = 64 << 20


def room_for_a_thread():
    """Whether another thread surely fits under the cap on the address
    space (ulimit -v): no cap, or its stack and THREAD_ROOM_BEYOND_STACK
    left beside what this process has mapped. A thread given its stack but
    not the little more it needs to start dies in its start-up, and
    threading.Thread.start() then waits for it forever."""
    try:
        # Loaded here, not with the tool: under the tightest caps an
        # extension module cannot be mapped at all.
        import resource
    except ImportError:
        return False
    cap, _ = resource.getrlimit(resource.RLIMIT_AS)
    if cap == resource.RLIM_INFINITY:
        return True
    stack = threading.stack_size()
    if not stack:
        # The C library's default: the stack limit, 2 MiB where it is
        # unlimited (32 MiB counted, to be safe).
        limit, _ = resource.getrlimit(resource.RLIMIT_STACK)
        stack = 32 << 20 if limit == resource.RLIM_INFINITY else limit
    try:
        with open("/proc/self/status", "rb") as status:
            mapped = next(
                int(line.split()[1]) << 10 for line in status if line.startswith(b"VmSize:")
            )
    except (OSError, StopIteration, ValueError, IndexError):
        return False
    return cap - mapped >= stack + THREAD_ROOM_BEYOND_STACK


def map_threads(function, items, jobs):
    """[function(item) for item in items], computed on up to `jobs` threads
    at once, this one among them, so that it finishes on this thread alone
    where the system starts no more, or would leave a thread too little
    memory to start (a tight ulimit -v). The first item whose call raised,
    in order, raises its exception once all are done."""
    items = list(items)
    outcomes = [None] * len(items)
    taken = iter(range(len(items)))
    lock = threading.Lock()

    def work():
        while True:
            with lock:
                index = next(taken, None)
            if index is None:
                return
            try:
                outcomes[index] = (True, function(items[index]))
            except BaseException as error:  # handed to the caller below
                outcomes[index] = (False, error)

    helpers = []
    for _ in range(min(jobs, len(items)) - 1):
        if not room_for_a_thread():
            break
        helper = threading.Thread(target=work, daemon=True)
        try:
            helper.start()
        except RuntimeError:  # "can't start new thread"
            break
        helpers.append(helper)
    work()
    for helper in helpers:
        helper.join()
    for done, value in outcomes:
        if not done:
            raise value
    return [value for _, value in outcomes]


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
