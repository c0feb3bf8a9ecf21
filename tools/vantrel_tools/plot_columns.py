"""The columns vantrel-plot draws, in words, with their units, spreads and
exact counterparts."""

from vantrel_tools import reader

# Columns measured in units of the stimulus level.
LEVEL_COLUMNS = {
    "stdev_cutoff",
    "starting_level",
    "starting_step_size",
    "final_step_size",
    "mean",
    "stderr",
    "stdev",
    "global_min",
    "global_max",
    "rms_stdev",
    "target_level",
    "bias",
    "rmse",
    "exact_mean",
    "exact_sd",
    "exact_bias",
    "exact_rmse",
}

SCALAR_COLUMNS = reader.FIXED_COLUMNS

DERIVED_COLUMNS = reader.DERIVED_COLUMNS

EXACT_COLUMNS = reader.EXACT_COLUMNS

Y_COLUMNS = SCALAR_COLUMNS + DERIVED_COLUMNS + EXACT_COLUMNS

# The exact counterpart of each column that --exact draws beside it.
EXACT_OF = {
    "mean": "exact_mean",
    "bias": "exact_bias",
    "stdev": "exact_sd",
    "rmse": "exact_rmse",
    "sweat": "exact_sweat",
    "rmse_sweat": "exact_rmse_sweat",
}

# Columns that a sweep sets rather than measures, named first in messages:
# the settings fields and the names of the three option numbers among them.
SETTING_COLUMNS = frozenset(reader.SETTINGS_FIELDS + ("expt_name", "adaptive_name", "pfn_name"))

# Columns whose values name things rather than measure them.
CATEGORICAL_COLUMNS = {
    "expt_opt",
    "adaptive_opt",
    "pfn_opt",
    "expt_name",
    "adaptive_name",
    "pfn_name",
    "pfn_coefficient_filename",
    "coeff_set_idx",
    "seed_at_start",
}

# For each column with error bars: the column of its spread across runs and
# the column of its standard error (None: the spread over sqrt(N_runs)).
SPREADS = {
    "mean": ("stdev", "stderr"),
    "bias": ("stdev", "stderr"),
    "mean_trials": ("stdev_end", None),
    "mean_end": ("stdev_end", None),
    "mean_start": ("stdev_start", None),
    "mean_length": ("stdev_length", None),
}

# Every column in words, as the axes and the legend's title name it unless
# --xlabel, --ylabel or --legend-title say otherwise; LEVEL_COLUMNS add
# "(level)".
COLUMN_WORDS = {
    "stdev_cutoff": "stdev cutoff",
    "N_runs": "runs accepted",
    "out_of_possible_N_runs": "runs",
    "percentage_of_runs": "runs accepted (%)",
    "starting_level": "starting level",
    "starting_step_size": "starting step size",
    "final_step_size": "final step size",
    "mean": "mean threshold estimate",
    "stderr": "standard error of the mean estimate",
    "stdev": "sd of the threshold estimates",
    "global_min": "smallest threshold estimate",
    "global_max": "largest threshold estimate",
    "rms_stdev": "rms of the sd within runs",
    "initial_changepoints": "initial changepoints",
    "final_changepoints": "final changepoints",
    "mean_start": "mean trial of the first main changepoint",
    "stdev_start": "sd of the trial of the first main changepoint",
    "mean_end": "mean run length (trials)",
    "stdev_end": "sd of the run length (trials)",
    "mean_length": "mean trials from the first main changepoint on",
    "stdev_length": "sd of the trials from the first main changepoint on",
    "min_array_end": "shortest run (trials)",
    "max_array_end": "longest run (trials)",
    "seed_at_start": "start seed",
    "seed_at_end": "end seed",
    "expt_opt": "experiment type (expt_opt)",
    "adaptive_opt": "rule (adaptive_opt)",
    "pfn_opt": "psychometric function (pfn_opt)",
    "expt_name": "experiment type",
    "adaptive_name": "rule",
    "pfn_name": "psychometric function",
    "pfn_coefficient_filename": "coefficient file",
    "coeff_set_idx": "coefficient set",
    "pfn_coefficient_count": "coefficients",
    "target_percent": "percent correct the rule tracks",
    "target_level": "target level",
    "bias": "bias: mean estimate \u2212 target level",
    "rmse": "rmse: \u221a(bias\u00b2 + sd\u00b2)",
    "mean_trials": "mean run length (trials)",
    "sweat": "sweat factor: sd\u00b2 \u00d7 trials",
    "rmse_sweat": "rmse\u00b2 \u00d7 trials",
    "percent_at_mean": "percent correct at the mean estimate",
    "exact_mean": "exact mean threshold estimate",
    "exact_sd": "exact sd of the threshold estimates",
    "exact_bias": "exact bias",
    "exact_rmse": "exact rmse",
    "exact_sweat": "exact sweat factor",
    "exact_rmse_sweat": "exact rmse\u00b2 \u00d7 trials",
    "p_overrun": "chance that an attempt overruns",
    "z_mean": "mean against the exact one (standard errors)",
    "z_sd": "sd against the exact one (standard errors)",
}

ERR_LABELS = {
    "sd": "\u00b1 sd across runs",
    "se": "\u00b1 standard error",
    "ci95": "\u00b1 95 % confidence interval",
}


def axis_label(column):
    """Column `column` in words, with its unit where it is a level."""
    words = COLUMN_WORDS.get(column, column)
    return "%s (level)" % words if column in LEVEL_COLUMNS else words
