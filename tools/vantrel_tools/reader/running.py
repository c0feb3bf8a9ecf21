"""Work spread over threads, and a tool's main run so that memory running
out ends it in one line."""

import errno
import os
import threading


def map_threads(function, items, jobs):
    """[function(item) for item in items], computed on up to `jobs` threads
    at once, this one among them, so that it finishes on this thread alone
    where the system starts no more (a tight ulimit -v). The first item
    whose call raised, in order, raises its exception once all are done."""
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
