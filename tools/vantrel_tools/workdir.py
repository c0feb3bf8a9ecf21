"""The work folder: made whole, locked, kept private, and removed."""

import errno
import fcntl
import json
import os
import re
import shlex
import shutil
import stat
import tempfile
import time

from .common import (
    CUTOFF,
    UNLIMITED,
    Refused,
    UsageError,
    random_letters,
    split_lines,
    write_file,
)
from .grid import NAMES


#
#   sweep.json        what the collect step needs: the results file, the
#                     header line, how the sweep runs, its Slurm job ids
#   points.txt        the points this sweep delivers, in grid order, one a
#                     line: number, run folder, vantrel's positions 1 to 15
#   tasks/task-T.txt  the lines of points.txt that task T runs
#   task.sh           runs one task's points one after another
#   run/task-T/       the folders task T's invocations run in
#   rows/task-T.txt   the rows task T's invocations write (and the split
#                     pair's .stdev_unlimited.txt and .stdev_is_finite.txt)
#   logs/task-T.log   each invocation's output under a "== point N" line,
#                     ending with its exit status
#   logs/slurm-*.out  what Slurm's tasks and the collect job print
#   sweep.lock        locked while a sweep or a collect works here
#   collect.journal   which rows of which results file are written
#
# A design search's folder (vantrel-sweep --search) holds its chunks'
# tables and logs instead of points and rows (search_chunks.py).

# A work folder is the sweep's alone: made private (0700) under a temporary
# name and renamed into place once whole, held through an advisory lock on
# its sweep.lock for as long as a sweep or a collect works in it, and
# removed by renaming it away first. One that is not the user's, that
# others may write to or that holds a symlink where the sweep writes is
# refused.

LOCK_FILE = "sweep.lock"


# What the sweep writes in a work folder, where no symlink may stand.
WORKDIR_FILES = (
    "sweep.json",
    "sweep.json.new",
    "points.txt",
    "task.sh",
    "collect.journal",
    LOCK_FILE,
)


WORKDIR_FOLDERS = ("tasks", "rows", "logs", "run")


# Temporary names beside the work folder: one being built, one being removed.
BUILDING, REMOVING = ".new-", ".removing-"


# A temporary folder without its lock file yet is left alone this long.
STALE_SECONDS = 60


def lock_folder(folder, wait=False, create=True):
    """The descriptor of folder's lock file (made when create), locked
    (after waiting for it when wait); Refused when another sweep holds it,
    OSError (ELOOP for a symlink) when it cannot be opened."""
    descriptor = os.open(
        os.path.join(folder, LOCK_FILE),
        os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC | (os.O_CREAT if create else 0),
        0o600,
    )
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    except BlockingIOError:
        os.close(descriptor)
        raise Refused(
            "another sweep holds the work folder %s; wait for it to end" % folder
        ) from None
    return descriptor


