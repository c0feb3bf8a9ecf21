#pragma once
// Changepoint detection: after each trial, decide whether the adaptive rule
// changes the level and whether that change reverses the direction of travel.
// A reversal is appended to the reversal array at slot change_idx + 1.
//
// Example (rule 2U1D, initial direction -1): answers 1 1 at trials 0 and 1
// raise the level at trial 1 and record changepoint 0 = (X, 1, -1).

#include "staircase/records.h"

namespace vantrel {

/// Examine trial curr_trial of run_arr (and the trials after the latest
/// change of level). Sets change_dir to +1/-1 for a change of level, 0 for
/// none; on a change sets last_change_trial and change_level_flag; on a
/// reversal also bumps change_idx, writes that slot and sets changepoint_flag.
/// REQUIRES: trials 0..curr_trial are stored; change_idx + 1 < 32.
void check_changepoint(const TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                       int curr_trial, int& correct_ct, int& incorrect_ct,
                       int num_correct_needed, int num_incorrect_needed, int rule_sign,
                       int& change_idx, int& changepoint_flag, int& change_dir,
                       int& direction, int& last_change_trial, int& change_level_flag);

}  // namespace vantrel
