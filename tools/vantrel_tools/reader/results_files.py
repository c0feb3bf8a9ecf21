"""Results files read whole: a table or the two split files of one name,
as rows."""

import sys

from .facts import CUTOFF_SUFFIX, UNLIMITED_SUFFIX
from .files import bounded_lines, name_exists, open_regular
from .rows import ResultsFormatError, check_first_line, is_early_exit_line, parse_row, warn_skipped


def warn_early_exit_lines(path, count, first):
    print(
        "vantrel_results: warning: %s: %d early-exit line%s of overrun "
        "runs skipped, the first at line %d" % (path, count, "" if count == 1 else "s", first),
        file=sys.stderr,
    )


def _read_one_file(path, strict):
    rows = []
    early_exits, first_early_exit = 0, 0
    with open_regular(path) as stream:
        for number, line in bounded_lines(stream, path):
            if number == 1:
                check_first_line(path, line)
            # Header lines start with "#"; files joined with cat hold several.
            if not line.strip() or line.startswith("#"):
                continue
            if is_early_exit_line(line):
                early_exits += 1
                first_early_exit = first_early_exit or number
                continue
            try:
                rows.append(parse_row(line, "%s:%d" % (path, number)))
            except ResultsFormatError as error:
                if strict:
                    raise
                warn_skipped(error)
    if early_exits:
        warn_early_exit_lines(path, early_exits, first_early_exit)
    return rows


def results_files(path):
    """The files read_results(path) reads, in that order.

    `path` itself when it exists, else those of its two split files
    (save_separately_flag 1) that exist; raises FileNotFoundError when there
    is none of them, and OSError naming the file for a name that cannot be
    looked up (a loop of symbolic links, a folder without permission, a
    symbolic link to nothing).
    """
    if name_exists(path):
        return [path]
    split = [path + suffix for suffix in (UNLIMITED_SUFFIX, CUTOFF_SUFFIX)]
    present = [name for name in split if name_exists(name)]
    if not present:
        raise FileNotFoundError("no results file %s (nor %s or %s)" % (path, split[0], split[1]))
    return present


def read_results(path, strict=False):
    """Return the rows of results file `path` as a list of dicts.

    Each dict maps the names in COLUMNS to typed values: ints for counts,
    option numbers, indices and seeds, floats for levels and statistics
    (nan where the program printed a not-a-number), strings for the names,
    and "pfn_coefficients" to a list of floats (empty for a row with k = 0).
    Header lines (starting with "#") and blank lines are skipped wherever
    they occur.

    When `path` itself does not exist but the split files written with
    save_separately_flag 1 do (`path` + ".stdev_unlimited.txt" and
    `path` + ".stdev_is_finite.txt"), the rows of both are returned, those
    of the unlimited file first.

    A file whose first line is not the header line raises NotAResultsTable
    (a ResultsFormatError), whatever `strict` is; an empty file has no rows.
    Old tables' early-exit lines are skipped with one warning per file.
    Any other line that is neither a header, blank nor a well-formed row is skipped
    with a warning on standard error that names its file and line number
    ("vantrel_results: warning: r.txt:5: 66 fields ...; line skipped"); with
    strict=True the first such line raises ResultsFormatError (a ValueError)
    instead. Raises OSError when no file is found or one cannot be read.
    """
    rows = []
    for name in results_files(path):
        rows.extend(_read_one_file(name, strict))
    return rows
