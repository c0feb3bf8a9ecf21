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

/// detect_changepoint for a rule whose incorrect side needs one answer
/// (num_incorrect_needed 1, num_correct_needed n >= 1, as every rule of the
/// table), with the run's counters started at 0. For such a rule every
/// incorrect answer changes the level, so all answers since the latest
/// change are correct, each counter is 0 whenever it is tested, and the
/// window test passes exactly at the n-th correct answer in a row since the
/// latest change. correct_streak counts those answers; the trial is not
/// read back from the run array.
inline void detect_changepoint_by_streak(ChangepointRecord* reversal_arr, int curr_trial,
                                         const TrialRecord& trial, int& correct_streak,
                                         int num_correct_needed, int rule_sign,
                                         int& change_idx, int& changepoint_flag,
                                         int& change_dir, int& direction,
                                         int& change_level_flag) {
  change_dir = 0;
  if (trial.correct != 1) {
    change_dir = -rule_sign;
  } else if (++correct_streak == num_correct_needed) {
    change_dir = rule_sign;
  } else {
    return;
  }
  correct_streak = 0;
  change_level_flag = 1;
  if (direction == change_dir) return;

  ++change_idx;
  changepoint_flag = 1;
  ChangepointRecord& slot = reversal_arr[change_idx];
  slot.X = trial.X;
  slot.idx = curr_trial;
  slot.direction = direction;
  direction = change_dir;
}

}  // namespace vantrel
