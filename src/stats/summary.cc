/*
 * Reduces a run's main changepoints to a few statistics and turns the reversal array into text.
 * crunch_reversal_arr has to run first, because it leaves its results in the summary slots of the
 * same array that summary_of_run and format_run_line read back. The listing prints those slots as
 * ordinary rows, so it shows the results only when it is made after the crunch.
 */
#include "stats/summary.h"

#include <cassert>

#include "staircase/print_value.h"
#include "stats/append_format.h"
#include "stats/one_pass.h"

namespace vantrel {

void crunch_reversal_arr(ChangepointRecord* reversal_arr, int first_main_reversal_idx,
                         int last_main_reversal_idx) {
  // These checks vanish when NDEBUG is defined, so callers must keep to the range themselves. The
  // second one guarantees at least one level, and the third keeps the separator and the summary
  // slots out of the sums.
  assert(0 <= first_main_reversal_idx);
  assert(first_main_reversal_idx <= last_main_reversal_idx);
  assert(last_main_reversal_idx < SEPARATOR_SLOT);

  // The start values lie far outside the levels, so the first level replaces both: for -3, -1, -2
  // the maximum goes from -1e20 to -3 and then to -1.
  double min_level = 1e20;
  double max_level = -1e20;
  double level_sum = 0;
  double level_sum_sq = 0;
  int n_main_levels = 0;
  for (int slot = first_main_reversal_idx; slot <= last_main_reversal_idx; ++slot) {
    const double level = reversal_arr[slot].X;
    ++n_main_levels;
    level_sum += level;
    level_sum_sq += level * level;
    if (min_level > level) min_level = level;
    if (level > max_level) max_level = level;
  }
  // A single changepoint gives a stdev of 0/0, and the collation leaves
  // such a run out because NaN never passes a cutoff.
  double mean = 0, stdev = 0;
  mean_and_stdev(level_sum, level_sum_sq, n_main_levels, mean, stdev);

  reversal_arr[SUMMARY_MIN_SLOT].X = min_level;
  reversal_arr[SUMMARY_MAX_SLOT].X = max_level;
  reversal_arr[SUMMARY_RANGE_SLOT].X = max_level - min_level;
  reversal_arr[SUMMARY_MEAN_SLOT].X = mean;
  reversal_arr[SUMMARY_STDEV_SLOT].X = stdev;

  const std::int32_t first_trial = reversal_arr[first_main_reversal_idx].idx;
  const std::int32_t last_trial = reversal_arr[last_main_reversal_idx].idx;
  reversal_arr[SUMMARY_MIN_SLOT].idx = first_trial;
  reversal_arr[SUMMARY_MAX_SLOT].idx = last_trial;
  // Both end trials count: trials 62 to 95 give 95 - 62 + 1 = 34.
  reversal_arr[SUMMARY_RANGE_SLOT].idx = last_trial - first_trial + 1;
  reversal_arr[SUMMARY_MEAN_SLOT].idx = first_main_reversal_idx;
  reversal_arr[SUMMARY_STDEV_SLOT].idx = n_main_levels;
}

RunSummary summary_of_run(const ChangepointRecord* reversal_arr, int first_main_reversal_idx,
                          int last_main_reversal_idx, std::int32_t start_seed) {
  // The indices must be the ones given to crunch_reversal_arr, or the trials would belong to
  // another range than the mean and stdev. The initial direction comes from slot 0, not from the
  // first main changepoint.
  return {.mean = reversal_arr[SUMMARY_MEAN_SLOT].X,
          .stdev = reversal_arr[SUMMARY_STDEV_SLOT].X,
          .first_main_trial = reversal_arr[first_main_reversal_idx].idx,
          .last_main_trial = reversal_arr[last_main_reversal_idx].idx,
          .start_seed = start_seed,
          .initial_direction = reversal_arr[0].direction};
}

void format_changepoint_listing(const ChangepointRecord* reversal_arr, int reversal_highest_index,
                                std::string& text) {
  // Every slot is listed alike, so the listing does not depend on how many
  // changepoints the run used.
  text += "\nchangepoints:\n";
  text += "  i   idx       X   direction\n";
  for (int slot = 0; slot <= reversal_highest_index; ++slot) {
    const ChangepointRecord& rec = reversal_arr[slot];
    // The widths are minimums, so a long value is printed whole and pushes the rest of its row to
    // the right.
    append_format(text, "%3d   %3d    %5.2f    %2d\n", slot, static_cast<int>(rec.idx),
                  print_value(rec.X), static_cast<int>(rec.direction));
  }
}

void format_run_line(const ChangepointRecord* reversal_arr, int repeat_idx, int max_num_repeats,
                     long running_seed, std::string& text) {
  append_format(text,
                "run %2d of %2d,  mean = %5.2f,  stdev = %4.2f,   min = %5.2f,  max = %5.2f,  "
                "end_seed = %10ld\n",
                repeat_idx + 1, max_num_repeats, print_value(reversal_arr[SUMMARY_MEAN_SLOT].X),
                print_value(reversal_arr[SUMMARY_STDEV_SLOT].X),
                print_value(reversal_arr[SUMMARY_MIN_SLOT].X),
                print_value(reversal_arr[SUMMARY_MAX_SLOT].X), running_seed);
}

}  // namespace vantrel
