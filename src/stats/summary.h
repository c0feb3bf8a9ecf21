#pragma once
// Per-run summary of the main changepoints, stored in the reversal array's
// summary slots, and the per-run changepoint listing and run line (as text,
// for the caller to write).
//
// Slots (X | idx): 33 min level | idx of first main changepoint;
// 34 max level | idx of last main changepoint; 35 range | length (inclusive);
// 36 mean | first_main_reversal_idx; 37 stdev | count of main changepoints.

#include <cstdint>
#include <string>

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

/// Append to text the changepoint listing of slots 0..reversal_highest_index:
/// a blank line, "changepoints:", the column heads and a row per slot.
void format_changepoint_listing(const ChangepointRecord* reversal_arr, int reversal_highest_index,
                                std::string& text);

/// Append to text the run line of run repeat_idx (from 0) of
/// max_num_repeats, with running_seed, the seed the next run starts from.
void format_run_line(const ChangepointRecord* reversal_arr, int repeat_idx, int max_num_repeats,
                     long running_seed, std::string& text);

}  // namespace vantrel
