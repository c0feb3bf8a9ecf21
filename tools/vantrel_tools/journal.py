"""The collect's journal: which rows of which results file are written."""

import hashlib
import os
import signal

from .appending import append_batch, batches, create_results_file, encoded_lines, open_for_rows
from .common import CUTOFF, UNLIMITED, WHOLE, write_all


class CollectJournal:
    """Which rows of which results file the collect has written, kept in
    the work folder so that a collect cut short by a kill or a failed write
    goes on where it stopped.

    One line a record, tab-separated:
        rows  FILE N SHA256       the N rows FILE gets (their digest)
        begin FILE FIRST COUNT OFFSET MENDED
                                  rows FIRST.. go to FILE at OFFSET (after a
                                  line feed when MENDED is 1)
        done  FILE FIRST COUNT    they are in FILE
    A batch begun and not done is looked up in FILE at its offset."""

    NAME = "collect.journal"

    def __init__(self, workdir):
        self.path = os.path.join(workdir, self.NAME)
        self.records = []
        try:
            with open(self.path, "rb") as stream:
                text = stream.read().decode("utf-8", "replace")
        except FileNotFoundError:
            text = ""
        for line in text.split("\n")[:-1]:  # a torn last record was not acted on
            self.records.append(line.split("\t"))
        # A record cut short is ended before the next one.
        self.torn = not text.endswith("\n") and text != ""

    def record(self, *fields, durable=False):
        """Append a record; when durable, it is on the disk on return (a
        begin record must outlast a power cut before its rows go in)."""
        line = "\t".join(str(field) for field in fields) + "\n"
        try:
            descriptor = os.open(
                self.path,
                os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                0o600,
            )
            try:
                write_all(descriptor, (("\n" if self.torn else "") + line).encode("utf-8"))
                self.torn = False
                if durable:
                    os.fdatasync(descriptor)
            except OSError:
                self.torn = True
                raise
            finally:
                os.close(descriptor)
        except OSError as error:
            error.filename = self.path
            raise
        self.records.append(line.rstrip("\n").split("\t"))

    def began(self, name):
        """Whether the collect began writing rows to the file."""
        return any(r[:2] == ["begin", name] for r in self.records)

    def rows_written(self, name, path, rows, plan=True):
        """How many of rows (bytes, each ending in a line feed) are in the
        file already; ValueError when the journal planned other rows. The
        first call for a file records its rows' plan, unless not plan."""
        digest = hashlib.sha256(b"".join(rows)).hexdigest()
        planned = [r for r in self.records if r[0] == "rows" and r[1] == name]
        if not planned:
            if plan:
                self.record("rows", name, len(rows), digest)
        elif planned[-1][2:] != [str(len(rows)), digest]:
            raise ValueError(
                "the rows for %s differ from the ones its collect began writing" % path
            )
        written, open_batch = 0, None
        for record in self.records:
            if record[1:2] != [name] or record[0] not in ("begin", "done"):
                continue
            if record[0] == "begin":
                open_batch = record
            else:
                written = int(record[2]) + int(record[3])
                open_batch = None
        if open_batch is not None:
            written = int(open_batch[2]) + rows_found_at(
                path,
                int(open_batch[4]),
                open_batch[5] == "1",
                rows[int(open_batch[2]) : int(open_batch[2]) + int(open_batch[3])],
            )
        return written


def rows_found_at(path, offset, mended, rows):
    """How many of rows, one after another, the file holds whole at offset
    (after a line feed when mended)."""
    try:
        with open(path, "rb") as stream:
            stream.seek(offset)
            data = stream.read((1 if mended else 0) + sum(len(row) for row in rows))
    except OSError:
        return 0
    if mended:
        if not data.startswith(b"\n"):
            return 0
        data = data[1:]
    found = 0
    for row in rows:
        if not data.startswith(row):
            break
        data = data[len(row) :]
        found += 1
    return found


def write_rows(path, header, rows, journal, name):
    """Append rows (text lines) to results file path, created with the
    header line when new, leaving out those the journal has in it already.
    Return the number of rows written now."""
    encoded = encoded_lines(rows)
    first = journal.rows_written(name, path, encoded)
    if first == len(encoded):
        return 0
    create_results_file(path, header)
    descriptor, readable = open_for_rows(path)
    try:
        for start, count, data in batches(encoded, first):
            # Ctrl-C waits until the batch is whole in the file.
            blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            try:
                append_batch(
                    descriptor,
                    readable,
                    data,
                    lambda offset, mended: journal.record(
                        "begin", name, start, count, offset, int(mended), durable=True
                    ),
                    (header + "\n").encode("utf-8"),
                )
                # Done only once the rows outlast a power cut too.
                os.fdatasync(descriptor)
                journal.record("done", name, start, count)
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
    finally:
        os.close(descriptor)
    return len(encoded) - first


# The journal's names of the results files a sweep writes.
JOURNAL_NAMES = {WHOLE: "whole", UNLIMITED: "unlimited", CUTOFF: "cutoff"}
