"""The results files that vantrel-results reads, each with the point table
of the sweep that wrote it."""

from vantrel_tools import reader


class ToolError(Exception):
    """What vantrel-results cannot do: one line on standard error, status 2."""


class PointTable:
    """The point table of a sweep's results file, matched row by row: the
    k-th row of a point's settings in a file takes the k-th point line of
    those settings that wrote to that file."""

    def __init__(self, results):
        self.path = reader.point_table_of(results)
        self.base = self.path[: -len(reader.POINT_TABLE_SUFFIX)]
        try:
            self.lines = reader.read_point_table(self.path)
        except OSError as error:
            raise ToolError("%s: %s" % (self.path, error.strerror)) from None
        except reader.NotAResultsTable as error:
            raise ToolError(str(error)) from None
        self.waiting = {}
        for line in self.lines:
            if line["status"] != "ok":
                continue
            for key in reader.point_row_keys(line):
                self.waiting.setdefault(key, []).append(line)
        self.given_up = [line for line in self.lines if line["status"] == "gave_up"]

    def suffix(self, name):
        return name[len(self.base) :] if name.startswith(self.base) else None

    def take(self, name, row):
        """The point line of `row` from results file `name`, or None."""
        found = self.waiting.get((self.suffix(name), reader.row_settings(row)))
        return found.pop(0) if found else None

    def gave_up_rows(self, name):
        """Rows standing for the points that gave up and wrote no row to
        results file `name`: their settings, statistics NA."""
        rows = []
        for line in self.given_up:
            for suffix, key in reader.point_row_keys(line):
                if suffix != self.suffix(name):
                    continue
                row = {column: None for column in reader.COLUMNS}
                row.update(zip(reader.SETTINGS_FIELDS, key))
                for column in ("expt_name", "adaptive_name", "pfn_name"):
                    row[column] = ""
                row["pfn_coefficients"] = []
                row["N_runs"] = None
                row["pfn_coefficient_count"] = None
                row["point"] = line
                rows.append(row)
        return rows


def read_tables(paths):
    """[(file name, rows, PointTable)] of every results file the paths
    name."""
    tables = []
    for path in paths:
        try:
            points = PointTable(path)
            for name in reader.results_files(path):
                tables.append((name, reader.read_results(name), points))
        except OSError as error:
            raise ToolError(
                str(error) if not error.filename else "%s: %s" % (error.filename, error.strerror)
            ) from None
        except reader.NotAResultsTable as error:
            raise ToolError(str(error)) from None
    return tables
