#pragma once
// One simulated staircase run.
//
// The initial direction is drawn from the generator in its current state,
// the generator is then reseeded with running_seed, every trial draws once,
// and on the way out running_seed is replaced by the next draw: the seed of
// the following run. A trial-by-trial trace goes to the trace stream, if any.
//
// The run is run_block_with below: its set-up and trace header are in
// run_block.cc, its trial loop is here, inline, so that a caller who knows
// the psychometric function when compiling (the function catalogue) can
// have it called by name and, with link-time optimisation, inlined into the
// loop. Through a pointer that call, with the registers it makes the loop
// save and restore, costs about a tenth of a trial.
//
// Example: with settings for 32 changepoints and pfn1, and rule 2U1D from
// set_run_rule(settings, 2, rule_long_name, adaptive_name), run_block(settings, run_arr, reversal_arr, seed, 0) and
// run_block_calling<pfn1>(settings, run_arr, reversal_arr, seed, 0) give
// the same run, byte for byte, and the same next seed.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "staircase/changepoint.h"
#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/print_value.h"
#include "staircase/records.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// Trace markers of the latest run's last trial: changepoint '*', change of
/// level '.', direction of the latest change '^' or 'v' (blanks where none).
/// A run starts from blanks and sets them when it returns.
extern char change_char[3];

/// What every run of an invocation shares; the driver fills it once, the
/// rule with set_run_rule.
struct RunSettings {
  PsychometricFn pfn = nullptr;    ///< percent correct at a level
  double starting_level = 0;       ///< level of the first trial
  double starting_step_size = 0;   ///< step until the step switch
  double final_step_size = 0;      ///< step from the step switch on
  int max_num_reversals = 0;       ///< the run halts at this many changepoints
  int n_initial_changepoints = 0;  ///< the step switches at this many
  /// The adaptive rule: num_correct_needed correct answers in a row move the
  /// level by rule_sign steps, one incorrect answer by -rule_sign.
  int num_correct_needed = 0;
  int rule_sign = 0;
  std::FILE* trace = nullptr;      ///< the trial-by-trial trace; nullptr: none
  std::FILE* out = nullptr;        ///< the early-exit line
  const char* expt_name = "";      ///< for the trace header
  const char* adaptive_name = "";  ///< for the trace header
  int n_repeats = 0;               ///< runs of the invocation, for the trace
};

/// Look rule adaptive_opt up (init_adaptive_params) for the runs of one
/// invocation: its numbers into settings, its names into rule_long_name and
/// adaptive_name, which settings.adaptive_name then points at. Returns
/// false, with the numbers 0, for a rule outside the table or one that needs
/// more than one incorrect answer to move the level, which the run's
/// counting detection cannot follow (check_changepoint_by_streak).
[[nodiscard]] bool set_run_rule(RunSettings& settings, int adaptive_opt,
                                NameBuf& rule_long_name, NameBuf& adaptive_name);

/// Simulate run run_idx (from 0) into run_arr and reversal_arr. Returns 0
/// when it halted after max_num_reversals changepoints, -1 when it needed
/// more than MAX_TRIALS_PER_RUN trials (the early-exit line then goes to
/// out, traced or not). In both cases running_seed, the seed of
/// this run on entry, holds the next run's seed. The run writes the records
/// of its trials and its changepoint slots, nothing else: arrays reused
/// from run to run need no clearing.
/// REQUIRES: run_arr has MAX_TRIALS_PER_RUN records, reversal_arr 40;
/// 1 <= max_num_reversals <= 32; the rule set by set_run_rule.
[[nodiscard]] int run_block(const RunSettings& settings, TrialRecord* run_arr,
                            ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                            int run_idx);

/// A run_block: run_block itself or one of run_block_calling.
using RunBlockFn = int (*)(const RunSettings& settings, TrialRecord* run_arr,
                           ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                           int run_idx);

/// run_block with kPfn called by name wherever run_block calls settings.pfn.
/// REQUIRES: what run_block requires, and settings.pfn is kPfn.
template <PsychometricFn kPfn>
int run_block_calling(const RunSettings& settings, TrialRecord* run_arr,
                      ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                      int run_idx);

// ---------------------------------------------------------------------------
// The run itself.

