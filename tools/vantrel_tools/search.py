"""--search: a design search of vantrel-search split into chunks that run
as a sweep's tasks (on this machine, over the ssh logins or as a Slurm job
array) and merge into the ranked table of the whole search."""

import contextlib
import os
import re
import shlex
import subprocess
import sys

from vantrel_tools import reader as vantrel_results

from .common import (
    MAX_SLURM_TASKS,
    Refused,
    UsageError,
    need_program,
    say,
    write_file,
)
from .exact import exact_companion
from .local import job_slots, run_locally, run_then_collect
from .preflight import check_machine_options, check_output_path
from .progress import Progress
from .search_chunks import chunk_table, chunks_of_task, finished_chunks
from .slurm import SlurmWork, run_on_slurm
from .sweep import open_workdir, set_up
from .workdir import load_state, release, save_state

# The chunk of the check before anything runs: its first design alone.
CHECK_CHUNK = "1/1000000"

# Chunks a job slot gets by default, so that the slots end nearly together.
CHUNKS_PER_SLOT = 4

# The options of vantrel-search that shape the merged table, not a chunk's,
# and the largest --top it takes.
TABLE_SWITCHES = ("--tsv", "--csv")
MAX_TOP = 100000

HEADING = re.compile(
    r"# vantrel-search chunk %s of (\d+) designs, objective \S+, failed \d+, "
    r"search ([0-9a-f]{16})\Z" % re.escape(CHECK_CHUNK)
)


def split_search_arguments(argv):
    """(the sweep's arguments, the search's): what follows the first "--"
    is the search's when --search comes before it (None: no "--")."""
    if "--" not in argv:
        return argv, None
    at = argv.index("--")
    if "--search" not in argv[:at]:
        return argv, None
    return argv[:at], argv[at + 1 :]


def chunk_arguments(arguments, errors):
    """(the arguments of each chunk, those of the merge) from the search's
    arguments as vantrel-search takes them for the whole search."""
    chunk, merge = [], []
    at = 0
    while at < len(arguments):
        argument = arguments[at]
        if argument in TABLE_SWITCHES:
            merge.append(argument)
        elif argument == "--top":
            # Checked here: the merge runs once every chunk has.
            value = arguments[at + 1] if at + 1 < len(arguments) else ""
            if not (value.isdigit() and 1 <= int(value) <= MAX_TOP):
                errors.append("--top %s: allowed: N from 1 to %d" % (value, MAX_TOP))
            merge += ["--top", value]
            at += 1
        elif argument in ("--chunk", "--merge", "--confirm", "--seed"):
            errors.append(
                "%s does not go with --search: the sweep splits the space into --chunks N "
                "itself and writes the merged ranked table" % argument
            )
        else:
            chunk.append(argument)
        at += 1
    if all(switch in merge for switch in TABLE_SWITCHES):
        errors.append("--tsv and --csv: give one of the two")
    return chunk, merge


def default_chunks(options):
    """Chunks enough for the job slots (one chunk at a time on each machine,
    unless a login says N/) to share the space out evenly."""
    return CHUNKS_PER_SLOT * job_slots(options)


def check_search_options(options):
    """(the program, the chunks' arguments, the merge's, the table's path);
    UsageError listing every problem."""
    errors = []
    if not options.search_arguments:
        errors.append(
            "--search takes the search's arguments after --: vantrel-sweep --search TABLE -- "
            "SPACE_FILE --observer O ..."
        )
    if options.settings:
        errors.append(
            "%s: --search takes no NAME=VALUES settings; the search's arguments go after --"
            % options.settings[0]
        )
    for name, value in (
        ("--grid", options.grid),
        ("--exact", options.exact),
        ("--append", options.append),
        ("--check-seeds", options.check_seeds),
        ("--csv", options.csv),
        ("--vantrel-exact", options.vantrel_exact),
        ("--collect", options.collect),
        ("--status", options.status),
    ):
        if value:
            errors.append("%s does not go with --search" % name)
    if options.chunks is not None and not 1 <= options.chunks <= 1000000:
        errors.append("--chunks must be in 1 to 1000000")
    if options.slurm and options.chunks is None:
        errors.append("--search with --slurm needs --chunks N, the chunks to split the space into")
    check_machine_options(options, errors)
    table = check_output_path(options.results, "TABLE", errors)
    if options.results is None:
        errors.append("the TABLE argument is missing: the file the ranked table goes to")
    elif os.path.lexists(table) and not options.dry_run:
        errors.append(
            "TABLE %s exists: the search writes a new ranked table; move it away or name "
            "another" % table
        )
    chunk, merge = chunk_arguments(options.search_arguments or [], errors)
    try:
        program = exact_companion("vantrel-search", options.vantrel_search, options.vantrel)
    except vantrel_results.ExactError as error:
        errors.append(str(error))
        program = None
    if errors:
        raise UsageError(errors)
    if not options.dry_run:
        need_program("sbatch" if options.slurm else "parallel")
    return program, chunk, merge, table


