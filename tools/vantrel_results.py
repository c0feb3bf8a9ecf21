"""Reader for vantrel results files (the rows written with display_opt 4 or 5).

A results file holds a header line that starts with "#", then one
tab-separated row per statistics pass and invocation. Each row has 34 fixed
fields followed by its coefficients:

  fields 1-25   stdev_cutoff ... seed_at_end, under the header columns of the
                same position;
  fields 26-31  expt_opt, adaptive_opt, pfn_opt, expt_name, adaptive_name,
                pfn_name: the three option numbers first, then the three
                names (the header lists each number beside its name instead);
  fields 32-33  pfn_coefficient_filename, coeff_set_idx;
  field 34      k, the number of coefficients (under the header's last
                column "pfn_coefficients...");
  35 to 34 + k  the coefficients, in columns the header does not name.

Usage from another script:

    import sys; sys.path.insert(0, "/path/to/tools")
    from vantrel_results import read_results
    rows = read_results("results.txt")
    rows[0]["mean"], rows[0]["adaptive_name"], rows[0]["pfn_coefficients"]
    add_derived_columns(rows)   # target_level, bias, rmse, sweat, ...
    rows[0]["bias"]
    add_exact_columns(rows)     # exact_mean, exact_sd, ..., z_mean, z_sd
    rows[0]["z_sd"]

A file whose first line is not the header line is not a results table:
read_results raises NotAResultsTable naming that line. Within a table, a
malformed line (a row cut short by a full disk, two rows run together) is
skipped with a warning on standard error naming its file and line, which
calls a row cut short "a row cut short by an interrupted write";
read_results(path, strict=True) raises ResultsFormatError instead (TornRow
for a row cut short). Only regular files are read (a device, a FIFO or a
folder is refused naming it), and a line longer than MAX_LINE_CHARACTERS
makes the file no results table. The
early-exit lines that earlier versions of vantrel put into a table for each
overrun run of an invocation, before its rows (a blank line, then " EARLY
EXIT:  curr_trial = 384 >= 384 = MAX_TRIALS_PER_RUN"; vantrel now sends
that line to standard output when the results file receives rows), are
skipped with one warning per file.
"""

import errno
import hashlib
import math
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import zlib

# The program's version, as `vantrel --version` prints it.
VERSION = "1.00"

# vantrel's adaptive rules (adaptive_opt) and the correct answers in a row
# each needs to move the level; one incorrect answer moves it back.
CORRECT_IN_A_ROW = {2: 2, -2: 2, 3: 3, -3: 3, 4: 4, -4: 4, 999: 2}

UNLIMITED_SUFFIX = ".stdev_unlimited.txt"
CUTOFF_SUFFIX = ".stdev_is_finite.txt"

# The stdev_cutoff that the unlimited pass writes in field 1.
UNLIMITED_CUTOFF = 999.99

# (name, type) of fields 1 to 34 in the order the row holds them.
ROW_FIELDS = (
    ("stdev_cutoff", float),
    ("N_runs", int),
    ("out_of_possible_N_runs", int),
    ("percentage_of_runs", float),
    ("starting_level", float),
    ("starting_step_size", float),
    ("final_step_size", float),
    ("mean", float),
    ("stderr", float),
    ("stdev", float),
    ("global_min", float),
    ("global_max", float),
    ("rms_stdev", float),
    ("initial_changepoints", int),
    ("final_changepoints", int),
    ("mean_start", float),
    ("stdev_start", float),
    ("mean_end", float),
    ("stdev_end", float),
    ("mean_length", float),
    ("stdev_length", float),
    ("min_array_end", int),
    ("max_array_end", int),
    ("seed_at_start", int),
    ("seed_at_end", int),
    ("expt_opt", int),
    ("adaptive_opt", int),
    ("pfn_opt", int),
    ("expt_name", str),
    ("adaptive_name", str),
    ("pfn_name", str),
    ("pfn_coefficient_filename", str),
    ("coeff_set_idx", int),
    ("pfn_coefficient_count", int),
)

FIXED_FIELD_COUNT = len(ROW_FIELDS)  # 34

# The names of fields 1 to 34, in row order: a row's single values.
FIXED_COLUMNS = tuple(name for name, _ in ROW_FIELDS)

# Every key of a row returned by read_results, in row order.
COLUMNS = FIXED_COLUMNS + ("pfn_coefficients",)


class ResultsFormatError(ValueError):
    """A line of a results file that is not a well-formed row."""


class NotAResultsTable(ResultsFormatError):
    """A file that is not a results table at all (a text report, a
    coefficient file): its first line is not the header line."""


class TornRow(ResultsFormatError):
    """A row cut short by an interrupted write (a full disk, a killed
    writer) and ended by a later write's line feed: the start of a row,
    well formed as far as it goes. Every reader of tables skips it with a
    warning rather than refusing the table."""


# The start of the header line that begins every results table.
HEADER_START = "#stdev_cutoff\tN_runs\t"

# The line that reports a run reaching the trial limit, as earlier versions
# of vantrel put it into a table (after a blank line) when the results file
# that received the rows was the first results stream.
EARLY_EXIT_LINE = re.compile(
    r" EARLY EXIT:  curr_trial = \d+ >= \d+ = MAX_TRIALS_PER_RUN\Z")


# vantrel's warning, on standard error, when an invocation's seed chain
# fell into a cycle: "Warning: run R starts from the seed of run Q; ...,
# so only D of the N runs are distinct."
SEED_CYCLE_WARNING = re.compile(
    r"^Warning: .*so only (\d+) of the (\d+) runs are distinct\.$", re.MULTILINE)


def distinct_runs_warned(text):
    """The distinct runs that the seed-cycle warning in vantrel's output
    `text` names; None when it has no such warning."""
    found = SEED_CYCLE_WARNING.search(text)
    return int(found.group(1)) if found else None


