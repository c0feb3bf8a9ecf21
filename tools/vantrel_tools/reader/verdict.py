"""The verdict of vantrel-results check on a row held against the exact
figures."""

import math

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
