#pragma once
// One simulated staircase run.
//
// The initial direction is drawn from the generator in its current state,
// the generator is then reseeded with running_seed, every trial draws once,
// and on the way out running_seed is replaced by the next draw: the seed of
// the following run. With display_opt 1 a trial-by-trial trace goes to out.

#include <cstdint>
#include <cstdio>

#include "staircase/records.h"

namespace vantrel {

/// Trace markers of the latest trial: changepoint '*', change of level '.',
/// direction of the latest change '^' or 'v'. Blanks at the start of a run.
extern char change_char[3];

/// Simulate one run. Returns 0 when it halted after max_num_reversals
/// changepoints, -1 when it needed more than MAX_TRIALS_PER_RUN trials (the
/// early-exit line then goes to out whatever display_opt is). In both cases
/// running_seed holds the next run's seed.
/// setup_switch != 0 (what the driver passes) first applies the experiment
/// type: expt_name, perfect_performance and chance_performance. With 0 those
/// are left as they are. The adaptive rule is looked up in either case, since
/// its numbers belong to the run (and both rule names are refilled).
/// REQUIRES: run_arr has MAX_TRIALS_PER_RUN records, reversal_arr 40;
/// 1 <= max_num_reversals <= 32; adaptive_opt a known rule (an unknown one
/// runs with zero rule numbers: the level never moves and the run overruns).
[[nodiscard]] int run_block(PsychometricFn pfn, TrialRecord* run_arr,
                            ChangepointRecord* reversal_arr, double starting_level,
                            double starting_step_size, double final_step_size,
                            int max_num_reversals, int n_initial_changepoints,
                            int expt_opt, int adaptive_opt, int setup_switch,
                            int display_opt, std::FILE* out, NameBuf& expt_name,
                            NameBuf& rule_long_name, NameBuf& adaptive_name,
                            std::int32_t& running_seed, int run_idx, int n_repeats);

}  // namespace vantrel