# The same warning's numbers: run C starts from the seed of run O (runs
# numbered from 1), so runs C to N copy runs O to C - 1 over and over.
SEED_CYCLE_RUNS = re.compile(
    r"Warning: run (\d+) starts from the seed of run (\d+); .*?so only \d+ of "
    r"the (\d+) runs are distinct\.")


def seed_cycle(text):
    """(copy, original, runs) of the seed-cycle warning in vantrel's output
    `text` (or a point table's warning column): run `copy` repeats run
    `original`, of `runs` runs; None when it has no such warning."""
    found = SEED_CYCLE_RUNS.search(text or "")
    return tuple(int(group) for group in found.groups()) if found else None


def effective_runs(n_runs, cycle):
    """The effective number of runs behind a mean of n_runs runs whose seed
    chain fell into `cycle` (as seed_cycle gives it; None: every run
    distinct): N^2 / sum(w_i^2), w_i the times distinct run i is counted.

    Runs before the cycle count once; the P = copy - original runs of the
    cycle count 1 + q times, the first r of them once more, where q, r =
    divmod(N - copy + 1, P). Example: seed 31 with the default settings and
    3000 runs, run 2809 repeats run 597: 596 runs once, 192 twice, 2020
    once, so 3000^2 / (596 + 192 * 4 + 2020) = 2659.6 effective runs of
    2808 distinct."""
    if cycle is None:
        return float(n_runs)
    copy, original, _ = cycle
    period = copy - original
    q, r = divmod(n_runs - copy + 1, period)
    squares = (original - 1) + r * (q + 2) ** 2 + (period - r) * (q + 1) ** 2
    return n_runs * n_runs / squares


def is_early_exit_line(line):
    """True for an overrun's early-exit line (its line end dropped)."""
    return EARLY_EXIT_LINE.match(line) is not None


def shown_line(line, width=60):
    """A line as messages quote it, cut after `width` characters."""
    return repr(line if len(line) <= width else line[:width] + "...")


def check_first_line(path, line):
    """Raise NotAResultsTable unless `line`, the first line of file `path`
    (its line end dropped), is the header line."""
    if not line.startswith(HEADER_START):
        raise NotAResultsTable(
            "%s is not a results table: line 1 is %s, not the header line"
            % (path, shown_line(line)))


# The longest line read: far above any row (34 fields, a file name of at
# most PATH_MAX bytes, the coefficients), so that a file that is not text
# is refused at its first line instead of read whole into memory.
MAX_LINE_CHARACTERS = 1 << 20

# What stat calls each kind of file that is not a regular one.
FILE_KINDS = ((stat.S_ISDIR, "a directory"), (stat.S_ISCHR, "a character device"),
              (stat.S_ISBLK, "a block device"), (stat.S_ISFIFO, "a FIFO or pipe"),
              (stat.S_ISSOCK, "a socket"))


def file_kind(mode):
    """What a file of st_mode `mode` is, in a few words."""
    return next((name for test, name in FILE_KINDS if test(mode)),
                "not a regular file")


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
            raise OSError(errno.EINVAL, "not a regular file but %s" % file_kind(mode),
                          path)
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
            raise NotAResultsTable("%s is not %s: line %d is longer than %d "
                                   "characters" % (path, what, number,
                                                   MAX_LINE_CHARACTERS))
        yield number, line.rstrip("\r\n")


def warn_early_exit_lines(path, count, first):
    print("vantrel_results: warning: %s: %d early-exit line%s of overrun "
          "runs skipped, the first at line %d"
          % (path, count, "" if count == 1 else "s", first),
          file=sys.stderr)


# The beginnings of a field that a cut may leave, by the field's type: an
# integer as %d prints it, a number as %.2f, %.4f or %.8f print it or nan
# or inf; any text may be the start of a name.
FIELD_START = {int: re.compile(r"-?[0-9]*\Z"),
               float: re.compile(r"-?(?:[0-9]+(?:\.[0-9]*)?|n(?:an?)?|i(?:nf?)?)?\Z"),
               str: re.compile(r".*\Z", re.S)}


def _reads_as(kind, text):
    try:
        kind(text)
    except ValueError:
        return False
    return True


def is_torn_row(line):
    """Whether `line` (its line end dropped), which is not a well-formed
    row, is the start of one that a write cut short: every field but the
    last reads as the field of its place, the last is the beginning of
    one, and the row lacks fields or coefficients it announces."""
    fields = line.split("\t")
    kinds = [kind for _, kind in ROW_FIELDS]
    fixed, coefficients = fields[:FIXED_FIELD_COUNT], fields[FIXED_FIELD_COUNT:]
    if coefficients:
        if not all(_reads_as(kind, text) for kind, text in zip(kinds, fixed)):
            return False
        count = int(fixed[-1])
        return (len(coefficients) <= count
                and all(_reads_as(float, text) for text in coefficients[:-1])
                and FIELD_START[float].match(coefficients[-1]) is not None)
    last = len(fixed) - 1
    if not all(_reads_as(kind, text) for kind, text in zip(kinds, fixed[:last])):
        return False
    if FIELD_START[kinds[last]].match(fixed[last]) is None:
        return False
    # All 34 fields: a count of coefficients none of which follows.
    return last < FIXED_FIELD_COUNT - 1 or not _reads_as(int, fixed[last]) \
        or int(fixed[last]) > 0


def _parse_row(line, where):
    try:
        return _parse_fields(line, where)
    except ResultsFormatError as error:
        if is_torn_row(line):
            raise TornRow("%s: %s" % (error, TORN_ROW)) from None
        raise


# How messages name a torn row.
TORN_ROW = "a row cut short by an interrupted write"


