"""A design search's chunks in a work folder: which have their tables,
why the others have none, and their merge into the ranked table.

A search's work folder is laid out as a sweep's (workdir.py), with
    tasks/task-T.txt   the chunk numbers that task T runs, one a line
    run/chunk-K-P.tsv  chunk K's table as vantrel-search writes it
    rows/chunk-K.tsv   the same once its run has ended well
    logs/chunk-K.log   each run of chunk K: a "== chunk K/N" line, its
                       messages, then "== chunk K/N: exit status S"
and sweep.json's "search" holding the program, its arguments, those of the
merge, the number of chunks, of designs, the search's hash and the folder
the search runs in."""

import contextlib
import errno
import os
import re
import shlex
import subprocess

from .common import (
    MAX_REPORTED_FAILED_POINTS,
    PROGRAM,
    random_letters,
    say,
    split_lines,
    tell,
)
from .workdir import remove_workdir, save_state

CHUNK_SECTION = re.compile(r"== chunk (\d+)/\d+: (?:vantrel-search |exit status (\d+)$)")


def chunk_table(workdir, chunk):
    return os.path.join(workdir, "rows", "chunk-%d.tsv" % chunk)


def chunk_log(workdir, chunk):
    return os.path.join(workdir, "logs", "chunk-%d.log" % chunk)


def finished_chunks(workdir, chunks):
    """The chunks, of 1 to chunks, whose table is in the work folder."""
    return [k for k in range(1, chunks + 1) if os.path.isfile(chunk_table(workdir, k))]


def last_run(workdir, chunk):
    """(exit status, messages) of the last run of the chunk that ended, or
    None when none did."""
    try:
        with open(chunk_log(workdir, chunk), encoding="utf-8", errors="replace") as stream:
            lines = split_lines(stream.read())
    except OSError:
        return None
    ended, output = None, []
    for line in lines:
        match = CHUNK_SECTION.match(line)
        if not match:
            output.append(line)
        elif match.group(2) is None:
            output = []
        else:
            ended = (int(match.group(2)), [text for text in output if text.strip()])
    return ended


def missing_chunk_lines(workdir, chunks, missing):
    """A line for each chunk without a table: how its run failed, and its log."""
    lines = []
    for chunk in missing[:MAX_REPORTED_FAILED_POINTS]:
        ended = last_run(workdir, chunk)
        if ended is None:
            lines.append(
                "chunk %d/%d has no table: its task did not run it to the end (see %s)"
                % (chunk, chunks, os.path.join(workdir, "logs"))
            )
            continue
        status, messages = ended
        lines.append(
            "chunk %d/%d failed with exit status %d%s; its log: %s"
            % (
                chunk,
                chunks,
                status,
                " (%s)" % messages[-1] if messages else "",
                chunk_log(workdir, chunk),
            )
        )
    if len(missing) > MAX_REPORTED_FAILED_POINTS:
        lines.append(
            "... and %d more chunks without a table" % (len(missing) - MAX_REPORTED_FAILED_POINTS)
        )
    return lines


def write_new_table(path, write):
    """Write a new file at path through write(descriptor): a fresh file
    beside it, renamed into place once whole. OSError when it cannot be
    written, FileExistsError when path came into being meanwhile."""
    folder, name = os.path.split(path)
    temp = os.path.join(folder, ".%s.new-%s" % (name, random_letters(8)))
    descriptor = os.open(
        temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666
    )
    try:
        try:
            kept = write(descriptor)
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        if kept:
            if os.path.lexists(path):
                raise FileExistsError(errno.EEXIST, "it exists now (written meanwhile?)", path)
            os.rename(temp, path)
        return kept
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temp)


def collect_search(workdir, state):
    """Merge the chunks' tables into the search's ranked table; report the
    chunks without a table instead and write nothing. The exit status."""
    search = state["search"]
    chunks, table = search["chunks"], state["results"]
    missing = sorted(set(range(1, chunks + 1)) - set(finished_chunks(workdir, chunks)))
    if missing:
        for line in missing_chunk_lines(workdir, chunks, missing):
            say(line)
        say(
            "%d of %d chunks have no table; nothing was written to %s. Run the same "
            "command again with --resume to run only those." % (len(missing), chunks, table)
        )
        return 1
    command = (
        [search["program"], "--merge"]
        + search["merge"]
        + [chunk_table(workdir, k) for k in range(1, chunks + 1)]
    )
    merged = {}

    def merge(descriptor):
        merged["run"] = subprocess.run(
            command, stdin=subprocess.DEVNULL, stdout=descriptor, stderr=subprocess.PIPE, text=True
        )
        # 1: the table is written, with what the merge has to say of it.
        return merged["run"].returncode in (0, 1)

    try:
        written = write_new_table(table, merge)
    except OSError as error:
        say(
            "cannot write %s: %s; the chunks' tables are in %s, and collecting again (the "
            "same command with --resume, or --collect %s) writes it"
            % (
                error.filename or table,
                error.strerror or error,
                os.path.join(workdir, "rows"),
                shlex.quote(workdir),
            )
        )
        return 1
    for line in split_lines(merged["run"].stderr):
        say(line)
    if not written:
        say(
            "the merge of the chunks' tables failed with exit status %d; nothing was "
            "written to %s; the tables are in %s"
            % (merged["run"].returncode, table, os.path.join(workdir, "rows"))
        )
        return 1
    tell(
        "%s: the ranked table of %d designs, in %d chunks, written to %s"
        % (PROGRAM, search["designs"], chunks, table)
    )
    if state["mode"] == "slurm" or state["keep"]:
        state["collected"] = True
        save_state(workdir, state)
    else:
        remove_workdir(workdir)
    return merged["run"].returncode


def search_progress_lines(workdir, state):
    """The lines of --status on the search's chunks."""
    chunks = state["search"]["chunks"]
    done = finished_chunks(workdir, chunks)
    lines = [
        "%s: %d of %d chunks have their tables in %s"
        % (PROGRAM, len(done), chunks, os.path.join(workdir, "rows"))
    ]
    failed = [
        k for k in sorted(set(range(1, chunks + 1)) - set(done)) if last_run(workdir, k) is not None
    ]
    return lines + [
        "%s: %s" % (PROGRAM, line) for line in missing_chunk_lines(workdir, chunks, failed)
    ]


def chunks_of_task(workdir, state):
    """For Slurm's reports: task T -> "its chunks: K/N, ..."."""
    chunks = state["search"]["chunks"]

    def describe(task):
        try:
            with open(os.path.join(workdir, "tasks", "task-%d.txt" % task), encoding="utf-8") as f:
                numbers = split_lines(f.read())
        except OSError:
            numbers = []
        return "its chunks: %s" % (", ".join("%s/%d" % (k, chunks) for k in numbers) or "none")

    return describe
