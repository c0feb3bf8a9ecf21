#pragma once
// The fast floor: the floor's work (floor_loop.h) as fast as a plain loop on
// this machine does it, so that a ratio to it says how far the program is
// from the least time the default invocation's runs can take when each
// trial evaluates the function. Four things make it faster than the floor:
//
// - the reseed in closed form, seed_sequence, as the program's generator
//   does it: the 30 products of the seed independent of each other, the
//   warm-up three words at a time;
// - the draws read from that same linear sequence, r[k] = r[k-3] +
//   r[k-31], which is extended in blocks of three words at a time as a run
//   needs more, instead of one word per draw or the generator's ring of 31
//   words with its two wrapping taps;
// - a trial without a branch on its answer. The answer is a coin with p
//   about 0.7, so a branch on it mispredicts on about a third of the
//   trials. Both outcomes' next level are computed from the state before
//   the answer and the comparison's mask selects one; whether a correct
//   answer completes the two in a row is a mask too, so the level, the
//   step and that mask stay in vector registers and only the function, the
//   comparison and the selection lie on the chain from one level to the
//   next. The counting of changepoints follows off that chain, in integer
//   registers;
// - nothing stored: the levels of the main changepoints are summed as they
//   are found, in the order the program sums them.
//
// The step switches at the changepoint n_initial_changepoints - 1; in the
// trial that can record it the step of the move depends on the answer, so
// that trial (one a run) is taken with branches.
//
// It draws the same numbers and takes the same decisions as the floor, so
// its mean estimate and hand-over seed are those of vantrel's report too.
// The levels of the default invocation are whole numbers, never -0, so
// adding a masked-out 0.0 leaves a level or a sum as it is.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "floor_loop.h"
#include "staircase/generator.h"
#include "staircase/limits.h"

