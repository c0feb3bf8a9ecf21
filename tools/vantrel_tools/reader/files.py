"""Files opened for reading: regular files only, never blocking on a FIFO,
read in lines of bounded length."""

import errno
import os
import stat

from .rows import NotAResultsTable

# The longest line read: far above any row (34 fields, a file name of at
# most PATH_MAX bytes, the coefficients), so that a file that is not text
# is refused at its first line instead of read whole into memory.
MAX_LINE_CHARACTERS = 1 << 20

# What stat calls each kind of file that is not a regular one.
FILE_KINDS = (
    (stat.S_ISDIR, "a directory"),
    (stat.S_ISCHR, "a character device"),
    (stat.S_ISBLK, "a block device"),
    (stat.S_ISFIFO, "a FIFO or pipe"),
    (stat.S_ISSOCK, "a socket"),
)


def file_kind(mode):
    """What a file of st_mode `mode` is, in a few words."""
    return next((name for test, name in FILE_KINDS if test(mode)), "not a regular file")


def open_regular(path, pipes=False):
    """A text stream of regular file `path` (UTF-8, bad bytes replaced).

    Raises OSError naming the file for what is not a regular file (a
    device such as /dev/zero, a FIFO, which would block until a writer
    came, a directory) as well as for what cannot be opened. The file is
    opened without blocking and its kind taken from the opened file, so
    that no FIFO can hang the reader between the test and the read. With
    pipes=True a pipe or FIFO is read too (bash's <(command) is one): with
    no writer there it reads as empty, else it is read as it comes."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        mode = os.fstat(descriptor).st_mode
        if pipes and stat.S_ISFIFO(mode):
            os.set_blocking(descriptor, True)
        elif not stat.S_ISREG(mode):
            raise OSError(errno.EINVAL, "not a regular file but %s" % file_kind(mode), path)
    except BaseException:
        os.close(descriptor)
        raise
    return open(descriptor, encoding="utf-8", errors="replace")


def bounded_lines(stream, path, what="a results table"):
    """(number from 1, line without its line end) of every line of
    `stream`; raises NotAResultsTable naming `path` for a line longer than
    MAX_LINE_CHARACTERS (`what` is what the file was taken for)."""
    number = 0
    while True:
        line = stream.readline(MAX_LINE_CHARACTERS + 1)
        if not line:
            return
        number += 1
        if len(line) > MAX_LINE_CHARACTERS:
            raise NotAResultsTable(
                "%s is not %s: line %d is longer than %d "
                "characters" % (path, what, number, MAX_LINE_CHARACTERS)
            )
        yield number, line.rstrip("\r\n")


def name_exists(path):
    """Whether `path` names a file; False only where nothing is there,
    OSError naming it when the name cannot be looked up."""
    try:
        os.stat(path)
    except FileNotFoundError:
        if os.path.lexists(path):
            raise OSError(errno.ENOENT, "a symbolic link to nothing", path) from None
        return False
    return True
