"""vantrel-exact's arguments for a setting, and the figures it prints."""

from .programs import ExactError

# What vantrel-exact --tsv prints, in its order.
EXACT_FIGURES = (
    "mean",
    "sd",
    "stderr",
    "rms_stdev",
    "first_index_mean",
    "first_index_sd",
    "length_mean",
    "length_sd",
    "end_index_mean",
    "end_index_sd",
    "p_overrun",
    "p_give_up",
)


def parse_exact_output(text):
    """The figures of vantrel-exact --tsv output as a dict of floats."""
    lines = text.splitlines()
    if len(lines) != 2 or tuple(lines[0].split("\t")) != EXACT_FIGURES:
        raise ExactError("vantrel-exact printed %r, not its two lines" % text[:200])
    return {name: float(value) for name, value in zip(EXACT_FIGURES, lines[1].split("\t"))}


def exact_arguments(
    n_initial,
    n_final,
    n_repeats,
    starting_level,
    starting_step,
    final_step,
    expt_opt,
    adaptive_opt,
    pfn_opt,
    coeff_set_idx,
    filename,
):
    """vantrel's 15 long-form arguments for a setting, as vantrel-exact
    takes them (the cutoff, flags, display and seed do not matter)."""
    return [
        str(n_initial),
        str(n_final),
        str(n_repeats),
        repr(starting_level),
        repr(starting_step),
        repr(final_step),
        str(expt_opt),
        str(adaptive_opt),
        str(pfn_opt),
        "6",
        "0",
        "0",
        "1",
        str(coeff_set_idx),
        filename,
    ]
