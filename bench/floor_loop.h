#pragma once
// The floor: the least work the default invocation can do on a machine. For
// each run one reseed of the generator, one initial draw and one evaluation
// of the linear function; per trial one draw, one evaluation, one comparison
// and the counting of the two-up-one-down rule, with the levels of the
// twelve main changepoints summed. Nothing is stored per trial.
//
// It is written as the plain loop, with the linear function written out and
// the straightforward reseed below: a chain of 30 Schrage steps and 310
// discarded draws. It keeps that reseed rather than the program's closed
// form (staircase/generator.cc), so that the floor stays the same yardstick
// as the program gets faster; the fast floor (fast_floor_loop.h) is the
// other one. It does not take its draws a trial ahead as run_block does
// (see staircase/run_block.h).
//
// It draws the same numbers as vantrel's default invocation, so its mean
// estimate and hand-over seed are those of vantrel's default report
// ("across runs:   mean = 37.7831" and "end_seed = 1693882764").

#include <cstdint>

#include "staircase/generator.h"
#include "staircase/limits.h"

namespace vantrel {

/// The default invocation's settings, as the floor needs them.
struct FloorSettings {
  std::int32_t seed = 7777777;
  int n_runs = 30000;
  int n_initial_changepoints = 20;
  int n_final_changepoints = 12;
  double starting_level = 36.0;
  double starting_step_size = 4.0;
  double final_step_size = 2.0;
  double slope = -2.5;       ///< c1 of the default coefficient file's first set
  double intercept = 165.0;  ///< c0 of that set
};

struct FloorResult {
  double mean_estimate = 0;   ///< mean over runs of each run's mean main level
  std::int32_t end_seed = 0;  ///< hand-over seed of the last run
  long n_trials = 0;          ///< trials simulated, overrun runs included
};

/// srandom(seed) as a chain of Schrage steps, words[i] = 16807 * words[i-1]
/// mod 2^31 - 1 without overflow, then 310 draws discarded; the same
/// generator state as the program's srandom(seed).
inline void floor_srandom(std::int32_t seed) {
  GeneratorState& g = generator_state;
  g.words[0] = seed == 0 ? 1 : seed;
  for (int i = 1; i < 31; ++i) {
    const std::int32_t hi = g.words[i - 1] / 127773;
    const std::int32_t lo = g.words[i - 1] % 127773;
    std::int32_t w = 16807 * lo - 2836 * hi;
    if (w < 0) w += 2147483647;
    g.words[i] = w;
  }
  g.front = 3;
  g.rear = 0;
  for (int i = 0; i < 310; ++i) (void)vantrel::random();
}

/// Simulate s.n_runs runs of rule 2U1D (two correct answers raise the level,
/// one incorrect answer lowers it). A run needing more than
/// MAX_TRIALS_PER_RUN trials is run again from the seed it handed on.
inline FloorResult run_floor(const FloorSettings& s) {
  const int max_num_reversals = s.n_initial_changepoints + s.n_final_changepoints;
  FloorResult result;
  double estimate_sum = 0;
  std::int32_t running_seed = s.seed;
  floor_srandom(s.seed);
  for (int run = 0; run < s.n_runs; ++run) {
    const double initial_draw = uniform_draw_percent();
    int direction = s.slope * s.starting_level + s.intercept >= initial_draw ? 1 : -1;
    floor_srandom(running_seed);

    double X = s.starting_level;
    double step_size = s.starting_step_size;
    double level_sum = 0;
    int change_idx = -1;
    int correct_run = 0;  // correct answers since the latest change of level
    int trial = 0;
    for (; trial < MAX_TRIALS_PER_RUN; ++trial) {
      const double cutpoint = s.slope * X + s.intercept;
      const double temp = uniform_draw_percent();
      int change_dir = -1;
      if (cutpoint >= temp) change_dir = ++correct_run == 2 ? 1 : 0;
      if (change_dir == 0) continue;
      correct_run = 0;
      if (change_dir != direction) {
        ++change_idx;
        if (change_idx >= s.n_initial_changepoints) level_sum += X;
        direction = change_dir;
      }
      if (change_idx >= s.n_initial_changepoints - 1) step_size = s.final_step_size;
      X += change_dir * step_size;
      if (change_idx >= max_num_reversals - 1) break;
    }
    running_seed = vantrel::random();
    if (trial == MAX_TRIALS_PER_RUN) {  // overrun: the run is done again
      result.n_trials += trial;
      --run;
      continue;
    }
    result.n_trials += trial + 1;
    estimate_sum += level_sum / s.n_final_changepoints;
  }
  result.mean_estimate = estimate_sum / s.n_runs;
  result.end_seed = running_seed;
  return result;
}

}  // namespace vantrel