def _parse_fields(line, where):
    fields = line.split("\t")
    if len(fields) < FIXED_FIELD_COUNT:
        raise ResultsFormatError(
            "%s: %d fields, a row needs at least %d"
            % (where, len(fields), FIXED_FIELD_COUNT))
    row = {}
    for (name, kind), text in zip(ROW_FIELDS, fields):
        try:
            row[name] = kind(text)
        except ValueError:
            raise ResultsFormatError(
                "%s: field %s is %r, not %s"
                % (where, name, text, kind.__name__)) from None
    count = row["pfn_coefficient_count"]
    coefficients = fields[FIXED_FIELD_COUNT:]
    if count < 0 or len(coefficients) != count:
        raise ResultsFormatError(
            "%s: pfn_coefficient_count is %d but %d coefficients follow"
            % (where, count, len(coefficients)))
    try:
        row["pfn_coefficients"] = [float(text) for text in coefficients]
    except ValueError:
        raise ResultsFormatError(
            "%s: a coefficient is not a number" % where) from None
    return row


def warn_skipped(error):
    """The warning for a line skipped, from the ResultsFormatError that
    parse_row raised for it: "vantrel_results: warning: r.txt:5: 12 fields,
    a row needs at least 34: a row cut short by an interrupted write; line
    skipped". A reader of tables skips a TornRow with this warning where it
    refuses other bad lines, so that a table a collect mended stays
    readable."""
    print("vantrel_results: warning: %s; line skipped" % error, file=sys.stderr)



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
                rows.append(_parse_row(line, "%s:%d" % (path, number)))
            except ResultsFormatError as error:
                if strict:
                    raise
                warn_skipped(error)
    if early_exits:
        warn_early_exit_lines(path, early_exits, first_early_exit)
    return rows


def _exists(path):
    """Whether `path` names a file; False only where nothing is there,
    OSError naming it when the name cannot be looked up."""
    try:
        os.stat(path)
    except FileNotFoundError:
        if os.path.lexists(path):
            raise OSError(errno.ENOENT, "a symbolic link to nothing", path) from None
        return False
    return True


def results_files(path):
    """The files read_results(path) reads, in that order.

    `path` itself when it exists, else those of its two split files
    (save_separately_flag 1) that exist; raises FileNotFoundError when there
    is none of them, and OSError naming the file for a name that cannot be
    looked up (a loop of symbolic links, a folder without permission, a
    symbolic link to nothing).
    """
    if _exists(path):
        return [path]
    split = [path + suffix for suffix in (UNLIMITED_SUFFIX, CUTOFF_SUFFIX)]
    present = [name for name in split if _exists(name)]
    if not present:
        raise FileNotFoundError(
            "no results file %s (nor %s or %s)" % (path, split[0], split[1]))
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


def map_threads(function, items, jobs):
    """[function(item) for item in items], computed on up to `jobs` threads
    at once, this one among them, so that it finishes on this thread alone
    where the system starts no more (a tight ulimit -v). The first item
    whose call raised, in order, raises its exception once all are done."""
    items = list(items)
    outcomes = [None] * len(items)
    taken = iter(range(len(items)))
    lock = threading.Lock()

    def work():
        while True:
            with lock:
                index = next(taken, None)
            if index is None:
                return
            try:
                outcomes[index] = (True, function(items[index]))
            except BaseException as error:  # handed to the caller below
                outcomes[index] = (False, error)

    helpers = []
    for _ in range(min(jobs, len(items)) - 1):
        helper = threading.Thread(target=work, daemon=True)
        try:
            helper.start()
        except RuntimeError:  # "can't start new thread"
            break
        helpers.append(helper)
    work()
    for helper in helpers:
        helper.join()
    for done, value in outcomes:
        if not done:
            raise value
    return [value for _, value in outcomes]


def run_main(main, argv, program):
    """main(argv)'s exit status, or 2 with one line on standard error when
    memory runs out (a tight ulimit -v), instead of a traceback."""
    try:
        return main(argv)
    except MemoryError:
        os.write(2, ("%s: error: out of memory; raise the limit (ulimit -v) or "
                     "give fewer rows\n" % program).encode())
        return 2


# Columns that add_derived_columns computes for every row.
DERIVED_COLUMNS = ("target_percent", "target_level", "bias", "rmse",
                   "mean_trials", "sweat", "rmse_sweat", "percent_at_mean")


class TargetError(Exception):
    """vantrel-target cannot be found or run."""


TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))

# An installed copy of the tools keeps, beside this file, the path from
# here to the folder of the installed programs (PREFIX/bin).
INSTALLED_BIN_DIR_FILE = "installed-bin-dir"


def installed_bin_dir():
    """The bin folder of the installation these tools belong to, or None
    when they run from a source tree."""
    try:
        with open(os.path.join(TOOLS_DIR, INSTALLED_BIN_DIR_FILE),
                  encoding="utf-8") as stream:
            relative = stream.readline().strip()
    except OSError:
        return None
    return os.path.normpath(os.path.join(TOOLS_DIR, relative))


def sibling_program(name):
    """Path of program `name` beside the tools (in the installation's bin
    folder, or beside the scripts), else on PATH; None when neither."""
    for folder in (installed_bin_dir(), TOOLS_DIR):
        if folder:
            beside = os.path.join(folder, name)
            if os.path.isfile(beside) and os.access(beside, os.X_OK):
                return beside
    return shutil.which(name)


def missing_program_advice(name, option):
    """What to do when program `name` cannot be found, worded for an
    installed copy or a source tree."""
    bin_dir = installed_bin_dir()
    if bin_dir:
        return ("no %s program in %s nor on PATH: the installation is "
                "incomplete, install it again (make install PREFIX=...), or "
                "give its path with %s PATH" % (name, bin_dir, option))
    return ("no %s program: build it (make), or give its path with %s PATH"
            % (name, option))


