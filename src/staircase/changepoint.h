#pragma once
// Changepoint detection: after each trial, decide whether the adaptive rule
// changes the level and whether that change reverses the direction of travel.
// A reversal is appended to the reversal array at slot change_idx + 1.
//
// Defined here, inline, because the staircase run calls it once per trial:
// inlined, the run's state stays in registers instead of going through
// memory on every call.
//
// Example (rule 2U1D, initial direction -1): answers 1 1 at trials 0 and 1
// raise the level at trial 1 and record changepoint 0 = (X, 1, -1).

#include "staircase/records.h"

namespace vantrel {

/// A change of level at trial curr_trial against the direction of travel:
/// append the changepoint (the trial's level and index, and the direction
/// of travel that ends here) and turn to new_direction.
inline void record_changepoint(ChangepointRecord* reversal_arr, int curr_trial,
                               const TrialRecord& trial, int& change_idx, int& changepoint_flag,
                               int& direction, int new_direction) {
  ++change_idx;
  changepoint_flag = 1;
  ChangepointRecord& slot = reversal_arr[change_idx];
  slot.X = trial.X;
  slot.idx = curr_trial;
  slot.direction = direction;
  direction = new_direction;
}

/// Examine trial curr_trial of run_arr (and the trials after the latest
/// change of level). Sets change_dir to +1/-1 for a change of level, 0 for
/// none; on a change sets last_change_trial and change_level_flag; on a
/// reversal also bumps change_idx, writes that slot and sets changepoint_flag.
/// REQUIRES: trials 0..curr_trial are stored; change_idx + 1 < 32.
inline void check_changepoint(const TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                              int curr_trial, int& correct_ct, int& incorrect_ct,
                              int num_correct_needed, int num_incorrect_needed, int rule_sign,
                              int& change_idx, int& changepoint_flag, int& change_dir,
                              int& direction, int& last_change_trial, int& change_level_flag) {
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
  if (direction != new_direction)
    record_changepoint(reversal_arr, curr_trial, trial, change_idx, changepoint_flag, direction,
                       new_direction);
}

/// True when check_changepoint_by_streak may stand in for check_changepoint:
/// the incorrect side needs one answer and the correct side at least one,
/// as for every rule of the table.
inline bool detects_by_streak(int num_correct_needed, int num_incorrect_needed) {
  return num_incorrect_needed == 1 && num_correct_needed >= 1;
}

/// check_changepoint for a rule that detects_by_streak, with the run's
/// counters started at 0, counting instead of reading the run array back.
/// For such a rule every incorrect answer changes the level, so all answers
/// since the latest change are correct, each counter is 0 whenever it is
/// tested, and the window test passes exactly at the n-th correct answer in
/// a row since the latest change. correct_streak counts those answers.
/// Same changes of level, changepoints and direction as check_changepoint;
/// changepoint_flag and change_level_flag are only ever set, the caller
/// clears them before each trial. The run uses it because it saves about a
/// tenth of a trial.
inline void check_changepoint_by_streak(ChangepointRecord* reversal_arr, int curr_trial,
                                        const TrialRecord& trial, int& correct_streak,
                                        int num_correct_needed, int rule_sign, int& change_idx,
                                        int& changepoint_flag, int& change_dir, int& direction,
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
  if (direction != change_dir)
    record_changepoint(reversal_arr, curr_trial, trial, change_idx, changepoint_flag, direction,
                       change_dir);
}

}  // namespace vantrel
