"""The reader of vantrel results files (the rows written with display_opt 4
or 5) that the tools share.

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
    from vantrel_tools.reader import add_derived_columns, add_exact_columns, read_results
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
skipped with one warning per file. The reader's warnings start
"vantrel_results: warning:", the name it had as one file, so that what
matches them keeps working.

The reader's modules, each importing only those before it: facts (what the
tools know of vantrel), rows (the row format), cycles (seed cycles and
effective runs), files (regular files in bounded lines), results_files
(tables read whole), point_table (a sweep's point table), running (threads,
a tool's main), programs (the companion programs), derived (the derived
columns), exact_program (vantrel-exact's arguments and output), exact_cache
(the exact figures kept beside a table), exact (the exact columns), verdict
(check's verdict on a row), csv_cells (CSV cells). This package exports
their public names.
"""

from .facts import CORRECT_IN_A_ROW, CUTOFF_SUFFIX, UNLIMITED_CUTOFF, UNLIMITED_SUFFIX, VERSION
from .rows import (
    check_first_line,
    COLUMNS,
    describe_row,
    EARLY_EXIT_LINE,
    FIELD_START,
    FIXED_COLUMNS,
    FIXED_FIELD_COUNT,
    HEADER_START,
    is_early_exit_line,
    is_torn_row,
    is_unlimited_pass,
    NotAResultsTable,
    parse_row,
    repeated_settings,
    ResultsFormatError,
    ROW_FIELDS,
    row_settings,
    SETTINGS_FIELDS,
    shown_line,
    TORN_ROW,
    TornRow,
    warn_skipped,
)
from .cycles import (
    distinct_runs_warned,
    effective_runs,
    seed_cycle,
    SEED_CYCLE_RUNS,
    SEED_CYCLE_WARNING,
)
from .files import bounded_lines, file_kind, FILE_KINDS, MAX_LINE_CHARACTERS, open_regular
from .results_files import read_results, results_files, warn_early_exit_lines
from .point_table import (
    is_point_line,
    point_row_keys,
    point_row_settings,
    POINT_TABLE_COLUMNS,
    POINT_TABLE_HEADER,
    point_table_of,
    POINT_TABLE_SUFFIX,
    POSITION_NAMES,
    POSITION_OF_FIELD,
    read_point_table,
)
from .running import Run, available_processors, map_processes, run_alone, run_main
from .programs import (
    ExactError,
    find_companion,
    find_vantrel_exact,
    find_vantrel_target,
    installed_bin_dir,
    INSTALLED_BIN_DIR_FILE,
    missing_program_advice,
    sibling_program,
    TargetError,
    TOOLS_DIR,
    write_coefficients,
)
from .derived import add_derived_columns, DERIVED_COLUMNS, PercentFinder, TargetFinder, TRACE_TRIAL
from .exact_program import exact_arguments, EXACT_FIGURES, parse_exact_output
from .exact_cache import (
    append_exact_cache,
    EXACT_CACHE_HEADER,
    exact_cache_of,
    EXACT_CACHE_SUFFIX,
    program_digest,
    read_exact_cache,
)
from .exact import add_exact_columns, EXACT_COLUMNS, exact_derived, ExactFinder, z_scores
from .verdict import (
    AS_EXPECTED,
    judge_row,
    MEAN_OFF,
    SD_DEFICIT,
    SD_DEFICIT_VERDICT,
    SD_HIGH,
    SD_TOO_LOW,
    Z_LIMIT,
)
from .csv_cells import csv_cell, FORMULA_STARTS

__all__ = [
    "CORRECT_IN_A_ROW",
    "CUTOFF_SUFFIX",
    "UNLIMITED_CUTOFF",
    "UNLIMITED_SUFFIX",
    "VERSION",
    "check_first_line",
    "COLUMNS",
    "describe_row",
    "EARLY_EXIT_LINE",
    "FIELD_START",
    "FIXED_COLUMNS",
    "FIXED_FIELD_COUNT",
    "HEADER_START",
    "is_early_exit_line",
    "is_torn_row",
    "is_unlimited_pass",
    "NotAResultsTable",
    "parse_row",
    "repeated_settings",
    "ResultsFormatError",
    "ROW_FIELDS",
    "row_settings",
    "SETTINGS_FIELDS",
    "shown_line",
    "TORN_ROW",
    "TornRow",
    "warn_skipped",
    "distinct_runs_warned",
    "effective_runs",
    "seed_cycle",
    "SEED_CYCLE_RUNS",
    "SEED_CYCLE_WARNING",
    "bounded_lines",
    "file_kind",
    "FILE_KINDS",
    "MAX_LINE_CHARACTERS",
    "open_regular",
    "read_results",
    "results_files",
    "warn_early_exit_lines",
    "is_point_line",
    "point_row_keys",
    "point_row_settings",
    "POINT_TABLE_COLUMNS",
    "POINT_TABLE_HEADER",
    "point_table_of",
    "POINT_TABLE_SUFFIX",
    "POSITION_NAMES",
    "POSITION_OF_FIELD",
    "read_point_table",
    "Run",
    "available_processors",
    "map_processes",
    "run_alone",
    "run_main",
    "ExactError",
    "find_companion",
    "find_vantrel_exact",
    "find_vantrel_target",
    "installed_bin_dir",
    "INSTALLED_BIN_DIR_FILE",
    "missing_program_advice",
    "sibling_program",
    "TargetError",
    "TOOLS_DIR",
    "write_coefficients",
    "add_derived_columns",
    "DERIVED_COLUMNS",
    "PercentFinder",
    "TargetFinder",
    "TRACE_TRIAL",
    "exact_arguments",
    "EXACT_FIGURES",
    "parse_exact_output",
    "append_exact_cache",
    "EXACT_CACHE_HEADER",
    "exact_cache_of",
    "EXACT_CACHE_SUFFIX",
    "program_digest",
    "read_exact_cache",
    "add_exact_columns",
    "EXACT_COLUMNS",
    "exact_derived",
    "ExactFinder",
    "z_scores",
    "AS_EXPECTED",
    "judge_row",
    "MEAN_OFF",
    "SD_DEFICIT",
    "SD_DEFICIT_VERDICT",
    "SD_HIGH",
    "SD_TOO_LOW",
    "Z_LIMIT",
    "csv_cell",
    "FORMULA_STARTS",
]
