#pragma once
// The fast floor: the floor's work (floor_loop.h) as fast as a plain loop on
// this machine does it. Three things make it faster than the floor:
//
// - the reseed in closed form, seed_sequence, as the program's generator
//   does it;
// - the draws taken from a linear buffer that holds the run's sequence,
//   one word appended per draw, r[k] = r[k-3] + r[k-31], instead of the
//   generator's ring of 31 words with its two wrapping taps;
// - a trial without a branch on its answer. The answer is a coin with p
//   about 0.7, so a branch on it mispredicts on about a third of the trials.
//   Instead both outcomes' next level are computed from the state before
//   the answer, the comparison selects one, and the rule's state moves by
//   bit operations on the answer. Only the function, the comparison and the
//   selection lie on the chain from one trial's level to the next.
//
// The rule's state is the direction of travel and whether the previous
// answer since the latest change of level was correct; the step of a move
// follows from the changepoint count after it (the initial step until
// n_initial_changepoints - 1 changepoints, the final one from then on).
//
// It draws the same numbers and takes the same decisions as the floor, so
// its mean estimate and hand-over seed are those of vantrel's report too.

#include <cstdint>

#include "floor_loop.h"
#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/run_block.h"

namespace vantrel {

/// Words a run's sequence can need: the reseed, the trials, the hand-over
/// seed and the next run's initial draw.
inline constexpr int FAST_FLOOR_SEQUENCE_LEN = RESEED_SEQUENCE_LEN + MAX_TRIALS_PER_RUN + 2;

/// The same runs as run_floor(s), with the same result.
inline FloorResult run_fast_floor(const FloorSettings& s) {
  const int max_num_reversals = s.n_initial_changepoints + s.n_final_changepoints;
  const double slope = s.slope;
  const double intercept = s.intercept;
  // step_after[i + 1]: the step of a move after which i changepoints are
  // recorded (i from -1).
  double step_after[MAX_NUM_REVERSALS + 2];
  for (int i = -1; i <= MAX_NUM_REVERSALS; ++i)
    step_after[i + 1] =
        i >= s.n_initial_changepoints - 1 ? s.final_step_size : s.starting_step_size;

  std::uint32_t sequence[FAST_FLOOR_SEQUENCE_LEN];
  int next_word = RESEED_SEQUENCE_LEN;  // the word of the next draw
  auto draw = [&sequence, &next_word]() {
    const int k = next_word++;
    sequence[k] = sequence[k - 3] + sequence[k - 31];
    return static_cast<std::int32_t>(sequence[k] >> 1);
  };

  FloorResult result;
  double estimate_sum = 0;
  std::int32_t running_seed = s.seed;
  seed_sequence(s.seed, sequence);
  for (int run = 0; run < s.n_runs; ++run) {
    const double initial_draw = percent_of_draw(draw());
    const bool rising = slope * s.starting_level + intercept >= initial_draw;
    seed_sequence(running_seed, sequence);
    next_word = RESEED_SEQUENCE_LEN;

    // changepoint_levels[i]: the level of changepoint i. A trial that ends
    // none writes its level one slot further on, where the next one lands.
    double changepoint_levels[MAX_NUM_REVERSALS + 1];
    double X = s.starting_level;
    int rising_now = rising;  // the latest change of level was upward
    int one_correct = 0;      // one correct answer since it
    int change_idx = -1;
    int trial = 0;
    for (; trial < MAX_TRIALS_PER_RUN; ++trial) {
      const double cutpoint = slope * X + intercept;
      const double temp = percent_of_draw(draw());

      // Both outcomes' next level, before the answer is known.
      const double fall_step = step_after[change_idx + rising_now + 1];
      const double rise_step = step_after[change_idx + (one_correct & (rising_now ^ 1)) + 1];
      const double correct_X = X + static_cast<double>(one_correct) * rise_step;
      const double next_X =
          run_block_detail::select_level(cutpoint, temp, correct_X, X - fall_step);

      const int correct = cutpoint >= temp;
      const int turns = correct ? one_correct & (rising_now ^ 1) : rising_now;
      change_idx += turns;
      changepoint_levels[change_idx + 1 - turns] = X;
      rising_now = correct & (rising_now | one_correct);
      one_correct = correct & (one_correct ^ 1);
      X = next_X;
      if (change_idx >= max_num_reversals - 1) break;
    }
    running_seed = draw();
    if (trial == MAX_TRIALS_PER_RUN) {  // overrun: the run is done again
      result.n_trials += trial;
      --run;
      continue;
    }
    result.n_trials += trial + 1;
    double level_sum = 0;
    for (int i = s.n_initial_changepoints; i < max_num_reversals; ++i)
      level_sum += changepoint_levels[i];
    estimate_sum += level_sum / s.n_final_changepoints;
  }
  result.mean_estimate = estimate_sum / s.n_runs;
  result.end_seed = running_seed;
  return result;
}

}  // namespace vantrel
