"""--status: how far a sweep's work folder is."""

import os

from .common import PROGRAM
from .grid import describe_point
from .points import GIVE_UP_OVERRUNS, failed_points, gave_up_numbers, point_invocations
from .slurm import never_started, points_of_task, queued_jobs
from .search_chunks import chunks_of_task, search_progress_lines
from .tables import gather_rows, read_row_files
from .workdir import read_state


def status(workdir):
    state, points = read_state(workdir)
    search = "search" in state
    if search:
        chunk_lines = search_progress_lines(workdir, state)
        print(chunk_lines[0])
    else:
        _, missing = gather_rows(points, read_row_files(workdir))
        print(
            "%s: %d of %d points have their rows in %s"
            % (PROGRAM, len(points) - len(missing), len(points), os.path.join(workdir, "rows"))
        )
    if state.get("collected"):
        print("%s: collected into %s" % (PROGRAM, state["results"]))
        return 0
    if state["mode"] == "slurm":
        queued = queued_jobs(state["jobs"])
        print(
            "%s: Slurm jobs %s: %s"
            % (
                PROGRAM,
                ",".join(state["jobs"]),
                "squeue does not answer"
                if queued is None
                else ", ".join("%d %s" % (n, s.lower()) for s, n in sorted(queued.items()))
                or "none queued or running",
            )
        )
        describe = (
            chunks_of_task(workdir, state) if search else points_of_task(workdir, state, points)
        )
        for line in never_started(workdir, state, describe):
            print("%s: %s" % (PROGRAM, line))
    if search:
        for line in chunk_lines[1:]:
            print(line)
        return 0
    invocations = point_invocations(workdir)
    failed = failed_points(invocations)
    gave_up = gave_up_numbers(invocations)
    by_number = {number: point for number, _, point in points}
    for number in sorted(gave_up):
        print(
            "%s: point %d (%s) gave up after %d overruns: a result without "
            "rows"
            % (PROGRAM, number, describe_point(by_number[number], state["shown"]), GIVE_UP_OVERRUNS)
        )
    for number in sorted(failed):
        if number in missing and number not in gave_up:
            exit_status, log, _ = failed[number]
            print(
                "%s: point %d (%s) failed with exit status %d; its log: %s"
                % (
                    PROGRAM,
                    number,
                    describe_point(by_number[number], state["shown"]),
                    exit_status,
                    log,
                )
            )
    return 0
