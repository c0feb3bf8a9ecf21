"""Values as cells of the tools' CSV tables."""

import math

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
