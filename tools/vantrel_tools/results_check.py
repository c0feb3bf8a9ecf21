"""vantrel-results check: every unlimited-pass row held against the exact
figures, and run again where that does not account for it."""

import math
import os
import tempfile

from vantrel_tools import reader

from .results_tables import ToolError, read_tables

# The fields a re-run must give again, as the row prints them: all but the
# coefficient file's name and set, which a re-run from the row's own
# coefficients names otherwise.
RERUN_FIELDS = tuple(
    name
    for name in reader.FIXED_COLUMNS
    if name not in ("pfn_coefficient_filename", "coeff_set_idx")
) + ("pfn_coefficients",)


class Rerun:
    """A row's invocation run again: its unlimited-pass row (None where
    vantrel wrote none) and vantrel's standard error."""

    def __init__(self, row, warnings):
        self.row = row
        self.warnings = warnings

    def differences(self, row):
        """The fields in which `row` differs from the re-run's, as
        "name stored (re-run gives value)"."""
        if self.row is None:
            return ["no row"]
        return [
            "%s %s (re-run: %s)" % (name, text_of(row[name]), text_of(self.row[name]))
            for name in RERUN_FIELDS
            if not same(row[name], self.row[name])
        ]


def text_of(value):
    if isinstance(value, list):
        return " ".join("%.8f" % item for item in value)
    return "%.4f" % value if isinstance(value, float) else str(value)


def same(left, right):
    if isinstance(left, float) and isinstance(right, float):
        return left == right or math.isnan(left) and math.isnan(right)
    return left == right


def rerun(vantrel, row, coeff_set_idx=1, coefficient_file=None):
    """The row's invocation run again with display_opt 4 in a scratch
    folder: with the row's own coefficients, or set coeff_set_idx of
    coefficient_file. Raises ToolError when vantrel cannot run it. A
    generator of map_processes."""
    with tempfile.TemporaryDirectory(prefix="vantrel-check-") as folder:
        coeffs = coefficient_file or reader.write_coefficients(folder, row["pfn_coefficients"])
        arguments = reader.exact_arguments(
            row["initial_changepoints"],
            row["final_changepoints"],
            row["out_of_possible_N_runs"],
            row["starting_level"],
            row["starting_step_size"],
            row["final_step_size"],
            row["expt_opt"],
            row["adaptive_opt"],
            row["pfn_opt"],
            coeff_set_idx,
            coeffs,
        )
        arguments[11] = "4"
        arguments[12] = str(row["seed_at_start"])
        try:
            completed = yield reader.Run(
                [vantrel] + arguments + ["rerun.txt"], cwd=folder, capture_output=True
            )
        except OSError as error:
            raise ToolError("%s: %s" % (vantrel, error.strerror)) from None
        if completed.returncode != 0:
            message = completed.stderr.strip().splitlines()
            raise ToolError(
                "vantrel failed again on %s: %s"
                % (
                    reader.describe_row(row),
                    message[-1] if message else "status %d" % completed.returncode,
                )
            )
        try:
            rows = reader.read_results(os.path.join(folder, "rerun.txt"), strict=True)
        except (OSError, reader.ResultsFormatError) as error:
            raise ToolError(
                "vantrel's re-run of %s: %s" % (reader.describe_row(row), error)
            ) from None
    unlimited = [found for found in rows if reader.is_unlimited_pass(found)]
    return Rerun(unlimited[0] if unlimited else None, completed.stderr)


def coefficient_file_of(row, source):
    """The row's coefficient file as a path from here, looked for beside
    its results file and then from the current folder; None when neither
    holds it."""
    name = row["pfn_coefficient_filename"]
    for path in (os.path.join(os.path.dirname(source), name), name):
        if os.path.isfile(path):
            return os.path.abspath(path)
    return None


def reproduce(vantrel, row, source):
    """(Rerun, differences): the row's invocation run again from the
    coefficients the row prints, and where that does not give the row
    (the file's coefficients may have more decimals than the 8 a row
    prints), from its coefficient file; differences empty when a re-run
    gave the row. A generator of map_processes."""
    again = yield from rerun(vantrel, row)
    differences = again.differences(row)
    if differences:
        original = coefficient_file_of(row, source)
        if original:
            from_file = yield from rerun(vantrel, row, row["coeff_set_idx"], original)
            if not from_file.differences(row):
                return from_file, []
        else:
            differences.append(
                "re-run from the coefficients the row prints; its coefficient file was not found"
            )
    return again, differences