namespace vantrel {

namespace fast_floor_detail {

/// A run's sequence: the reseed, the trials, the hand-over seed and the
/// next run's initial draw, with room for the last block of three.
inline constexpr int SEQUENCE_LEN = RESEED_SEQUENCE_LEN + MAX_TRIALS_PER_RUN + 2 + 48;
/// Draws computed with the reseed: enough for most runs of the default
/// invocation (98 trials on average), so that few runs stop for more.
inline constexpr int FIRST_DRAWS = 108;
/// Draws computed at a time after those.
inline constexpr int DRAW_BLOCK = 48;

}  // namespace fast_floor_detail

/// The same runs as run_floor(s), with the same result. Its loop is the
/// default invocation's: the settings but the seed and the number of runs
/// are compiled in as constants, as a loop written for that invocation
/// would have them. Other settings take the floor's loop.
inline FloorResult run_fast_floor(const FloorSettings& settings) {
  static constexpr FloorSettings s;
  if (settings.n_initial_changepoints != s.n_initial_changepoints ||
      settings.n_final_changepoints != s.n_final_changepoints ||
      settings.starting_level != s.starting_level ||
      settings.starting_step_size != s.starting_step_size ||
      settings.final_step_size != s.final_step_size || settings.slope != s.slope ||
      settings.intercept != s.intercept)
    return run_floor(settings);
  const int n_runs = settings.n_runs;
  constexpr int max_num_reversals = s.n_initial_changepoints + s.n_final_changepoints;
  [[maybe_unused]] constexpr int switching_at =
      s.n_initial_changepoints - 2;  // may switch the step
  FloorResult result;
  double estimate_sum = 0;
  std::int32_t running_seed = settings.seed;
  // The run's sequence; r[0, computed) are computed, r[next] is the word of
  // the next draw. Locals, not members beside the words, so that they stay
  // in registers while the words are written.
  std::uint32_t r[fast_floor_detail::SEQUENCE_LEN];
  int computed = 0;
  int next = 0;
  auto reseed = [&](std::int32_t seed) {
    seed_sequence(seed, r);
    next = RESEED_SEQUENCE_LEN;
    computed = RESEED_SEQUENCE_LEN + fast_floor_detail::FIRST_DRAWS;
    extend_sequence(r, next, computed);
  };
  auto draw = [&]() {
    if (next == computed) {
      using fast_floor_detail::DRAW_BLOCK, fast_floor_detail::SEQUENCE_LEN;
      const int to = computed + DRAW_BLOCK < SEQUENCE_LEN ? computed + DRAW_BLOCK : SEQUENCE_LEN;
      extend_sequence(r, computed, to);
      computed = to;
    }
    return static_cast<std::int32_t>(r[next++] >> 1);
  };
  reseed(settings.seed);
  for (int run = 0; run < n_runs; ++run) {
    const double initial_draw = percent_of_draw(draw());
    int direction = s.slope * s.starting_level + s.intercept >= initial_draw ? 1 : -1;
    reseed(running_seed);

    double X = s.starting_level;
    double step = s.starting_step_size;
    double level_sum = 0;
    int change_idx = -1;
    int one_correct = 0;  // one correct answer since the latest change of level
    int trial = 0;
#if defined(__SSE2__)
    const __m128d slope = _mm_set_sd(s.slope);
    const __m128d intercept = _mm_set_sd(s.intercept);
    __m128d level = _mm_set_sd(X);
    __m128d one_correct_mask = _mm_setzero_pd();
#endif
    for (; trial < MAX_TRIALS_PER_RUN; ++trial) {
      const double temp = percent_of_draw(draw());
#if defined(__SSE2__)
      if (change_idx != switching_at) {
        const __m128d step_lanes = _mm_set_sd(step);
        const __m128d cutpoint = _mm_add_sd(_mm_mul_sd(slope, level), intercept);
        const __m128d correct_mask = _mm_cmple_sd(_mm_set_sd(temp), cutpoint);
        const __m128d if_correct = _mm_add_sd(level, _mm_and_pd(step_lanes, one_correct_mask));
        const __m128d if_incorrect = _mm_sub_sd(level, step_lanes);
        const __m128d next_level = _mm_or_pd(_mm_and_pd(correct_mask, if_correct),
                                             _mm_andnot_pd(correct_mask, if_incorrect));
        // The counting, from the masks: a correct answer after one correct
        // moves up, an incorrect one down, a first correct one not at all.
        const int correct = _mm_movemask_pd(correct_mask) & 1;
        one_correct = _mm_movemask_pd(one_correct_mask) & 1;
        const int change_dir = (correct & one_correct) - (correct ^ 1);
        const int turns = (change_dir != 0) & (change_dir != direction);
        change_idx += turns;
        const std::int64_t counts =
            -static_cast<std::int64_t>(turns & (change_idx >= s.n_initial_changepoints));
        level_sum += _mm_cvtsd_f64(_mm_and_pd(level, _mm_castsi128_pd(_mm_set_epi64x(0, counts))));
        direction += (change_dir - direction) & -turns;
        one_correct_mask = _mm_andnot_pd(one_correct_mask, correct_mask);
        level = next_level;
        if (change_idx >= s.n_initial_changepoints - 1) step = s.final_step_size;
        if (change_idx >= max_num_reversals - 1) break;
        continue;
      }
      X = _mm_cvtsd_f64(level);
      one_correct = _mm_movemask_pd(one_correct_mask) & 1;
#endif
      // The trial that may switch the step, as the floor takes it.
      const double cutpoint = s.slope * X + s.intercept;
      int change_dir = -1;
      if (cutpoint >= temp) change_dir = one_correct ? 1 : 0;
      one_correct = change_dir == 0;
      if (change_dir != 0 && change_dir != direction) {
        ++change_idx;
        if (change_idx >= s.n_initial_changepoints) level_sum += X;
        direction = change_dir;
      }
      if (change_idx >= s.n_initial_changepoints - 1) step = s.final_step_size;
      X += change_dir * step;
#if defined(__SSE2__)
      level = _mm_set_sd(X);
      one_correct_mask =
          _mm_castsi128_pd(_mm_set_epi64x(0, -static_cast<std::int64_t>(one_correct)));
#endif
      if (change_idx >= max_num_reversals - 1) break;
    }
    running_seed = draw();
    if (trial == MAX_TRIALS_PER_RUN) {  // overrun: the run is done again
      result.n_trials += trial;
      --run;
      continue;
    }
    result.n_trials += trial + 1;
    estimate_sum += level_sum / s.n_final_changepoints;
  }
  result.mean_estimate = estimate_sum / n_runs;
  result.end_seed = running_seed;
  return result;
}

}  // namespace vantrel
