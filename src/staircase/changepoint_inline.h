#pragma once
// The body of check_changepoint (see changepoint.h), defined inline so that
// the trial loop of run_block can keep the run's state in registers instead
// of passing it through memory once per trial. Everything else calls
// check_changepoint, which is this function.

#include "staircase/records.h"

namespace vantrel {

inline void detect_changepoint(const TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                               int curr_trial, int& correct_ct, int& incorrect_ct,
                               int num_correct_needed, int num_incorrect_needed,
                               int rule_sign, int& change_idx, int& changepoint_flag,
                               int& change_dir, int& direction, int& last_change_trial,
                               int& change_level_flag) {
  change_dir = 0;
  const TrialRecord& trial = run_arr[curr_trial];

  // Any answer other than 1 counts on the incorrect side.
  const bool correct_side = trial.correct == 1;
  const int n_needed = correct_side ? num_correct_needed : num_incorrect_needed;
  int& counter = correct_side ? correct_ct : incorrect_ct;
  const int matching_answer = correct_side ? 1 : 0;
  const int new_direction = correct_side ? rule_sign : -rule_sign;

  // The window must lie wholly after the latest change of level.
  if (curr_trial < last_change_trial + n_needed) return;

  for (int back = 0; back < n_needed; ++back)
    if (run_arr[curr_trial - back].correct == matching_answer) ++counter;
  if (counter != n_needed) return;

  counter = 0;
  change_dir = new_direction;
  last_change_trial = curr_trial;
  change_level_flag = 1;
  if (direction == new_direction) return;

  ++change_idx;
  changepoint_flag = 1;
  ChangepointRecord& slot = reversal_arr[change_idx];
  slot.X = trial.X;
  slot.idx = curr_trial;
  slot.direction = direction;  // the direction of travel that ends here
  direction = new_direction;
}

}  // namespace vantrel