def check(paths, vantrel_program, exact_program, out, rerun_all=False):
    """Write a line for each row that is not as expected, and a summary,
    to out; return the status (1 when a row is unexplained, altered or
    corrupt)."""
    tables = read_tables(paths)
    try:
        vantrel = reader.find_companion("vantrel", vantrel_program, ToolError)
        finder = reader.ExactFinder(exact_program)
    except reader.ExactError as error:
        raise ToolError(str(error)) from None
    checked = [
        (source, number, row, points.take(source, row))
        for source, table, points in tables
        for number, row in enumerate(table, start=1)
        if reader.is_unlimited_pass(row)
    ]
    try:
        for source, _, _ in tables:
            reader.add_exact_columns(
                [row for name, _, row, _ in checked if name == source],
                finder,
                reader.exact_cache_of(source),
            )
    except reader.ExactError as error:
        raise ToolError(str(error)) from None

    def examine(item):
        source, number, row, line = item
        # A sweep's point table holds the warnings of the point's run; a
        # row it does not know is run again for them.
        again, differences = None, []
        if line is None or line["distinct_runs"] == "NA" or rerun_all:
            again, differences = yield from reproduce(vantrel, row, source)
            cycle = reader.seed_cycle(again.warnings)
        else:
            cycle = reader.seed_cycle(line["warning"])
        # A pass that left out runs (their sd not a number) rests on fewer,
        # and so does one whose point counted fewer distinct runs than a
        # warning of the cycle tells.
        effective = min(reader.effective_runs(row["out_of_possible_N_runs"], cycle), row["N_runs"])
        if again is None and cycle is None:
            effective = min(effective, int(line["distinct_runs"]))
        verdict, z_mean, z_sd = reader.judge_row(
            row["mean"], row["stdev"], effective, row["exact_mean"], row["exact_sd"]
        )
        if verdict.startswith("unexplained") and again is None:
            again, differences = yield from reproduce(vantrel, row, source)
        return verdict, z_mean, z_sd, cycle, effective, differences

    verdicts = reader.map_processes(examine, checked, finder.jobs)
    counts = dict.fromkeys(
        (
            "as expected",
            "with the generator's documented sd deficit",
            "with a seed cycle",
            "unexplained",
            "altered or corrupt",
        ),
        0,
    )
    for (source, number, row, _), (verdict, z_mean, z_sd, cycle, effective, differences) in zip(
        checked, verdicts
    ):
        where = "%s row %d: %s: " % (source, number, reader.describe_row(row))
        if differences:
            counts["altered or corrupt"] += 1
            out.write(
                where
                + "altered or corrupt: it differs from its re-run in "
                + ", ".join(differences)
                + "\n"
            )
            continue
        n_runs = row["out_of_possible_N_runs"]
        if verdict.startswith("unexplained"):
            counts["unexplained"] += 1
        elif verdict != reader.AS_EXPECTED:
            counts["with the generator's documented sd deficit"] += 1
        elif cycle:
            counts["with a seed cycle"] += 1
        else:
            counts["as expected"] += 1
            continue
        causes = [verdict] if verdict != reader.AS_EXPECTED else []
        if cycle:
            causes.append("a seed cycle")
        out.write(
            "%s%s: z_mean %.2f, z_sd %.2f (sd %+.1f %% from the exact %.4f), "
            "%d of %d runs distinct, %.0f effective, honest stderr %.4f "
            "(reported %.4f)\n"
            % (
                where,
                " and ".join(causes),
                z_mean,
                z_sd,
                100 * (row["stdev"] / row["exact_sd"] - 1),
                row["exact_sd"],
                cycle[0] - 1 if cycle else n_runs,
                n_runs,
                effective,
                row["stdev"] / math.sqrt(effective),
                row["stderr"],
            )
        )
    if counts["as expected"] == len(checked):
        out.write(
            "vantrel-results check: %d unlimited-pass rows, none flagged: "
            "|z_mean| and |z_sd| at most %d, every run distinct\n" % (len(checked), reader.Z_LIMIT)
        )
        return 0
    out.write(
        "vantrel-results check: %d unlimited-pass rows: %s\n"
        % (
            len(checked),
            ", ".join("%d %s" % (count, name) for name, count in counts.items() if count),
        )
    )
    return 1 if counts["unexplained"] or counts["altered or corrupt"] else 0
