/*
 * Holds what a run needs besides its trial loop: the rule set-up, the seeding with its trace
 * header, and the entry point that calls the psychometric function through a pointer. set_run_rule
 * has to fill in the rule before the first run. A run then goes through run_block_with, which
 * calls start_run ahead of the trials and leaves the next seed in running_seed.
 */
#include "staircase/run_block.h"

#include "staircase/rules.h"

namespace vantrel {

char change_char[3] = {' ', ' ', ' '};

namespace {

void write_trace_header(const RunSettings& s, int run_idx, std::int32_t seed) {
  std::fprintf(s.trace, "\nstarting run %d of %d\n", run_idx + 1, s.n_repeats);
  std::fprintf(s.trace, "start seed = %10ld,  RAND_MAX = %ld\n\n", static_cast<long>(seed),
               static_cast<long>(RANDOM_MAX));
  std::fprintf(s.trace, "%s  %s\n\n", s.expt_name, s.adaptive_name);
  std::fprintf(s.trace,
               "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
               "< > cutpoint_vs_temp\n\n");
  std::fprintf(s.trace, "trial   X correct change_idx cutpoint    temp   step_size  direction\n");
}

}  // namespace

bool set_run_rule(RunSettings& settings, int adaptive_opt, NameBuf& rule_long_name,
                  NameBuf& adaptive_name) {
  // Zeroed because init_adaptive_params leaves them alone for an unknown rule; the lookup for
  // option -3 makes them 3, 1 and -1.
  int num_correct_needed = 0, num_incorrect_needed = 0, rule_sign = 0;
  init_adaptive_params(adaptive_opt, num_correct_needed, num_incorrect_needed, rule_sign,
                       rule_long_name, adaptive_name);
  // Stores a pointer, not the text: the caller's buffer must outlive every traced run that uses
  // these settings.
  settings.adaptive_name = adaptive_name;
  const bool counts = is_known_adaptive_opt(adaptive_opt) &&
                      detects_by_streak(num_correct_needed, num_incorrect_needed);
  settings.num_correct_needed = counts ? num_correct_needed : 0;
  settings.rule_sign = counts ? rule_sign : 0;
  return counts;
}

namespace run_block_detail {

double start_run(const RunSettings& settings, std::int32_t running_seed, int run_idx,
                 DrawBuffer& draws) {
  // The initial draw continues the generator as the previous run left it.
  const double initial_draw = uniform_draw_percent();
  seed_draws(running_seed, draws);
  if (settings.trace) write_trace_header(settings, run_idx, running_seed);
  return initial_draw;
}

}  // namespace run_block_detail

int run_block(const RunSettings& settings, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
              std::int32_t& running_seed, int run_idx) {
  // Passing the pointer as a value makes Fn the pointer type, so one instantiation serves
  // whichever function the settings hold.
  return run_block_detail::run_block_with(settings.pfn, settings, run_arr, reversal_arr,
                                          running_seed, run_idx);
}

}  // namespace vantrel