def check_search(program, arguments, folder):
    """Run the search's first design alone, as a chunk: vantrel-search
    checks the arguments and the whole space. Return (designs, search's
    hash); UsageError with vantrel-search's messages when it refuses."""
    try:
        completed = subprocess.run(
            [program, "--no-bar", "--chunk", CHECK_CHUNK] + arguments,
            cwd=folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
        )
    except OSError as error:
        raise Refused("cannot run %s: %s" % (program, error.strerror)) from None
    heading = HEADING.match(completed.stdout.split("\n", 1)[0])
    if completed.returncode not in (0, 1) or heading is None:
        lines = [line for line in completed.stderr.splitlines() if line.strip()]
        raise UsageError(
            [
                "vantrel-search refuses the search (exit status %d):\n    %s"
                % (completed.returncode, "\n    ".join(lines) or "no message")
            ]
        )
    return int(heading.group(1)), heading.group(2)


TASK_SCRIPT = """#!/bin/sh
# One task of a design search in chunks, written by vantrel-sweep --search:
# runs the chunks listed in tasks/task-T.txt one after another in the folder
# the search was started from, each chunk's table to run/chunk-K-P.tsv (P
# this shell's process id, so that a run left over from an earlier try
# never moves another's) and, once its run has ended well, into rows/; its
# messages go to logs/chunk-K.log.
# usage: sh task.sh T   (under Slurm, T is the array task id)
W=%(workdir)s
S=%(program)s
if [ $# -eq 0 ]; then
  # A Slurm array task: its output goes to the logs.
  exec >>"$W/logs/slurm-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.out" 2>&1
fi
T=${1:-${SLURM_ARRAY_TASK_ID:?no task number}}
cd %(folder)s || exit 1
status=0
while read -r k; do
  part="$W/run/chunk-$k-$$.tsv"
  log="$W/logs/chunk-$k.log"
  echo "== chunk $k/%(chunks)d: vantrel-search --chunk $k/%(chunks)d "%(shown)s >>"$log"
  "$S" --no-bar --chunk "$k/%(chunks)d" %(arguments)s </dev/null >"$part" 2>>"$log"
  chunk_status=$?
  whole=no
  if [ "$chunk_status" -eq 0 ]; then
    whole=yes
  elif [ "$chunk_status" -eq 1 ]; then
    # Designs the engine cannot answer are a result, counted in the
    # table's first line; any other failure is not.
    first=
    IFS= read -r first <"$part"
    case "$first" in
      "# vantrel-search chunk "*", failed 0, search "*) ;;
      "# vantrel-search chunk "*", failed "*) whole=yes ;;
    esac
  fi
  if [ "$whole" = yes ] && mv -f "$part" "$W/rows/chunk-$k.tsv" 2>>"$log"; then :; else status=1; fi
  echo "== chunk $k/%(chunks)d: exit status $chunk_status" >>"$log"
  echo "$k" >>"$W/logs/done.txt"
done <"$W/tasks/task-$T.txt"
exit "$status"
"""


def write_tasks(folder, workdir, search, to_run, tasks):
    """Write into folder (the work folder, or the one becoming it) the task
    lists of the chunks to run, spread over at most `tasks` tasks, and the
    task script that runs in workdir; return the number of tasks."""
    count = min(tasks, len(to_run))
    for task in range(1, count + 1):
        write_file(
            os.path.join(folder, "tasks", "task-%d.txt" % task),
            "".join("%d\n" % k for k in to_run[task - 1 :: count]),
        )
    quoted = shlex.join(search["arguments"])
    write_file(
        os.path.join(folder, "task.sh"),
        TASK_SCRIPT
        % {
            "workdir": shlex.quote(workdir),
            "program": shlex.quote(search["program"]),
            "folder": shlex.quote(search["folder"]),
            "chunks": search["chunks"],
            "arguments": quoted,
            "shown": shlex.quote(quoted),
        },
    )
    return count


