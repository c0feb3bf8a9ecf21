"""The rows of a results file: their 34 fixed fields and coefficients, the
header line, the malformed and torn lines a reader skips, and the settings
that name a row."""

import math
import re
import sys

from .facts import UNLIMITED_CUTOFF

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
EARLY_EXIT_LINE = re.compile(r" EARLY EXIT:  curr_trial = \d+ >= \d+ = MAX_TRIALS_PER_RUN\Z")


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
            % (path, shown_line(line))
        )


# The beginnings of a field that a cut may leave, by the field's type: an
# integer as %d prints it, a number as %.2f, %.4f or %.8f print it or nan
# or inf; any text may be the start of a name.
FIELD_START = {
    int: re.compile(r"-?[0-9]*\Z"),
    float: re.compile(r"-?(?:[0-9]+(?:\.[0-9]*)?|n(?:an?)?|i(?:nf?)?)?\Z"),
    str: re.compile(r".*\Z", re.S),
}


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
        return (
            len(coefficients) <= count
            and all(_reads_as(float, text) for text in coefficients[:-1])
            and FIELD_START[float].match(coefficients[-1]) is not None
        )
    last = len(fixed) - 1
    if not all(_reads_as(kind, text) for kind, text in zip(kinds, fixed[:last])):
        return False
    if FIELD_START[kinds[last]].match(fixed[last]) is None:
        return False
    # All 34 fields: a count of coefficients none of which follows.
    return last < FIXED_FIELD_COUNT - 1 or not _reads_as(int, fixed[last]) or int(fixed[last]) > 0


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
            "%s: %d fields, a row needs at least %d" % (where, len(fields), FIXED_FIELD_COUNT)
        )
    row = {}
    for (name, kind), text in zip(ROW_FIELDS, fields):
        try:
            row[name] = kind(text)
        except ValueError:
            raise ResultsFormatError(
                "%s: field %s is %r, not %s" % (where, name, text, kind.__name__)
            ) from None
    count = row["pfn_coefficient_count"]
    coefficients = fields[FIXED_FIELD_COUNT:]
    if count < 0 or len(coefficients) != count:
        raise ResultsFormatError(
            "%s: pfn_coefficient_count is %d but %d coefficients follow"
            % (where, count, len(coefficients))
        )
    try:
        row["pfn_coefficients"] = [float(text) for text in coefficients]
    except ValueError:
        raise ResultsFormatError("%s: a coefficient is not a number" % where) from None
    return row


def parse_row(line, where):
    """Return one row line (its line end is dropped) as a dict like
    read_results gives; raise ResultsFormatError naming `where` otherwise,
    TornRow (one) for a row cut short by an interrupted write, which a
    reader skips with warn_skipped's warning instead of refusing the
    table."""
    return _parse_row(line.rstrip("\r\n"), where)


def warn_skipped(error):
    """The warning for a line skipped, from the ResultsFormatError that
    parse_row raised for it: "vantrel_results: warning: r.txt:5: 12 fields,
    a row needs at least 34: a row cut short by an interrupted write; line
    skipped". A reader of tables skips a TornRow with this warning where it
    refuses other bad lines, so that a table a collect mended stays
    readable."""
    print("vantrel_results: warning: %s; line skipped" % error, file=sys.stderr)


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


def row_settings(row):
    """The values of SETTINGS_FIELDS in `row`, as a tuple: the row's key when
    matching rows to the invocations that wrote them."""
    return tuple(row[name] for name in SETTINGS_FIELDS)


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


def describe_row(row):
    """The settings of a row in a few words, for messages."""
    return (
        "%s %d+%d changepoints, steps %g then %g from %g, pfn_opt %d "
        "(set %d of %s), %d runs, seed %d"
        % (
            row["adaptive_name"] or "adaptive_opt %d" % row["adaptive_opt"],
            row["initial_changepoints"],
            row["final_changepoints"],
            row["starting_step_size"],
            row["final_step_size"],
            row["starting_level"],
            row["pfn_opt"],
            row["coeff_set_idx"],
            row["pfn_coefficient_filename"],
            row["out_of_possible_N_runs"],
            row["seed_at_start"],
        )
    )