def find_companion(name, explicit=None, error=None):
    """Path of the companion program `name` (vantrel, vantrel-target,
    vantrel-exact).

    `explicit` when given (made absolute: a relative name means the file
    from the current folder, wherever the program is then run from, and
    not one on PATH); else one beside these tools (an installed prefix's
    bin/), one on PATH, or one in the source tree's build-release/ or
    build/ folder, in that order. Raises `error` (an exception class,
    TargetError by default) when there is none.
    """
    error = error or TargetError
    option = "--" + name
    if explicit:
        if not (os.path.isfile(explicit) and os.access(explicit, os.X_OK)):
            raise error("no %s program at %s" % (name, explicit))
        return os.path.abspath(explicit)
    found = sibling_program(name)
    if found:
        return found
    if not installed_bin_dir():
        for build in ("build-release", "build"):
            built = os.path.join(os.path.dirname(TOOLS_DIR), build, name)
            if os.access(built, os.X_OK):
                return built
    raise error(missing_program_advice(name, option))


def find_vantrel_target(explicit=None):
    """Path of the vantrel-target program, as find_companion finds it."""
    return find_companion("vantrel-target", explicit)


def write_coefficients(folder, coefficients):
    """Write a coefficient file of one set, the given values, into folder;
    return its path."""
    path = os.path.join(folder, "coeffs.txt")
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("1 %d\n%s\n" % (len(coefficients), " ".join(
            repr(value) for value in coefficients)))
    return path


class TargetFinder:
    """The tracked percent correct and target level of rows, through
    vantrel-target, computed once per distinct experiment type, rule,
    function, coefficient set and starting level.

    The function is given to vantrel-target as the row's own coefficients
    (fields 35 onward, as printed with 8 decimals), so the table alone
    decides the target, wherever its coefficient files are now.
    """

    def __init__(self, program=None):
        self.program = find_vantrel_target(program)
        self.known = {}

    def target(self, row):
        """(target_percent, target_level); the level is nan for a function
        that never reaches the percentage, with a warning on standard
        error."""
        key = (row["expt_opt"], row["adaptive_opt"], row["pfn_opt"],
               tuple(row["pfn_coefficients"]), row["starting_level"])
        if key not in self.known:
            self.known[key] = self._run(*key)
        return self.known[key]

    def _run(self, expt_opt, adaptive_opt, pfn_opt, coefficients,
             starting_level):
        with tempfile.TemporaryDirectory(prefix="vantrel-target-") as folder:
            coeffs = write_coefficients(folder, coefficients)
            completed = self._call(expt_opt, adaptive_opt, pfn_opt, 1, coeffs,
                                   starting_level, None)
        return self._outcome(completed, expt_opt, adaptive_opt, pfn_opt,
                             "coefficients " + " ".join(repr(value) for value in coefficients))

    def target_of_file(self, expt_opt, adaptive_opt, pfn_opt, coeff_set_idx,
                       filename, starting_level, cwd=None):
        """(target_percent, target_level) of set coeff_set_idx of a
        coefficient file (relative names from cwd), once per distinct
        setting; the level is nan, with a warning, where there is none."""
        key = ("file", expt_opt, adaptive_opt, pfn_opt, coeff_set_idx,
               os.path.join(cwd or os.getcwd(), filename), starting_level)
        if key not in self.known:
            completed = self._call(expt_opt, adaptive_opt, pfn_opt,
                                   coeff_set_idx, filename, starting_level, cwd)
            self.known[key] = self._outcome(
                completed, expt_opt, adaptive_opt, pfn_opt,
                "set %d of %s" % (coeff_set_idx, filename))
        return self.known[key]

    def _call(self, expt_opt, adaptive_opt, pfn_opt, coeff_set_idx, coeffs,
              starting_level, cwd):
        try:
            return subprocess.run(
                [self.program, "--expt_opt", str(expt_opt), str(adaptive_opt),
                 str(pfn_opt), str(coeff_set_idx), coeffs, repr(starting_level)],
                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                cwd=cwd)
        except OSError as error:
            raise TargetError("%s: %s" % (self.program, error.strerror)) from None

    def _outcome(self, completed, expt_opt, adaptive_opt, pfn_opt, function):
        if completed.returncode == 0:
            try:
                percent, level = completed.stdout.split("\t")
                return float(percent), float(level)
            except ValueError:
                raise TargetError("vantrel-target printed %r, not its line"
                                  % completed.stdout[:200]) from None
        # The rule still tracks its percentage where the function never
        # gets there: 0.5^(1/n), n the correct answers in a row it needs.
        in_a_row = CORRECT_IN_A_ROW.get(adaptive_opt)
        percent = 100.0 * 0.5 ** (1.0 / in_a_row) if in_a_row else math.nan
        message = completed.stderr.strip().splitlines()
        print("vantrel_results: warning: no target for expt_opt %d, "
              "adaptive_opt %d, pfn_opt %d, %s: %s"
              % (expt_opt, adaptive_opt, pfn_opt, function,
                 message[-1] if message else "vantrel-target failed"),
              file=sys.stderr)
        return percent, math.nan


# The line of a trial in vantrel's trace (display_opt 1): its change_idx,
# cutpoint (the function's percent correct at the trial's level, "%6.2f"),
# comparison, temp, step size and direction end it.
TRACE_TRIAL = re.compile(r"^ *(\d+) .* (-?\d+) +(\S+) (?:  >|<  | = ) +\S+ +\S+ +-?\d+$")