def same_search(workdir, search):
    """Whether the work folder's search is this one."""
    try:
        before = load_state(workdir).get("search")
    except (OSError, ValueError):
        return False
    keys = ("arguments", "merge", "chunks", "designs", "fingerprint", "folder")
    return isinstance(before, dict) and all(before.get(key) == search[key] for key in keys)


def print_dry_run(search, to_run, workdir, table):
    """The commands the tasks run, and the merge, as a shell would take them."""
    chunks = search["chunks"]
    print("%d designs in %d chunks" % (search["designs"], chunks))
    for k in to_run:
        print(
            shlex.join(
                [search["program"], "--no-bar", "--chunk", "%d/%d" % (k, chunks)]
                + search["arguments"]
            )
        )
    merge = [search["program"], "--merge"] + search["merge"]
    tables = [chunk_table(workdir, k) for k in range(1, chunks + 1)]
    print("%s > %s" % (shlex.join(merge + tables), shlex.quote(table)))


def run_search_sweep(options):
    program, arguments, merge, table = check_search_options(options)
    folder = os.getcwd()
    designs, fingerprint = check_search(program, arguments, folder)
    # One chunk at a time on each machine: a chunk uses every core.
    options.jobs = options.jobs or 1
    chunks = min(options.chunks or default_chunks(options), designs)
    search = {
        "program": program,
        "arguments": arguments,
        "merge": merge,
        "chunks": chunks,
        "designs": designs,
        "fingerprint": fingerprint,
        "folder": folder,
    }
    workdir = os.path.abspath(options.workdir or table + ".sweep")
    lock = {"fd": open_workdir(workdir, options.resume, options.dry_run)}
    try:
        return search_in(options, search, table, workdir, lock)
    finally:
        release(lock)


def search_in(options, search, table, workdir, lock):
    """The search once its work folder is locked (lock["fd"] None: the
    folder is yet to make)."""
    if options.resume and not same_search(workdir, search):
        raise Refused(
            "the search differs from the one the work folder %s began with (its arguments, "
            "space, chunks or folder); --resume needs the same command" % workdir
        )
    chunks = search["chunks"]
    done = set(finished_chunks(workdir, chunks)) if options.resume else set()
    to_run = [k for k in range(1, chunks + 1) if k not in done]
    if options.resume:
        say(
            "%d of %d chunks have their tables already; running the other %d"
            % (len(done), chunks, len(to_run))
        )
    if options.dry_run:
        print_dry_run(search, to_run, workdir, table)
        return 0
    tasks = (options.tasks or MAX_SLURM_TASKS) if options.slurm else len(to_run)
    state = {
        "results": table,
        "header": None,
        "shown": [],
        "mode": "slurm" if options.slurm else "local",
        "keep": options.keep_workdir,
        "jobs": [],
        "collected": False,
        "search": search,
    }
    made = {}

    def fill(folder):
        # The progress counts the lines of this run's chunks.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(folder, "logs", "done.txt"))
        made["tasks"] = write_tasks(folder, workdir, search, to_run, tasks)
        save_state(folder, state)

    set_up(workdir, lock, fill)
    show = sys.stderr.isatty() and not options.no_bar
    progress = Progress(len(to_run), show, "chunks")
    if options.slurm:
        work = SlurmWork(
            "chunks",
            lambda: len(finished_chunks(workdir, chunks)) - len(done),
            chunks_of_task(workdir, state),
        )
        return run_on_slurm(
            options, workdir, state, work, made["tasks"], len(to_run), progress, lock
        )

    def run():
        if made["tasks"]:
            run_locally(options, workdir, made["tasks"], progress, lock["fd"])

    return run_then_collect(
        run,
        progress,
        workdir,
        "chunks",
        "tables",
        lambda: len(finished_chunks(workdir, chunks)),
        chunks,
    )