namespace run_block_detail {

/// Everything of a run before its first trial but the function's call: the
/// initial draw, taken from the generator as the previous run left it and
/// returned, then the reseeding with running_seed and the trace header.
double start_run(const RunSettings& settings, std::int32_t running_seed, int run_idx);

/// The trials of one run, then the hand-over of the seed. Compiled apart
/// with and without the trace, so that the loop of an untraced run holds
/// nothing but its own work. The changepoints are detected by counting the
/// correct answers in a row (check_changepoint_by_streak), so the run array
/// is only written. The draws are taken and turned into percent one trial
/// ahead, so that the comparison waits only for the function and, after a
/// mispredicted one, the next trial's draw is already done; the draw taken
/// after the last trial is the hand-over seed. They come from a DrawBuffer,
/// the generator's sequence laid out in a line for the run.
///
/// run_trials_drawing is that loop over any source of draws: a type whose
/// draw(draws) gives the next value, 0 to RANDOM_MAX. It leaves the last
/// trial's markers in markers_out and the draw taken after the last trial
/// in last_draw, and touches nothing process-wide (the early-exit line
/// aside), so that runs on draws of their own can go side by side on
/// threads.
template <bool kTrace, typename Fn, typename Draws>
int run_trials_drawing(Fn pfn, const RunSettings& settings, int direction, Draws& draws,
                       TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                       char* markers_out, std::int32_t& last_draw) {
  // A copy, so that the stores into the run's arrays, which might alias the
  // original as far as the compiler knows, do not reload it every trial.
  const RunSettings s = settings;

  double X = s.starting_level;
  double step_size = s.starting_step_size;
  int curr_trial = -1;
  int change_idx = -1;
  int correct_streak = 0;
  int change_level_flag = 0;
  int changepoint_flag = 0;
  int change_dir = 0;
  char markers[3] = {' ', ' ', ' '};
  int result = -1;

  // One draw ahead, then one per trial.
  std::int32_t next_draw = draw(draws);
  double next_temp = percent_of_draw(next_draw);
  for (;;) {
    ++curr_trial;
    if (curr_trial >= MAX_TRIALS_PER_RUN) {
      std::fprintf(s.out, "\n EARLY EXIT:  curr_trial = %d >= %d = MAX_TRIALS_PER_RUN\n",
                   curr_trial, MAX_TRIALS_PER_RUN);
      result = -1;
      break;
    }

    const double temp = next_temp;
    next_draw = draw(draws);
    next_temp = percent_of_draw(next_draw);
    const double cutpoint = pfn(X);
    // A not-a-number cutpoint fails the comparison and counts as incorrect.
    TrialRecord& trial = run_arr[curr_trial];
    trial.X = X;
    trial.correct = cutpoint >= temp ? 1 : 0;

    changepoint_flag = 0;
    check_changepoint_by_streak(reversal_arr, curr_trial, trial, correct_streak,
                                s.num_correct_needed, s.rule_sign, change_idx, changepoint_flag,
                                change_dir, direction, change_level_flag);

    // The direction marker is kept while the level stays put, so it shows
    // the latest change.
    markers[0] = changepoint_flag == 1 ? '*' : ' ';
    markers[1] = change_level_flag == 1 ? '.' : ' ';
    if (change_dir != 0) markers[2] = change_dir == 1 ? '^' : 'v';
    change_level_flag = 0;

    if constexpr (kTrace) {
      const char* cutpoint_vs_temp = cutpoint > temp   ? "  >"
                                     : temp > cutpoint ? "<  "
                                                       : " = ";
      std::fprintf(s.trace,
                   "%3d   %3.0f    %d %c%c%c   %2d       %6.2f %s %5.2f     %2.0f         "
                   "%2d\n",
                   curr_trial, print_value(trial.X), trial.correct, markers[0], markers[1],
                   markers[2], change_idx, print_value(cutpoint), cutpoint_vs_temp,
                   print_value(temp), print_value(step_size), direction);
    }

    // After the trace line, so the switching trial still shows the old step.
    if (change_idx >= s.n_initial_changepoints - 1) step_size = s.final_step_size;
    if (change_dir == -1) X -= step_size;
    else if (change_dir == 1) X += step_size;

    if (change_idx >= s.max_num_reversals - 1) {
      result = 0;
      if constexpr (kTrace) std::fprintf(s.trace, "halting_criterion = TRUE\n");
      break;
    }
  }
  std::memcpy(markers_out, markers, sizeof markers);
  last_draw = next_draw;
  return result;
}

/// The trials of one run on the process-wide generator's sequence, laid out
/// in a DrawBuffer; the draw after the last trial becomes running_seed.
template <bool kTrace, typename Fn>
int run_trials(Fn pfn, const RunSettings& settings, int direction, TrialRecord* run_arr,
               ChangepointRecord* reversal_arr, std::int32_t& running_seed) {
  static_assert(DrawBuffer::MAX_DRAWS >= MAX_TRIALS_PER_RUN + 1);
  DrawBuffer draws;
  take_draws(draws);
  const int result = run_trials_drawing<kTrace>(pfn, settings, direction, draws, run_arr,
                                                reversal_arr, change_char, running_seed);
  return_draws(draws);
  return result;
}

/// The initial direction: the function at the starting level against the
/// run's initial draw, in percent.
template <typename Fn>
int initial_direction(Fn pfn, const RunSettings& s, double initial_draw) {
  return pfn(s.starting_level) >= initial_draw ? s.rule_sign : -s.rule_sign;
}

/// run_block with the psychometric function called as pfn(X).
template <typename Fn>
int run_block_with(Fn pfn, const RunSettings& s, TrialRecord* run_arr,
                   ChangepointRecord* reversal_arr, std::int32_t& running_seed, int run_idx) {
  const double initial_draw = start_run(s, running_seed, run_idx);
  // The initial draw was taken before the reseeding.
  const int direction = initial_direction(pfn, s, initial_draw);
  if (s.trace)
    return run_trials<true>(pfn, s, direction, run_arr, reversal_arr, running_seed);
  return run_trials<false>(pfn, s, direction, run_arr, reversal_arr, running_seed);
}

}  // namespace run_block_detail

template <PsychometricFn kPfn>
int run_block_calling(const RunSettings& settings, TrialRecord* run_arr,
                      ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                      int run_idx) {
  return run_block_detail::run_block_with([](double X) { return kPfn(X); }, settings, run_arr,
                                          reversal_arr, running_seed, run_idx);
}

}  // namespace vantrel