class PercentFinder:
    """The percent correct of rows' functions at their mean estimate, as
    vantrel computes it: the cutpoint of the first trial of one run that
    starts at that level (two decimals, as the trace prints it), once per
    distinct experiment type, function, coefficients and level."""

    def __init__(self, program=None, jobs=None):
        self.program = find_companion("vantrel", program, TargetError)
        self.jobs = jobs or os.cpu_count() or 2
        self.known = {}

    @staticmethod
    def row_key(row):
        return (row["expt_opt"], row["pfn_opt"], tuple(row["pfn_coefficients"]),
                row["mean"])

    def percents_of_rows(self, rows):
        """{row_key: percent} for the rows (nan where the mean is not a
        number or vantrel does not run the function there, with a
        warning)."""
        todo = [key for key in dict.fromkeys(self.row_key(row) for row in rows
                                             if math.isfinite(row["mean"]))
                if key not in self.known]
        for key, percent in zip(todo, map_threads(self._run, todo, self.jobs)):
            self.known[key] = percent
        return self.known

    def _run(self, key):
        expt_opt, pfn_opt, coefficients, level = key
        with tempfile.TemporaryDirectory(prefix="vantrel-percent-") as folder:
            coeffs = write_coefficients(folder, list(coefficients))
            arguments = ["20", "12", "1", repr(level), "4", "2", str(expt_opt), "2",
                         str(pfn_opt), "6", "0", "1", "1", "1", coeffs]
            try:
                completed = subprocess.run([self.program] + arguments, cwd=folder,
                                           stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True)
            except OSError as error:
                raise TargetError("%s: %s" % (self.program, error.strerror)) from None
        lines = completed.stdout.splitlines()
        for number, line in enumerate(lines[:-1]):
            if line.startswith("trial   X correct"):
                found = TRACE_TRIAL.match(lines[number + 1])
                if found and found.group(1) == "0":
                    return float(found.group(3))
                break
        message = completed.stderr.strip().splitlines()
        print("vantrel_results: warning: no percent correct at level %r for expt_opt "
              "%d, pfn_opt %d, coefficients %s: %s"
              % (level, expt_opt, pfn_opt, " ".join(repr(v) for v in coefficients),
                 message[-1] if message else "vantrel printed no trial"),
              file=sys.stderr)
        return math.nan


def add_derived_columns(rows, finder=None, percents=None):
    """Add DERIVED_COLUMNS to every row (in place) and return rows.

      target_percent  percent correct the rule tracks: p^n = 1/2 for n correct
                      answers in a row (70.71, 79.37, 84.09 for n = 2, 3, 4)
      target_level    level nearest starting_level where the function gives it
      bias            mean - target_level
      rmse            sqrt(bias^2 + stdev^2)
      mean_trials     mean run length in trials (mean_end, field 18)
      sweat           stdev^2 * mean_trials: the precision bought per trial,
                      lower is better
      rmse_sweat      rmse^2 * mean_trials: the same with the bias counted

      percent_at_mean the function's percent correct at the mean estimate (as
                      vantrel's trace prints it, with two decimals; only
                      with a PercentFinder)

    finder is a TargetFinder (a new one, which looks for vantrel-target as
    find_vantrel_target does, when None); percents a PercentFinder, or None
    to leave percent_at_mean out. Raises TargetError when vantrel-target or
    vantrel cannot be found or run.
    """
    if finder is None and rows:
        finder = TargetFinder()
    at_mean = percents.percents_of_rows(rows) if percents and rows else {}
    for row in rows:
        if percents:
            row["percent_at_mean"] = at_mean.get(PercentFinder.row_key(row), math.nan)
        percent, level = finder.target(row)
        bias = row["mean"] - level
        row["target_percent"] = percent
        row["target_level"] = level
        row["bias"] = bias
        row["rmse"] = math.sqrt(bias * bias + row["stdev"] * row["stdev"])
        row["mean_trials"] = row["mean_end"]
        row["sweat"] = row["stdev"] * row["stdev"] * row["mean_end"]
        row["rmse_sweat"] = row["rmse"] * row["rmse"] * row["mean_end"]
    return rows


def is_unlimited_pass(row):
    """True for the row of the unlimited pass (field 1 reads 999.99).

    A sweep whose stdev_cutoff_value is itself 999.99 writes that value in
    both rows; the two rows then hold the same statistics.
    """
    return math.isclose(row["stdev_cutoff"], UNLIMITED_CUTOFF, abs_tol=1e-6)


# The fields of a row that the invocation's settings fix, in this order. Two
# rows with the same settings come from invocations that differ at most in
# save_separately_flag (which file the rows went to) and display_opt.
SETTINGS_FIELDS = (
    "stdev_cutoff",
    "out_of_possible_N_runs",
    "starting_level",
    "starting_step_size",
    "final_step_size",
    "initial_changepoints",
    "final_changepoints",
    "seed_at_start",
    "expt_opt",
    "adaptive_opt",
    "pfn_opt",
    "pfn_coefficient_filename",
    "coeff_set_idx",
)


def repeated_settings(rows):
    """Indices (into rows) of the rows whose row_settings an earlier row
    has: the same invocation in the table again, as a second sweep of the
    same grid into one file leaves it."""
    seen = set()
    repeats = []
    for index, row in enumerate(rows):
        key = row_settings(row)
        if key in seen:
            repeats.append(index)
        seen.add(key)
    return repeats


def parse_row(line, where):
    """Return one row line (its line end is dropped) as a dict like
    read_results gives; raise ResultsFormatError naming `where` otherwise,
    TornRow (one) for a row cut short by an interrupted write, which a
    reader skips with warn_skipped's warning instead of refusing the
    table."""
    return _parse_row(line.rstrip("\r\n"), where)


def row_settings(row):
    """The values of SETTINGS_FIELDS in `row`, as a tuple: the row's key when
    matching rows to the invocations that wrote them."""
    return tuple(row[name] for name in SETTINGS_FIELDS)


