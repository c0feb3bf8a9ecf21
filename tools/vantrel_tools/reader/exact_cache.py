"""The exact figures' cache beside a results file."""

import hashlib
import os
import stat
import zlib

from .exact_program import EXACT_FIGURES
from .files import bounded_lines, open_regular
from .point_table import POINT_TABLE_SUFFIX, point_table_of
from .rows import NotAResultsTable

# Beside a results file R, R + ".exact.tsv" keeps the exact figures of its
# rows' settings, so that they are computed once: a header line, then one
# line per setting and vantrel-exact program (the SHA-256 of its file, so
# that another build's figures are never taken), the setting's 10 key
# fields, then "ok" and the 12 figures, or "refused" and vantrel-exact's
# message, and last the CRC-32 of the line before it, so that a line a
# power cut cut short or filled with zeros is computed again, never read
# as a figure.
EXACT_CACHE_SUFFIX = ".exact.tsv"

EXACT_CACHE_HEADER = "#vantrel-exact figures of the settings of this table's rows"


def exact_cache_of(path):
    """The exact figures' cache beside results file `path` (either split
    file leads to the one of their common name)."""
    return point_table_of(path)[: -len(POINT_TABLE_SUFFIX)] + EXACT_CACHE_SUFFIX


def program_digest(path):
    """The SHA-256 of program file `path`, in hex."""
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def key_text(key):
    return "\t".join(
        [repr(value) if isinstance(value, float) else str(value) for value in key[:9]]
        + [" ".join(repr(v) for v in key[9])]
    )


def line_check(body):
    return "%08x" % zlib.crc32(body.encode("utf-8"))


def read_exact_cache(path, digest):
    """{key text: (figures or None, message)} of the cache `path` for the
    program of `digest`; {} when there is none, or the file is not a cache
    (then it is never written either: None)."""
    try:
        stream = open_regular(path)
    except FileNotFoundError:
        return {}
    except OSError:
        return None
    known = {}
    with stream:
        try:
            for number, line in bounded_lines(stream, path, "an exact figures' cache"):
                if number == 1:
                    if line != EXACT_CACHE_HEADER:
                        return None
                    continue
                body, _, check = line.rpartition("\t")
                if check != line_check(body):
                    continue
                fields = body.split("\t")
                if fields[0] != digest or len(fields) < 13:
                    continue
                text = "\t".join(fields[1:11])
                if fields[11] == "ok" and len(fields) == 12 + len(EXACT_FIGURES):
                    try:
                        known[text] = (dict(zip(EXACT_FIGURES, map(float, fields[12:]))), None)
                    except ValueError:
                        pass  # a line cut short: computed again
                elif fields[11] == "refused" and len(fields) == 13:
                    known[text] = (None, fields[12])
        except NotAResultsTable:
            return None
    return known


def append_exact_cache(path, digest, outcomes):
    """Append {key: (figures or None, message)} to the cache `path`,
    creating it; a cache that cannot be written is left alone (it only
    saves time). Never follows a symbolic link."""
    lines = []
    for key, (figures, message) in outcomes.items():
        fields = [digest, key_text(key)]
        if figures is None:
            fields += ["refused", " ".join(str(message).split())]
        else:
            fields += ["ok"] + [repr(figures[name]) for name in EXACT_FIGURES]
        body = "\t".join(fields)
        lines.append("%s\t%s\n" % (body, line_check(body)))
    if not lines:
        return
    try:
        descriptor = os.open(
            path,
            os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK,
            0o644,
        )
    except OSError:
        return
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return
        size = os.fstat(descriptor).st_size
        if size == 0:
            lines.insert(0, EXACT_CACHE_HEADER + "\n")
        elif os.pread(descriptor, 1, size - 1) != b"\n":
            lines.insert(0, "\n")  # after a line cut short
        # One write per line: O_APPEND keeps lines of two writers apart.
        for line in lines:
            os.write(descriptor, line.encode("utf-8"))
    except OSError:
        pass
    finally:
        os.close(descriptor)
