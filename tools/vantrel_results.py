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
"""

import math
import os

# The program's version, as `vantrel --version` prints it.
VERSION = "1.00"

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

# Every key of a row returned by read_results, in row order.
COLUMNS = tuple(name for name, _ in ROW_FIELDS) + ("pfn_coefficients",)


class ResultsFormatError(ValueError):
    """A line of a results file that is not a well-formed row."""


def _parse_row(line, where):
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


def _read_one_file(path):
    rows = []
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, start=1):
            line = line.rstrip("\r\n")
            # Header lines start with "#"; files joined with cat hold several.
            if not line.strip() or line.startswith("#"):
                continue
            rows.append(_parse_row(line, "%s:%d" % (path, number)))
    return rows


def read_results(path):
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

    Raises OSError when no file is found and ResultsFormatError (a
    ValueError) naming the file and line of the first malformed row.
    """
    if os.path.exists(path):
        return _read_one_file(path)
    split = [path + suffix for suffix in (UNLIMITED_SUFFIX, CUTOFF_SUFFIX)]
    present = [name for name in split if os.path.exists(name)]
    if not present:
        raise FileNotFoundError(
            "no results file %s (nor %s or %s)" % (path, split[0], split[1]))
    rows = []
    for name in present:
        rows.extend(_read_one_file(name))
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


def parse_row(line, where):
    """Return one row line (its line end is dropped) as a dict like
    read_results gives; raise ResultsFormatError naming `where` otherwise."""
    return _parse_row(line.rstrip("\r\n"), where)


def row_settings(row):
    """The values of SETTINGS_FIELDS in `row`, as a tuple: the row's key when
    matching rows to the invocations that wrote them."""
    return tuple(row[name] for name in SETTINGS_FIELDS)
