"""Appending rows to a results file the way vantrel writes them."""

import contextlib
import errno
import fcntl
import os

from .common import random_letters, write_all


# Rows reach a results file the way vantrel writes them, so that a sweep's
# collect and any number of vantrel invocations can append to one file at
# once: a new file appears whole with its header line, rows go in through a
# descriptor opened for appending, and each batch of whole rows is written
# in one go while holding the file's advisory lock (flock), after a line
# feed when the file ends in a fragment, after the header line when the
# file is still empty. Nothing is ever written at an offset.

# Rows go out in batches of whole rows of about this many bytes, one write
# and one hold of the lock each.
BATCH_BYTES = 1 << 18


def dangling_link_target(path):
    """Where path leads when it is a symlink to nothing, else None."""
    if not os.path.islink(path) or os.path.exists(path):
        return None
    return os.path.join(os.path.dirname(path), os.readlink(path))


def private_name_beside(path):
    return "%s.%s" % (path, random_letters(6))


def publish_exclusive(path, data):
    """Make path a new file holding data unless a file is there already:
    the data go in with the creation, never over bytes another writer put
    there. Return True when this call made the file."""
    folder = os.path.dirname(path) or "."
    try:
        unnamed = os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666)
    except OSError:
        unnamed = None  # the file system has no unnamed files
    if unnamed is not None:
        try:
            write_all(unnamed, data)
            try:
                os.link("/proc/self/fd/%d" % unnamed, path, follow_symlinks=True)
                return True
            except FileExistsError:
                return False
            except OSError:
                pass  # cannot be linked here: as without unnamed files
        finally:
            os.close(unnamed)
    for _ in range(100):
        temp = private_name_beside(path)
        try:
            descriptor = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    else:
        raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), temp)
    try:
        try:
            write_all(descriptor, data)
        finally:
            os.close(descriptor)
        os.link(temp, path)
        return True
    except FileExistsError:
        return False
    except OSError as error:
        if error.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EXDEV, errno.ENOSYS):
            raise
    finally:
        os.unlink(temp)
    # No hard links here: create the file empty, then append the data
    # under the lock like a row, and only while the file is still empty: a
    # row that another writer appended meanwhile brought the header line
    # with it, and stays the first row.
    try:
        descriptor = os.open(
            path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND | os.O_CLOEXEC, 0o666
        )
    except FileExistsError:
        return False
    try:
        with row_lock(descriptor):
            if os.fstat(descriptor).st_size == 0:
                try:
                    write_all(descriptor, data)
                except OSError:
                    # Part of a header would be a torn first line.
                    os.ftruncate(descriptor, 0)
                    raise
    finally:
        os.close(descriptor)
    return True


def create_results_file(path, header):
    """A new results file at path (or where a symlink to nothing there
    leads) holding the header line, unless one exists already."""
    target = path
    for _ in range(40):  # a longer chain of links is a loop
        if publish_exclusive(target, (header + "\n").encode("utf-8")):
            return
        next_target = dangling_link_target(target)
        if next_target is None:
            return
        target = next_target
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), path)


def open_for_rows(path):
    """A descriptor appending to path; readable too where it can be, so
    that its last byte can be looked at."""
    try:
        return os.open(path, os.O_RDWR | os.O_APPEND | os.O_CLOEXEC), True
    except PermissionError:
        return os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC), False


@contextlib.contextmanager
def row_lock(descriptor):
    """Hold the advisory lock vantrel takes for each row, yielding whether
    it is held; where the file system has none, go on unlocked as vantrel
    does."""
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        locked = True
    except OSError:
        locked = False
    try:
        yield locked
    finally:
        if locked:
            fcntl.flock(descriptor, fcntl.LOCK_UN)


def ends_in_fragment(descriptor, size, readable):
    return readable and size > 0 and os.pread(descriptor, 1, size - 1) != b"\n"


def append_batch(descriptor, readable, data, before_write, header=b""):
    """Append data (whole rows) in one write under the lock, after a line
    feed when the file ends in a fragment, after `header` (the header line
    with its line feed) when the file is empty: one that another writer
    made under its name and has not yet given its header, where the file
    system has no hard links, or one made empty by hand. before_write(offset,
    mended) is told where the rows go first. A failed write takes its bytes
    out again, so the file is as it was."""
    with row_lock(descriptor) as locked:
        size = os.fstat(descriptor).st_size
        # Unlocked, the size may count part of a row being written, and an
        # empty file may be about to get its header.
        mended = locked and ends_in_fragment(descriptor, size, readable)
        before, offset = b"", size
        if mended:
            before = b"\n"  # the offset is that of the line feed
        elif locked and size == 0:
            before, offset = header, len(header)
        before_write(offset, mended)
        try:
            write_all(descriptor, before + data)
        except OSError as error:
            if error.written and os.fstat(descriptor).st_size == size + error.written:
                os.ftruncate(descriptor, size)
            raise


def batches(rows, first):
    """(first row, row count, bytes) of rows[first:] in batches."""
    start, size = first, 0
    for index in range(first, len(rows)):
        size += len(rows[index])
        if size >= BATCH_BYTES or index == len(rows) - 1:
            yield start, index + 1 - start, b"".join(rows[start : index + 1])
            start, size = index + 1, 0


def encoded_lines(lines):
    return [(line + "\n").encode("utf-8") for line in lines]
