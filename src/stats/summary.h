#pragma once
// Per-run summary of the main changepoints, stored in the reversal array's
// summary slots, and the per-run changepoint listing and run line.
//
// Slots (X | idx): 33 min level | idx of first main changepoint;
// 34 max level | idx of last main changepoint; 35 range | length (inclusive);
// 36 mean | first_main_reversal_idx; 37 stdev | count of main changepoints.

#include <cstdint>
#include <cstdio>

#include "staircase/records.h"

namespace vantrel {

/// Summarise slots first_main_reversal_idx..last_main_reversal_idx.
/// REQUIRES: 0 <= first <= last <= 31.
void crunch_reversal_arr(ChangepointRecord* reversal_arr, int first_main_reversal_idx,
                         int last_main_reversal_idx);

/// What the driver keeps of a run whose reversal array crunch_reversal_arr
/// summarised over slots first_main_reversal_idx..last_main_reversal_idx,
/// with the seed the run began from.
RunSummary summary_of_run(const ChangepointRecord* reversal_arr, int first_main_reversal_idx,
                          int last_main_reversal_idx, std::int32_t start_seed);

/// display_opt 1: the changepoint listing of slots 0..reversal_highest_index,
/// then the run line; display_opt 2: the run line only; otherwise nothing.
void display_reversal_arr(const ChangepointRecord* reversal_arr, int reversal_highest_index,
                          int max_num_reversals, int repeat_idx, int max_num_repeats,
                          int display_opt, std::FILE* out, long running_seed);

}  // namespace vantrel
