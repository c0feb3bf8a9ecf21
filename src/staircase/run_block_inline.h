#pragma once
// The body of run_block (see run_block.h) as a template over how the
// psychometric function is called, so that a caller who knows the function
// when compiling can have it called directly, and inlined where its body is
// visible (with link-time optimisation). The function is called once per
// trial; through a pointer that call, with the registers it makes the loop
// save and restore, costs about a tenth of a trial.
//
// Example: run_block_with(CallDirectly<pfn1>{}, ...) is run_block(pfn1, ...)
// with pfn1 called by name; run_block itself is run_block_with(pfn, ...).

#include <cstdint>
#include <cstdio>

#include "staircase/changepoint_inline.h"
#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/print_value.h"
#include "staircase/records.h"

namespace vantrel {

/// A psychometric function called by name.
template <PsychometricFn kPfn>
struct CallDirectly {
  double operator()(double X) const { return kPfn(X); }
};

namespace run_block_detail {

/// The function as a pointer, for the loops that are compiled only once.
inline PsychometricFn as_pointer(PsychometricFn pfn) { return pfn; }
template <PsychometricFn kPfn>
PsychometricFn as_pointer(CallDirectly<kPfn>) {
  return kPfn;
}

/// Steps 1 and 2 of a run: the experiment type (set_up_switch != 0) and the
/// rule, as init_expt_opt and init_adaptive_params give them.
void set_up_run(int expt_opt, int adaptive_opt, int setup_switch, NameBuf& expt_name,
                NameBuf& rule_long_name, NameBuf& adaptive_name, int& num_correct_needed,
                int& num_incorrect_needed, int& rule_sign);

void write_trace_header(std::FILE* out, int run_idx, int n_repeats, std::int32_t seed,
                        const NameBuf& expt_name, const NameBuf& adaptive_name);

/// Publish the markers of the run's last trial as change_char.
void publish_markers(const char markers[3]);

/// uniform_draw_percent() of a draw already taken.
inline double draw_as_percent(std::int32_t draw) {
  return static_cast<double>(draw) * 100.0 / 2147483647.0;
}

/// What the trial loop needs of a run, fixed for the run.
template <typename Fn>
struct TrialLoopSettings {
  Fn pfn;
  TrialRecord* run_arr;
  ChangepointRecord* reversal_arr;
  double starting_level;
  double starting_step_size;
  double final_step_size;
  int max_num_reversals;
  int n_initial_changepoints;
  int num_correct_needed;
  int num_incorrect_needed;
  int rule_sign;
  std::FILE* out;
};

/// What the trial loop hands back.
struct TrialLoopOutcome {
  int result;              ///< 0 halted, -1 trial limit
  char markers[3];         ///< change_char as the last trial left it
  std::int32_t next_draw;  ///< the draw after the last trial's: the hand-over seed
};

// The trials of one run (steps 6 and 7 of a run). Compiled apart with and
// without the trace and for the two ways of detecting changepoints, so that
// the loop of an untraced run holds nothing but its own work.
//
// kStreak: every rule of the table changes the level at each incorrect
// answer; for those the detection reduces to counting correct answers (see
// detect_changepoint_by_streak), without reading the run array back.
//
// The draws are taken one trial ahead, so that after a mispredicted
// comparison the next trial's draw and its division are already done. The
// draw taken after the last trial is the hand-over seed.
template <bool kTrace, bool kStreak, typename Fn>
TrialLoopOutcome run_trials(const TrialLoopSettings<Fn>& s, int direction) {
  double X = s.starting_level;
  double step_size = s.starting_step_size;
  int curr_trial = -1;
  int change_idx = -1;
  int last_change_trial = -1;
  int correct_ct = 0;
  int incorrect_ct = 0;
  int correct_streak = 0;
  int change_level_flag = 0;
  int changepoint_flag = 1;
  int change_dir = 0;
  char changepoint_marker = ' ';
  char change_level_marker = ' ';
  char direction_marker = ' ';
  int result = -1;

  std::int32_t next_draw = vantrel::random();
  for (;;) {
    ++curr_trial;
    if (curr_trial >= MAX_TRIALS_PER_RUN) {
      std::fprintf(s.out, "\n EARLY EXIT:  curr_trial = %d >= %d = MAX_TRIALS_PER_RUN\n",
                   curr_trial, MAX_TRIALS_PER_RUN);
      result = -1;
      break;
    }

    const double temp = draw_as_percent(next_draw);
    next_draw = vantrel::random();
    const double cutpoint = s.pfn(X);
    // A not-a-number cutpoint fails the comparison and counts as incorrect.
    TrialRecord& trial = s.run_arr[curr_trial];
    trial.X = X;
    trial.correct = cutpoint >= temp ? 1 : 0;

    if constexpr (kStreak) {
      changepoint_flag = 0;  // the counters it would reset are not used
      detect_changepoint_by_streak(s.reversal_arr, curr_trial, trial, correct_streak,
                                   s.num_correct_needed, s.rule_sign, change_idx,
                                   changepoint_flag, change_dir, direction, change_level_flag);
    } else {
      if (changepoint_flag == 1) {
        correct_ct = 0;
        incorrect_ct = 0;
        changepoint_flag = 0;
      }
      // check_changepoint, inlined.
      detect_changepoint(s.run_arr, s.reversal_arr, curr_trial, correct_ct, incorrect_ct,
                         s.num_correct_needed, s.num_incorrect_needed, s.rule_sign,
                         change_idx, changepoint_flag, change_dir, direction,
                         last_change_trial, change_level_flag);
    }

    // The direction marker is kept while the level stays put, so it shows
    // the latest change.
    changepoint_marker = changepoint_flag == 1 ? '*' : ' ';
    change_level_marker = change_level_flag == 1 ? '.' : ' ';
    if (change_dir != 0) direction_marker = change_dir == 1 ? '^' : 'v';
    if (change_level_flag == 1) last_change_trial = curr_trial;
    change_level_flag = 0;

    if constexpr (kTrace) {
      const char* cutpoint_vs_temp = cutpoint > temp   ? "  >"
                                     : temp > cutpoint ? "<  "
                                                       : " = ";
      std::fprintf(s.out,
                   "%3d   %3.0f    %d %c%c%c   %2d       %6.2f %s %5.2f     %2.0f         "
                   "%2d\n",
                   curr_trial, print_value(trial.X), trial.correct, changepoint_marker,
                   change_level_marker, direction_marker, change_idx, print_value(cutpoint),
                   cutpoint_vs_temp, print_value(temp), print_value(step_size), direction);
    }

    // After the trace line, so the switching trial still shows the old step.
    if (change_idx >= s.n_initial_changepoints - 1) step_size = s.final_step_size;
    if (change_dir == -1) X -= step_size;
    else if (change_dir == 1) X += step_size;

    if (change_idx >= s.max_num_reversals - 1) {
      result = 0;
      if constexpr (kTrace) std::fprintf(s.out, "halting_criterion = TRUE\n");
      break;
    }
  }
  return {result, {changepoint_marker, change_level_marker, direction_marker}, next_draw};
}

}  // namespace run_block_detail

/// run_block with the psychometric function called as pfn(X); same
/// arguments, result and effects.
template <typename Fn>
int run_block_with(Fn pfn, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                   double starting_level, double starting_step_size, double final_step_size,
                   int max_num_reversals, int n_initial_changepoints, int expt_opt,
                   int adaptive_opt, int setup_switch, int display_opt, std::FILE* out,
                   NameBuf& expt_name, NameBuf& rule_long_name, NameBuf& adaptive_name,
                   std::int32_t& running_seed, int run_idx, int n_repeats) {
  using namespace run_block_detail;
  // Zero unless the rule is known. Validation refuses unknown rules; with
  // zeros the level would never move and the run would end at the trial limit.
  int num_correct_needed = 0;
  int num_incorrect_needed = 0;
  int rule_sign = 0;
  set_up_run(expt_opt, adaptive_opt, setup_switch, expt_name, rule_long_name, adaptive_name,
             num_correct_needed, num_incorrect_needed, rule_sign);

  // The initial direction comes from the generator as the previous run left it.
  const double initial_draw = uniform_draw_percent();
  const int direction = pfn(starting_level) >= initial_draw ? rule_sign : -rule_sign;

  vantrel::srandom(running_seed);

  const bool trace_on = display_opt == 1;
  if (trace_on)
    write_trace_header(out, run_idx, n_repeats, running_seed, expt_name, adaptive_name);

  const char blank_markers[3] = {' ', ' ', ' '};
  publish_markers(blank_markers);

  // Only the untraced loop of the table's rules, the one that matters for
  // speed, calls the function as Fn; the others call it through a pointer.
  const bool streak_rule = num_incorrect_needed == 1 && num_correct_needed >= 1;
  TrialLoopOutcome outcome;
  if (!trace_on && streak_rule) {
    const TrialLoopSettings<Fn> settings = {
        pfn,           run_arr,          reversal_arr,       starting_level,
        starting_step_size, final_step_size, max_num_reversals, n_initial_changepoints,
        num_correct_needed, num_incorrect_needed, rule_sign, out};
    outcome = run_trials<false, true>(settings, direction);
  } else {
    const TrialLoopSettings<PsychometricFn> settings = {
        as_pointer(pfn),    run_arr,          reversal_arr,       starting_level,
        starting_step_size, final_step_size, max_num_reversals, n_initial_changepoints,
        num_correct_needed, num_incorrect_needed, rule_sign, out};
    outcome = !trace_on      ? run_trials<false, false>(settings, direction)
              : streak_rule ? run_trials<true, true>(settings, direction)
                            : run_trials<true, false>(settings, direction);
  }

  publish_markers(outcome.markers);
  running_seed = outcome.next_draw;
  return outcome.result;
}

}  // namespace vantrel
