/*
 * Hands one trial's examination to the inline detect_changepoint, whose results land directly in
 * the caller's variables through the reference parameters.
 */
#include "staircase/changepoint.h"

#include "staircase/changepoint_inline.h"

namespace vantrel {

void check_changepoint(const TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                       int curr_trial, int& correct_ct, int& incorrect_ct,
                       int num_correct_needed, int num_incorrect_needed, int rule_sign,
                       int& change_idx, int& changepoint_flag, int& change_dir,
                       int& direction, int& last_change_trial, int& change_level_flag) {
  // Counting adds to what a counter already holds: with 2 needed and correct_ct at 1, two correct
  // answers give 3, so no change.
  detect_changepoint(run_arr, reversal_arr, curr_trial, correct_ct, incorrect_ct,
                     num_correct_needed, num_incorrect_needed, rule_sign, change_idx,
                     changepoint_flag, change_dir, direction, last_change_trial,
                     change_level_flag);
}

}  // namespace vantrel
