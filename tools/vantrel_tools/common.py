"""What every part of the sweep shares: its name, limits, errors and
the writing of whole files."""

import contextlib
import errno
import functools
import os
import random
import shutil
import stat
import string
import sys
from vantrel_tools.reader import CUTOFF_SUFFIX, UNLIMITED_SUFFIX


PROGRAM = "vantrel-sweep"


MAX_REPORTED_TRIAL_FAILURES = 5


MAX_REPORTED_FAILED_POINTS = 10


MAX_SLURM_TASKS = 1000


EXIT_INTERRUPTED = 130


# Which results file a row goes to: the one file, or one of the split pair.
WHOLE, UNLIMITED, CUTOFF = "", UNLIMITED_SUFFIX, CUTOFF_SUFFIX


ROW_SUFFIXES = (WHOLE, UNLIMITED, CUTOFF)


# Debian packages that bring the programs a sweep may call.
PACKAGES = {"parallel": "parallel", "sbatch": "slurm-client", "squeue": "slurm-client"}


class MissingProgram(Exception):
    """A program the sweep needs is not installed."""


class UsageError(Exception):
    """Bad options, a bad grid or a bad file: nothing was run or written."""

    def __init__(self, errors):
        super().__init__("\n".join(errors))
        self.errors = errors


def say(text):
    print("%s: %s" % (PROGRAM, text), file=sys.stderr, flush=True)


@functools.lru_cache(maxsize=None)
def need_program(name):
    """The program's path; MissingProgram naming its Debian package if absent."""
    path = shutil.which(name)
    if name == "parallel" and path:
        # moreutils ships a compiled program of the same name; GNU parallel
        # is a Perl script.
        with open(path, "rb") as stream:
            if b"perl" not in stream.readline():
                path = None
    if not path:
        raise MissingProgram(
            "%s needs %s, which is not installed: install Debian's package %s"
            % (PROGRAM, "GNU parallel" if name == "parallel" else name, PACKAGES[name])
        )
    return path


class Refused(Exception):
    """A one-line refusal: nothing was run or written."""


def write_file(path, text):
    """Write path anew: a fresh file renamed over it, so that nothing is
    written through a symlink standing there."""
    temp = path + ".new"
    with contextlib.suppress(FileNotFoundError):
        os.unlink(temp)
    descriptor = os.open(
        temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600
    )
    with open(descriptor, "w", encoding="utf-8") as stream:
        stream.write(text)
    os.replace(temp, path)


def random_letters(count):
    return "".join(random.choice(string.ascii_letters + string.digits) for _ in range(count))


def write_all(descriptor, data):
    """Write all of data; an OSError it raises tells in .written how many
    bytes went in before it."""
    view = memoryview(data)
    try:
        while view:
            wrote = os.write(descriptor, view)
            if wrote == 0:
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            view = view[wrote:]
    except OSError as error:
        error.written = len(data) - len(view)
        raise


def quiet_stdout():
    """Send what standard output is still to get to /dev/null: its reader
    went away (a pipe into head), and Python's flush at exit would say so
    in a traceback."""
    descriptor = os.open(os.devnull, os.O_WRONLY)
    os.dup2(descriptor, sys.stdout.fileno())
    os.close(descriptor)


def tell(text):
    """A line on standard output that the sweep goes on without when its
    reader went away."""
    try:
        print(text, flush=True)
    except BrokenPipeError:
        quiet_stdout()


def counted(number, noun):
    """ "1 point", "2 points": number and the noun (a regular one, given in
    the singular) that agrees with it."""
    return "%d %s%s" % (number, noun, "" if number == 1 else "s")


def split_lines(text):
    """The lines of text that line feeds end (the last may lack its own):
    a file name may hold any other character that str.splitlines takes
    for a line end."""
    lines = text.split("\n")
    return lines[:-1] if lines[-1] == "" else lines


def kind_of_file(mode):
    """What a file of this st_mode is, for messages."""
    for test, kind in (
        (stat.S_ISCHR, "a character device"),
        (stat.S_ISBLK, "a block device"),
        (stat.S_ISFIFO, "a FIFO"),
        (stat.S_ISSOCK, "a socket"),
    ):
        if test(mode):
            return kind
    return "not a regular file"


def open_regular(path, what):
    """path opened for reading in binary; Refused unless it is a regular
    file (a device or a FIFO may never end, or never answer), OSError
    when it cannot be opened or is a folder."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    mode = os.fstat(descriptor).st_mode
    if stat.S_ISDIR(mode):
        os.close(descriptor)
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        raise Refused("%s %s is %s, not a regular file" % (what, path, kind_of_file(mode)))
    return open(descriptor, "rb")
