#pragma once
// Compiled limits of a simulation. The parameters they bound (lower case,
// see cli/params.h) are checked against them before any run starts.

namespace vantrel {

/// Trials a run may take; a run needing a 385th trial is abandoned.
inline constexpr int MAX_TRIALS_PER_RUN = 384;
/// Runs (repeats) per invocation.
inline constexpr int MAX_NUM_REPEATS = 30000;
/// Condition rows of the pointer grids.
inline constexpr int MAX_NUM_CONDS = 1;
/// Main changepoints per run, whose levels give the run's estimate.
inline constexpr int NUM_REVERSALS_USED = 12;
/// Changepoints per run, initial and main together.
inline constexpr int MAX_NUM_REVERSALS = 32;
/// Slot of the last main changepoint when a run uses all 32.
inline constexpr int LAST_MAIN_REVERSAL_IDX = 31;
/// Highest slot of a reversal array.
inline constexpr int REVERSAL_HIGHEST_IDX = 39;

/// Slots of a reversal array (0 to REVERSAL_HIGHEST_IDX).
inline constexpr int REVERSAL_ARRAY_LEN = REVERSAL_HIGHEST_IDX + 1;
/// The separator slot between the changepoints and the summary slots.
inline constexpr int SEPARATOR_SLOT = 32;
/// Level stored in the separator slot at allocation.
inline constexpr double SEPARATOR_LEVEL = -9999999999.99;
/// Summary slots written after a run (see stats/summary.h).
inline constexpr int SUMMARY_MIN_SLOT = 33;
inline constexpr int SUMMARY_MAX_SLOT = 34;
inline constexpr int SUMMARY_RANGE_SLOT = 35;
inline constexpr int SUMMARY_MEAN_SLOT = 36;
inline constexpr int SUMMARY_STDEV_SLOT = 37;

/// Capacity of every name buffer (experiment, rule, function names),
/// terminator included. The longest name written is 31 characters.
inline constexpr int NAME_BUF_LEN = 48;

}  // namespace vantrel