# ------------------------------------------------------------ point tables
#
# vantrel-sweep keeps beside each results file R a point table, R +
# ".points.tsv": a header line, then one tab-separated line per grid point
# of every sweep into R, in grid order: vantrel's 15 long-form settings as
# given, then the point's status ("ok", or "gave_up" when its eleventh
# overrun ended the invocation, so that it has no rows), its overruns (the
# runs retried with a fresh seed; 11 for a point that gave up), its distinct
# runs (fewer than n_repeats when the seed chain fell into a cycle; NA for a
# point that gave up) and the warning lines vantrel printed, if any.

POINT_TABLE_SUFFIX = ".points.tsv"

# vantrel's long-form positions 1 to 15, in order.
POSITION_NAMES = (
    "n_initial_changepoints", "n_final_changepoints", "n_repeats",
    "starting_level", "starting_step_size", "final_step_size", "expt_opt",
    "adaptive_opt", "pfn_opt", "stdev_cutoff_value", "save_separately_flag",
    "display_opt", "seed", "coeff_set_idx", "pfn_coefficient_filename")

POINT_TABLE_COLUMNS = POSITION_NAMES + (
    "status", "overruns", "distinct_runs", "warning")
POINT_TABLE_HEADER = "#" + "\t".join(POINT_TABLE_COLUMNS)

# The position whose value each of SETTINGS_FIELDS records.
POSITION_OF_FIELD = {
    "stdev_cutoff": "stdev_cutoff_value",
    "out_of_possible_N_runs": "n_repeats",
    "starting_level": "starting_level",
    "starting_step_size": "starting_step_size",
    "final_step_size": "final_step_size",
    "initial_changepoints": "n_initial_changepoints",
    "final_changepoints": "n_final_changepoints",
    "seed_at_start": "seed",
    "expt_opt": "expt_opt",
    "adaptive_opt": "adaptive_opt",
    "pfn_opt": "pfn_opt",
    "pfn_coefficient_filename": "pfn_coefficient_filename",
    "coeff_set_idx": "coeff_set_idx",
}


def point_table_of(path):
    """The point table beside results file `path` (either split file of a
    save_separately_flag 1 sweep leads to the one of their common name)."""
    for suffix in (UNLIMITED_SUFFIX, CUTOFF_SUFFIX):
        if path.endswith(suffix):
            path = path[:-len(suffix)]
    return path + POINT_TABLE_SUFFIX


def read_point_table(path):
    """The lines of point table `path` as dicts of POINT_TABLE_COLUMNS
    (text values), in file order; [] when there is no such file. Raises
    NotAResultsTable for a file that is not a point table, OSError when it
    cannot be read."""
    try:
        stream = open_regular(path)
    except FileNotFoundError:
        if os.path.lexists(path):
            raise OSError(errno.ENOENT, "a symbolic link to nothing", path) from None
        return []
    points = []
    with stream:
        for number, line in bounded_lines(stream, path, "a point table"):
            if line.startswith("#"):
                if line == POINT_TABLE_HEADER:
                    continue
            else:
                fields = line.split("\t")
                if len(fields) == len(POINT_TABLE_COLUMNS) and number > 1:
                    point = dict(zip(POINT_TABLE_COLUMNS, fields))
                    if is_point_line(point):
                        points.append(point)
                        continue
            raise NotAResultsTable("%s is not a point table: line %d is %s"
                                   % (path, number, shown_line(line)))
    return points


def is_point_line(point):
    """Whether a point table line's values ({column: text}) are what the
    sweep writes: settings the rows can show, a status, and counts."""
    try:
        point_row_settings(point)
        for name in ("overruns", "distinct_runs"):
            if point[name] != "NA":
                int(point[name])
    except ValueError:
        return False
    return point["status"] in ("ok", "gave_up")


def point_row_settings(values):
    """(unlimited, cutoff): the row_settings of the two rows of the point
    whose settings `values` gives ({position name: text})."""
    row = {}
    for name, kind in ROW_FIELDS:
        if name in POSITION_OF_FIELD:
            text = values[POSITION_OF_FIELD[name]]
            if kind is float:
                # As the rows print it.
                text = "%.*f" % (2 if name == "stdev_cutoff" else 4, float(text))
            row[name] = kind(text)
    cutoff = row_settings(row)
    row["stdev_cutoff"] = UNLIMITED_CUTOFF
    return row_settings(row), cutoff


def point_row_keys(values):
    """[(file suffix, row settings)] of the two rows of the point whose
    settings `values` gives ({position name: text}), in row order: the
    unlimited pass, then the cutoff pass, both in the results file itself
    (suffix "") or, with save_separately_flag 1, one in each split file."""
    unlimited, cutoff = point_row_settings(values)
    if int(values["save_separately_flag"]) == 1:
        return [(UNLIMITED_SUFFIX, unlimited), (CUTOFF_SUFFIX, cutoff)]
    return [("", unlimited), ("", cutoff)]


# ------------------------------------------------------------ exact figures

# What vantrel-exact --tsv prints, in its order.
EXACT_FIGURES = ("mean", "sd", "stderr", "rms_stdev", "first_index_mean",
                 "first_index_sd", "length_mean", "length_sd",
                 "end_index_mean", "end_index_sd", "p_overrun", "p_give_up")

# Columns that add_exact_columns computes for every unlimited-pass row.
EXACT_COLUMNS = ("exact_mean", "exact_sd", "exact_bias", "exact_rmse",
                 "exact_sweat", "p_overrun", "z_mean", "z_sd", "exact_rmse_sweat")


class ExactError(Exception):
    """vantrel-exact cannot be found or run."""


def find_vantrel_exact(explicit=None):
    """Path of the vantrel-exact program, as find_companion finds it."""
    return find_companion("vantrel-exact", explicit, ExactError)


def parse_exact_output(text):
    """The figures of vantrel-exact --tsv output as a dict of floats."""
    lines = text.splitlines()
    if len(lines) != 2 or tuple(lines[0].split("\t")) != EXACT_FIGURES:
        raise ExactError("vantrel-exact printed %r, not its two lines" % text[:200])
    return {name: float(value)
            for name, value in zip(EXACT_FIGURES, lines[1].split("\t"))}


