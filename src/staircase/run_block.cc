#include "staircase/run_block.h"

#include "staircase/changepoint_inline.h"
#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/rules.h"

namespace vantrel {

char change_char[3] = {' ', ' ', ' '};

namespace {

void write_trace_header(std::FILE* out, int run_idx, int n_repeats, std::int32_t seed,
                        const NameBuf& expt_name, const NameBuf& adaptive_name) {
  std::fprintf(out, "\nstarting run %d of %d\n", run_idx + 1, n_repeats);
  std::fprintf(out, "start seed = %10ld,  RAND_MAX = %ld\n\n", static_cast<long>(seed),
               static_cast<long>(RANDOM_MAX));
  std::fprintf(out, "%s  %s\n\n", expt_name, adaptive_name);
  std::fprintf(out,
               "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
               "< > cutpoint_vs_temp\n\n");
  std::fprintf(out, "trial   X correct change_idx cutpoint    temp   step_size  direction\n");
}

}  // namespace

int run_block(PsychometricFn pfn, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
              double starting_level, double starting_step_size, double final_step_size,
              int max_num_reversals, int n_initial_changepoints, int expt_opt,
              int adaptive_opt, int setup_switch, int display_opt, std::FILE* out,
              NameBuf& expt_name, NameBuf& rule_long_name, NameBuf& adaptive_name,
              std::int32_t& running_seed, int run_idx, int n_repeats) {
  double X = starting_level;
  double step_size = starting_step_size;
  int curr_trial = -1;
  int change_idx = -1;
  int last_change_trial = -1;
  int correct_ct = 0;
  int incorrect_ct = 0;
  int change_level_flag = 0;
  int changepoint_flag = 1;
  int change_dir = 0;
  // Zero unless the rule is known. Validation refuses unknown rules; with
  // zeros the level would never move and the run would end at the trial limit.
  int num_correct_needed = 0;
  int num_incorrect_needed = 0;
  int rule_sign = 0;
  int result = -1;

  if (setup_switch != 0)
    init_expt_opt(expt_opt, perfect_performance, chance_performance, expt_name);
  // The rule's numbers belong to this run, so they are looked up whatever the
  // set-up switch says.
  init_adaptive_params(adaptive_opt, num_correct_needed, num_incorrect_needed, rule_sign,
                       rule_long_name, adaptive_name);

  // The initial direction comes from the generator as the previous run left it.
  const double initial_draw = uniform_draw_percent();
  int direction = pfn(starting_level) >= initial_draw ? rule_sign : -rule_sign;

  vantrel::srandom(running_seed);

  const bool trace_on = display_opt == 1;
  if (trace_on)
    write_trace_header(out, run_idx, n_repeats, running_seed, expt_name, adaptive_name);

  // The markers live in locals during the run and are published at its end.
  change_char[0] = change_char[1] = change_char[2] = ' ';
  char changepoint_marker = ' ';
  char change_level_marker = ' ';
  char direction_marker = ' ';

  for (;;) {
    ++curr_trial;
    if (curr_trial >= MAX_TRIALS_PER_RUN) {
      std::fprintf(out, "\n EARLY EXIT:  curr_trial = %d >= %d = MAX_TRIALS_PER_RUN\n",
                   curr_trial, MAX_TRIALS_PER_RUN);
      result = -1;
      break;
    }

    const double cutpoint = pfn(X);
    const double temp = uniform_draw_percent();
    // A not-a-number cutpoint fails the comparison and counts as incorrect.
    TrialRecord& trial = run_arr[curr_trial];
    trial.X = X;
    trial.correct = cutpoint >= temp ? 1 : 0;

    if (changepoint_flag == 1) {
      correct_ct = 0;
      incorrect_ct = 0;
      changepoint_flag = 0;
    }
    // check_changepoint, inlined.
    detect_changepoint(run_arr, reversal_arr, curr_trial, correct_ct, incorrect_ct,
                       num_correct_needed, num_incorrect_needed, rule_sign, change_idx,
                       changepoint_flag, change_dir, direction, last_change_trial,
                       change_level_flag);

    // The direction marker is kept while the level stays put, so it shows
    // the latest change.
    changepoint_marker = ' ';
    change_level_marker = ' ';
    if (change_dir != 0) direction_marker = change_dir == 1 ? '^' : 'v';
    if (change_level_flag == 1) {
      change_level_flag = 0;
      last_change_trial = curr_trial;
      change_level_marker = '.';
    }
    if (changepoint_flag == 1) changepoint_marker = '*';

    if (trace_on) {
      const char* cutpoint_vs_temp = cutpoint > temp   ? "  >"
                                     : temp > cutpoint ? "<  "
                                                       : " = ";
      std::fprintf(out,
                   "%3d   %3.0f    %d %c%c%c   %2d       %6.2f %s %5.2f     %2.0f         "
                   "%2d\n",
                   curr_trial, trial.X, trial.correct, changepoint_marker,
                   change_level_marker, direction_marker, change_idx, cutpoint,
                   cutpoint_vs_temp, temp, step_size, direction);
    }

    // After the trace line, so the switching trial still shows the old step.
    if (change_idx >= n_initial_changepoints - 1) step_size = final_step_size;
    if (change_dir == -1) X -= step_size;
    else if (change_dir == 1) X += step_size;

    if (change_idx >= max_num_reversals - 1) {
      result = 0;
      if (trace_on) std::fprintf(out, "halting_criterion = TRUE\n");
      break;
    }
  }

  change_char[0] = changepoint_marker;
  change_char[1] = change_level_marker;
  change_char[2] = direction_marker;

  running_seed = vantrel::random();
  return result;
}

}  // namespace vantrel