def check_workdir_is_private(workdir):
    """Refused unless workdir is a real folder of this user that nobody
    else can write to, with no symlink where the sweep writes;
    FileNotFoundError when it goes away meanwhile."""
    try:
        info = os.lstat(workdir)
    except FileNotFoundError:
        raise
    except OSError as error:
        raise Refused("work folder %s: %s" % (workdir, error.strerror)) from None
    if not stat.S_ISDIR(info.st_mode):
        raise Refused("work folder %s exists and is not a sweep's work folder" % workdir)
    if info.st_uid != os.geteuid():
        raise Refused(
            "work folder %s belongs to another user; a sweep works "
            "only in a folder of its own" % workdir
        )
    if info.st_mode & 0o022:
        raise Refused(
            "work folder %s can be written by other users; a "
            "sweep works only in a private folder" % workdir
        )
    places = [os.path.join(workdir, name) for name in WORKDIR_FILES + WORKDIR_FOLDERS]
    for sub in ("tasks", "rows", "logs"):
        folder = os.path.join(workdir, sub)
        if os.path.isdir(folder) and not os.path.islink(folder):
            places += [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
    for place in places:
        if os.path.islink(place):
            raise Refused(
                "work folder %s holds a symlink %s where the sweep "
                "writes; a sweep follows none" % (workdir, place)
            )


def is_sweeps_folder(workdir):
    return any(os.path.lexists(os.path.join(workdir, name)) for name in (LOCK_FILE, "sweep.json"))


def claim_workdir(workdir, wait=False):
    """Lock the existing work folder (after waiting for it when wait);
    return the lock's descriptor, or None when the folder went away
    meanwhile (a sweep ending removes it)."""
    try:
        check_workdir_is_private(workdir)
    except FileNotFoundError:
        return None
    if not is_sweeps_folder(workdir):
        raise Refused("work folder %s exists and is not a sweep's work folder" % workdir)
    try:
        descriptor = lock_folder(workdir, wait)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise Refused(
            "work folder %s: cannot open its %s: %s" % (workdir, LOCK_FILE, error.strerror)
        ) from None
    try:
        same = os.path.samestat(os.fstat(descriptor), os.lstat(os.path.join(workdir, LOCK_FILE)))
    except OSError:
        same = False
    if not same:
        os.close(descriptor)
        return None
    return descriptor


def temporary_names(workdir):
    """The temporary folders beside workdir that sweeps made for it."""
    parent, base = os.path.split(workdir)
    try:
        names = os.listdir(parent)
    except OSError:
        return []
    return [
        os.path.join(parent, name)
        for name in names
        if name.startswith("." + base + BUILDING) or name.startswith("." + base + REMOVING)
    ]


def remove_stale_temporaries(workdir):
    """Remove what a killed sweep left of its folder being built or being
    removed: a temporary folder of this user whose lock nobody holds, or
    one left empty a while."""
    for folder in temporary_names(workdir):
        try:
            info = os.lstat(folder)
            if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
                continue
            try:
                descriptor = lock_folder(folder, create=False)
            except Refused:
                continue  # a sweep is building or removing it now
            except OSError:
                # No lock file: just made, or its sweep killed at once,
                # before it put anything in. Anything else is not its own.
                if time.time() - info.st_mtime >= STALE_SECONDS:
                    os.rmdir(folder)
                continue
            try:
                shutil.rmtree(folder)
            finally:
                if descriptor is not None:
                    os.close(descriptor)
        except OSError:
            continue  # another sweep cleaned it up first


def temporary_folder(workdir, kind):
    parent, base = os.path.split(workdir)
    return tempfile.mkdtemp(prefix="." + base + kind, dir=parent)


def build_workdir(workdir, fill):
    """Make the work folder whole under a temporary name, fill(folder)
    writing its contents, and rename it into place. Return the lock's
    descriptor, or None when another sweep's folder took the place first."""
    folder = temporary_folder(workdir, BUILDING)
    descriptor = None
    try:
        descriptor = lock_folder(folder)
        for sub in WORKDIR_FOLDERS:
            os.mkdir(os.path.join(folder, sub), 0o700)
        fill(folder)
        try:
            os.rename(folder, workdir)
        except OSError as error:
            if error.errno not in (errno.EEXIST, errno.ENOTEMPTY):
                raise
            shutil.rmtree(folder)
            os.close(descriptor)
            return None
        return descriptor
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        if descriptor is not None:
            os.close(descriptor)
        raise


def remove_workdir(workdir):
    """Rename the work folder away, then remove it: a kill meanwhile leaves
    a temporary folder the next sweep removes, never a half-removed one."""
    parent, base = os.path.split(workdir)
    for _ in range(100):
        gone = os.path.join(parent, "." + base + REMOVING + random_letters(8))
        if not os.path.lexists(gone):
            break
    try:
        os.rename(workdir, gone)
    except FileNotFoundError:
        return  # another sweep removed it first
    shutil.rmtree(gone, ignore_errors=True)


# What sweep.json holds, and the types of its values (header is None when
# no trial run wrote one).
STATE_TYPES = {
    "results": str,
    "header": (str, type(None)),
    "shown": list,
    "mode": str,
    "keep": bool,
    "jobs": list,
    "collected": bool,
}


def load_state(workdir):
    """The state in workdir's sweep.json; OSError when it cannot be read,
    ValueError when it is not what a sweep writes there."""
    with open(os.path.join(workdir, "sweep.json"), encoding="utf-8") as f:
        state = json.load(f)
    if not isinstance(state, dict) or not all(
        isinstance(state.get(key), kind) for key, kind in STATE_TYPES.items()
    ):
        raise ValueError("it is not a sweep's state")
    return state


def parse_point_line(line):
    """(number, run folder, positions) of a line of points.txt; ValueError
    for a line that is not one."""
    fields = line.split("\t", 2)
    if len(fields) != 3:
        raise ValueError("a line of points.txt is not a point")
    positions = tuple(shlex.split(fields[2]))
    if len(positions) != len(NAMES):
        raise ValueError("a line of points.txt is not a point")
    return int(fields[0]), fields[1], positions


def read_state(workdir):
    """sweep.json and the points of a work folder: (state, [(number, run
    folder, positions)])."""
    try:
        state = load_state(workdir)
        if "search" in state:
            return state, []  # a search's chunks are in state["search"]
        with open(os.path.join(workdir, "points.txt"), encoding="utf-8", newline="\n") as f:
            points = [parse_point_line(line) for line in split_lines(f.read())]
    except (OSError, ValueError) as error:
        raise UsageError(
            [
                "%s is not a sweep's work folder (%s)"
                % (workdir, getattr(error, "strerror", None) or error)
            ]
        ) from None
    return state, points


def save_state(workdir, state):
    write_file(os.path.join(workdir, "sweep.json"), json.dumps(state, indent=1) + "\n")


# What the sweep writes in the folders of its work folder (run/ holds
# vantrel's own files besides).
SWEEP_NAMES = {
    "logs": re.compile(r"(task-\d+\.log|chunk-\d+\.log|slurm-.*\.out|joblog\.txt|done\.txt)\Z"),
    "rows": re.compile(
        r"(task-\d+\.txt(%s|%s)?|chunk-\d+\.tsv)\Z" % (re.escape(UNLIMITED), re.escape(CUTOFF))
    ),
    "tasks": re.compile(r"(task-\d+|script|list)\.txt(\.new)?\Z"),
}


def foreign_name(workdir):
    """The first name in workdir (or in its logs, rows and tasks) that no
    sweep writes there, or None."""
    for name in sorted(os.listdir(workdir)):
        if name not in WORKDIR_FILES + WORKDIR_FOLDERS:
            return name
    for sub, pattern in sorted(SWEEP_NAMES.items()):
        folder = os.path.join(workdir, sub)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not pattern.match(name):
                return sub + "/" + name
    return None


def release(lock):
    """Let go of the work folder's lock ({"fd": descriptor or None})."""
    if lock["fd"] is not None:
        os.close(lock["fd"])
        lock["fd"] = None