def exact_arguments(n_initial, n_final, n_repeats, starting_level,
                    starting_step, final_step, expt_opt, adaptive_opt, pfn_opt,
                    coeff_set_idx, filename):
    """vantrel's 15 long-form arguments for a setting, as vantrel-exact
    takes them (the cutoff, flags, display and seed do not matter)."""
    return [str(n_initial), str(n_final), str(n_repeats), repr(starting_level),
            repr(starting_step), repr(final_step), str(expt_opt),
            str(adaptive_opt), str(pfn_opt), "6", "0", "0", "1",
            str(coeff_set_idx), filename]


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
    return point_table_of(path)[:-len(POINT_TABLE_SUFFIX)] + EXACT_CACHE_SUFFIX


def program_digest(path):
    """The SHA-256 of program file `path`, in hex."""
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _key_text(key):
    return "\t".join([repr(value) if isinstance(value, float) else str(value)
                      for value in key[:9]] + [" ".join(repr(v) for v in key[9])])


def _line_check(body):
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
                if check != _line_check(body):
                    continue
                fields = body.split("\t")
                if fields[0] != digest or len(fields) < 13:
                    continue
                text = "\t".join(fields[1:11])
                if fields[11] == "ok" and len(fields) == 12 + len(EXACT_FIGURES):
                    try:
                        known[text] = (dict(zip(EXACT_FIGURES, map(float, fields[12:]))),
                                       None)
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
        fields = [digest, _key_text(key)]
        if figures is None:
            fields += ["refused", " ".join(str(message).split())]
        else:
            fields += ["ok"] + [repr(figures[name]) for name in EXACT_FIGURES]
        body = "\t".join(fields)
        lines.append("%s\t%s\n" % (body, _line_check(body)))
    if not lines:
        return
    try:
        descriptor = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW
                             | os.O_CLOEXEC | os.O_NONBLOCK, 0o644)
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


