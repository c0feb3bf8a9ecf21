"""The task lists and the task script that run a sweep's points."""

import os
import shlex

from .common import write_file


def point_view(filename, base):
    """(run folder under a task's folder, links to make there) for a point.

    vantrel resolves the coefficient file name from its working folder. A
    relative name whose first real step F comes after k ".." steps runs in a
    folder k levels below a folder of its own holding a link F to that
    entry as seen from the base folder, so the name as given leads to the
    file the user meant."""
    if os.path.isabs(filename):
        return "abs", []
    ups, first = 0, None
    for step in filename.split("/"):
        if step in ("", "."):
            continue
        if step == "..":
            ups += 1
            continue
        first = step
        break
    above = os.path.realpath(os.path.join(base, *([".."] * ups)))
    holder = "up%d-%s" % (ups, first)
    chain = "u" if first != "u" else "v"
    return (
        "/".join([holder] + [chain] * ups),
        [(holder + "/" + first, os.path.join(above, first))],
    )


def link_coefficient_views(task_folder, view):
    folder, links = view
    os.makedirs(os.path.join(task_folder, folder), exist_ok=True)
    for name, target in links:
        path = os.path.join(task_folder, name)
        if not os.path.lexists(path):
            os.symlink(target, path)


TASK_SCRIPT = """#!/bin/sh
# One task of a vantrel sweep, written by vantrel-sweep: runs the points
# listed in tasks/task-T.txt one after another, each in its run folder,
# with its rows appended to rows/task-T.txt and its output to logs/task-T.log.
# usage: sh task.sh T   (under Slurm, T is the array task id)
W=%(workdir)s
V=%(vantrel)s
if [ $# -eq 0 ]; then
  # A Slurm array task: its output goes to the logs.
  exec >>"$W/logs/slurm-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.out" 2>&1
fi
T=${1:-${SLURM_ARRAY_TASK_ID:?no task number}}
run="$W/run/task-$T"
log="$W/logs/task-$T.log"
%(views)s
status=0
while IFS='\t' read -r n folder args; do
  eval "set -- $args"
  echo "== point $n: vantrel $args" >>"$log"
  (cd "$run/$folder" && exec "$V" "$@" "$W/rows/task-$T.txt") \\
    </dev/null >>"$log" 2>&1
  point_status=$?
  echo "== point $n: exit status $point_status" >>"$log"
  echo "$n" >>"$W/logs/done.txt"
  [ "$point_status" -eq 0 ] || status=1
done <"$W/tasks/task-$T.txt"
exit "$status"
"""


def task_script(workdir, vantrel, views):
    lines = []
    for folder, links in sorted(views):
        lines.append(
            '[ -d "$run"/%s ] || mkdir -p "$run"/%s || exit 1'
            % (shlex.quote(folder), shlex.quote(folder))
        )
        for name, target in links:
            lines.append(
                '[ -L "$run"/%s ] || ln -s %s "$run"/%s || exit 1'
                % (shlex.quote(name), shlex.quote(target), shlex.quote(name))
            )
    return TASK_SCRIPT % {
        "workdir": shlex.quote(workdir),
        "vantrel": shlex.quote(vantrel),
        "views": "\n".join(lines),
    }


def write_points(folder, workdir, todo, tasks, vantrel, coeff_base, local):
    """Write into folder (the work folder, or the one becoming it) points.txt
    (every point to deliver) and the task lists of the points that still
    need running, spread over `tasks` tasks, with a task script that runs in
    workdir; return the number of tasks and points.txt's points as
    read_state gives them."""
    lines = {}
    views = set()
    delivered = []
    for number, point, _ in todo:
        view = point_view(point[-1], coeff_base)
        views.add((view[0], tuple(view[1])))
        lines[number] = "%d\t%s\t%s" % (number, view[0], shlex.join(point))
        delivered.append((number, view[0], tuple(point)))
    write_file(
        os.path.join(folder, "points.txt"), "".join(lines[number] + "\n" for number, _, _ in todo)
    )
    to_run = [number for number, _, run in todo if run]
    count = min(tasks, len(to_run))
    for task in range(1, count + 1):
        share = to_run[task - 1 :: count]
        write_file(
            os.path.join(folder, "tasks", "task-%d.txt" % task),
            "".join(lines[number] + "\n" for number in share),
        )
    write_file(os.path.join(folder, "task.sh"), task_script(workdir, vantrel, views))
    if local:
        # Made here, the run folders cost the tasks no programs to start.
        for task in range(1, count + 1):
            for view in views:
                link_coefficient_views(os.path.join(folder, "run", "task-%d" % task), view)
    return count, delivered