class ExactFinder:
    """The exact figures of settings through vantrel-exact, computed once
    per distinct setting and, for many, on every core at once.

    For a row the function is given as the row's own coefficients, as
    TargetFinder does.
    """

    def __init__(self, program=None, jobs=None):
        self.program = find_vantrel_exact(program)
        self.jobs = jobs or os.cpu_count() or 2
        self.known = {}
        self.digest = None

    @staticmethod
    def row_key(row):
        return (row["initial_changepoints"], row["final_changepoints"],
                row["out_of_possible_N_runs"], row["starting_level"],
                row["starting_step_size"], row["final_step_size"],
                row["expt_opt"], row["adaptive_opt"], row["pfn_opt"],
                tuple(row["pfn_coefficients"]))

    def run(self, arguments, cwd=None):
        """The figures for vantrel-exact's arguments, or (None, message)."""
        try:
            completed = subprocess.run(
                [self.program, "--tsv"] + list(arguments), cwd=cwd,
                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        except OSError as error:
            raise ExactError("%s: %s" % (self.program, error.strerror)) from None
        if completed.returncode != 0:
            message = completed.stderr.strip().splitlines()
            return None, message[-1] if message else "vantrel-exact failed"
        return parse_exact_output(completed.stdout), None

    def _run_row_key(self, key):
        with tempfile.TemporaryDirectory(prefix="vantrel-exact-") as folder:
            coeffs = write_coefficients(folder, list(key[9]))
            return self.run(exact_arguments(*key[:9], 1, coeffs))

    def figures_of_rows(self, rows, cache=None):
        """{row_key: (figures or None, message)} for the rows, each distinct
        setting computed once: taken from the cache file `cache` (see
        exact_cache_of) where it holds them for this program, and added to
        it."""
        keys = list(dict.fromkeys(self.row_key(row) for row in rows))
        cached = {}
        if cache:
            if self.digest is None:
                try:
                    self.digest = program_digest(self.program)
                except OSError as error:
                    raise ExactError("%s: %s" % (self.program, error.strerror)) from None
            cached = read_exact_cache(cache, self.digest)
            for key in keys:
                if cached is not None and key not in self.known and \
                        _key_text(key) in cached:
                    self.known[key] = cached[_key_text(key)]
        todo = [key for key in keys if key not in self.known]
        for key, outcome in zip(todo, map_threads(self._run_row_key, todo, self.jobs)):
            self.known[key] = outcome
        if cache and cached is not None:
            append_exact_cache(cache, self.digest, {
                key: self.known[key] for key in keys if _key_text(key) not in cached})
        return self.known


def exact_derived(figures, target_level):
    """(exact_bias, exact_rmse, exact_sweat) of vantrel-exact's figures
    against the target level."""
    bias = figures["mean"] - target_level
    return (bias, math.sqrt(bias * bias + figures["sd"] ** 2),
            figures["sd"] ** 2 * figures["end_index_mean"])


# How far (in standard errors) a row's mean or sd may lie from the exact
# figure before vantrel-results check looks for a cause.
Z_LIMIT = 4

# The largest shortfall of vantrel's sd against the exact one that its
# generator is known to produce, as a fraction of the exact sd: measured at
# 0.8 to 2.3 % on the linear and quadratic examples and 2.4 to 2.9 % on the
# lapse observers, whatever the seed; never above the exact sd.
SD_DEFICIT = 0.03

# What check makes of a row.
AS_EXPECTED = "as expected"
SD_DEFICIT_VERDICT = "the generator's documented sd deficit"
MEAN_OFF = "unexplained: the mean is off"
SD_HIGH = "unexplained: the sd is high"
SD_TOO_LOW = "unexplained: the sd is lower than the generator's deficit explains"


def judge_row(mean, stdev, n_effective, exact_mean, exact_sd):
    """(verdict, z_mean, z_sd) of a row against the exact figures.

    z_mean = (mean - exact_mean) / (stdev / sqrt(n_effective)), z_sd =
    (stdev - exact_sd) / (exact_sd / sqrt(2 n_effective)), n_effective
    from effective_runs. A mean beyond Z_LIMIT, or an sd above it, is
    unexplained; an sd below it is the generator's documented deficit when
    it lies within Z_LIMIT of exact_sd * (1 - SD_DEFICIT), else unexplained
    too. A verdict starting "unexplained" is a failure."""
    error = stdev / math.sqrt(n_effective) if n_effective > 0 else math.nan
    sd_error = exact_sd / math.sqrt(2 * n_effective) if n_effective > 0 else math.nan
    z_mean = (mean - exact_mean) / error if error > 0 else math.nan
    z_sd = (stdev - exact_sd) / sd_error if sd_error > 0 else math.nan
    # A z that is not a number (a pass without runs) is no evidence.
    if abs(z_mean) > Z_LIMIT:
        return MEAN_OFF, z_mean, z_sd
    if z_sd > Z_LIMIT:
        return SD_HIGH, z_mean, z_sd
    if not z_sd < -Z_LIMIT:
        return AS_EXPECTED, z_mean, z_sd
    if (stdev - exact_sd * (1 - SD_DEFICIT)) / sd_error >= -Z_LIMIT:
        return SD_DEFICIT_VERDICT, z_mean, z_sd
    return SD_TOO_LOW, z_mean, z_sd


def z_scores(mean, stderr, stdev, n_runs, exact_mean, exact_sd):
    """(z_mean, z_sd): the row's mean against the exact mean in units of
    its standard error, its stdev against the exact sd in units of the
    sd's standard error, exact_sd / sqrt(2 N)."""
    z_mean = (mean - exact_mean) / stderr if stderr > 0 else math.nan
    sd_error = exact_sd / math.sqrt(2 * n_runs) if n_runs > 0 else math.nan
    z_sd = (stdev - exact_sd) / sd_error if sd_error > 0 else math.nan
    return z_mean, z_sd


def add_exact_columns(rows, finder=None, cache=None):
    """Add EXACT_COLUMNS to every row (in place) and return rows; run
    add_derived_columns first (exact_bias is against target_level).

      exact_mean, exact_sd  the run estimate's mean and sd across runs,
                            exact (vantrel-exact)
      exact_bias            exact_mean - target_level
      exact_rmse            sqrt(exact_bias^2 + exact_sd^2)
      exact_sweat           exact_sd^2 * the exact mean run length
      p_overrun             the chance that one attempt reaches the trial
                            limit (such runs are retried, never reported)
      z_mean                (mean - exact_mean) / stderr
      z_sd                  (stdev - exact_sd) / (exact_sd / sqrt(2 N_runs))
      exact_rmse_sweat      exact_rmse^2 * the exact mean run length

    Cutoff-pass rows get nan in every one: the chain does not answer for
    them. A setting vantrel-exact refuses gets nan too, with a warning.
    finder is an ExactFinder (a new one when None); raises ExactError when
    vantrel-exact cannot be found or run. With cache, a file name (see
    exact_cache_of), the figures are kept there and taken from there.
    """
    unlimited = [row for row in rows if is_unlimited_pass(row)]
    if finder is None and unlimited:
        finder = ExactFinder()
    known = finder.figures_of_rows(unlimited, cache) if unlimited else {}
    warned = set()
    for row in rows:
        for name in EXACT_COLUMNS:
            row[name] = math.nan
        if not is_unlimited_pass(row):
            continue
        key = ExactFinder.row_key(row)
        figures, message = known[key]
        if figures is None:
            if key not in warned:
                warned.add(key)
                print("vantrel_results: warning: no exact figures for %s: %s"
                      % (describe_row(row), message), file=sys.stderr)
            continue
        row["exact_mean"] = figures["mean"]
        row["exact_sd"] = figures["sd"]
        row["exact_bias"], row["exact_rmse"], row["exact_sweat"] = exact_derived(
            figures, row.get("target_level", math.nan))
        row["p_overrun"] = figures["p_overrun"]
        row["exact_rmse_sweat"] = row["exact_rmse"] ** 2 * figures["end_index_mean"]
        row["z_mean"], row["z_sd"] = z_scores(
            row["mean"], row["stderr"], row["stdev"], row["N_runs"], figures["mean"],
            figures["sd"])
    return rows


# Text that a spreadsheet would take for a formula when a cell starts so.
FORMULA_STARTS = ("=", "+", "-", "@")


def csv_cell(value):
    """A value as a cell of the tools' CSV tables, which R's read.csv,
    pandas' read_csv and spreadsheets read: NA for None and not-a-number,
    Inf and -Inf, other floats in full; text that a spreadsheet would take
    for a formula gets a "'" in front."""
    if value is None:
        return "NA"
    if isinstance(value, float):
        if math.isnan(value):
            return "NA"
        if math.isinf(value):
            return "Inf" if value > 0 else "-Inf"
        return repr(value)
    if isinstance(value, str) and value.startswith(FORMULA_STARTS):
        return "'" + value
    return str(value)


def describe_row(row):
    """The settings of a row in a few words, for messages."""
    return ("%s %d+%d changepoints, steps %g then %g from %g, pfn_opt %d "
            "(set %d of %s), %d runs, seed %d"
            % (row["adaptive_name"] or "adaptive_opt %d" % row["adaptive_opt"],
               row["initial_changepoints"], row["final_changepoints"],
               row["starting_step_size"], row["final_step_size"],
               row["starting_level"], row["pfn_opt"], row["coeff_set_idx"],
               row["pfn_coefficient_filename"], row["out_of_possible_N_runs"],
               row["seed_at_start"]))
