#pragma once
// The staircase run as a Markov chain, solved exactly.
//
// One run is modelled as the staircase runs it: the initial direction drawn
// at the starting level, the rule's count of correct answers since the
// latest change of level, the changepoints, the step switch after
// n_initial_changepoints of them, the halt at n_initial + n_final and the
// trial limit. A trial at level X is answered correctly with chance
// chance_correct(pfn(X)), independently of every other trial and of the
// initial draw. Levels are starting_level + a*starting_step_size +
// b*final_step_size for whole numbers a and b. Probability is carried from
// trial to trial over the states (level, count since the latest change,
// direction, changepoints so far), each with the probability-weighted sums
// of the estimate, its square, the sum of squared main changepoint levels
// and the trial number of the first main changepoint and its square; the
// runs that halt are collected as they halt.
//
// Example: the default setting (rule 2U1D, 20 + 12 changepoints, steps 4
// and 2 from level 36, the linear function 165 - 2.5 X) gives a mean
// estimate of 37.7999 with a standard deviation of 2.6651 across runs, and
// runs of 98.35 trials on average.

#include "staircase/limits.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// What one run depends on, and the runs per invocation.
struct ExactSetting {
  PsychometricFn pfn = nullptr;
  double starting_level = 36.0;
  double starting_step_size = 4.0;
  double final_step_size = 2.0;
  int n_initial_changepoints = 20;
  int n_final_changepoints = 12;
  /// The rule: this many correct answers in a row since the latest change
  /// move the level by rule_sign, one incorrect answer by -rule_sign.
  int num_correct_needed = 2;
  int rule_sign = 1;
  int n_repeats = 30000;                ///< for stderr and p_give_up
  int max_trials = MAX_TRIALS_PER_RUN;  ///< trials a run may take
};

/// The figures of the runs that halt (the runs the simulation keeps), with
/// indices as the report prints them: trial numbers counting from one.
struct ExactFigures {
  double mean = 0;              ///< of the run estimate (mean main changepoint level)
  double sd = 0;                ///< of the run estimate, across runs
  double stderr_of_mean = 0;    ///< sd / sqrt(n_repeats)
  double rms_stdev = 0;         ///< root of the expected within-run variance
  double first_index_mean = 0;  ///< trial number of the first main changepoint
  double first_index_sd = 0;
  double length_mean = 0;  ///< trials from the first main changepoint to the last
  double length_sd = 0;
  double end_index_mean = 0;  ///< trial number of the last changepoint
  double end_index_sd = 0;
  double p_overrun = 0;  ///< chance that one attempt reaches the trial limit
  double p_give_up = 0;  ///< chance of an eleventh overrun in n_repeats runs
  double p_halt = 0;     ///< chance that one attempt halts
};

/// Overruns an invocation survives; the next one ends it.
inline constexpr int MAX_OVERRUNS_SURVIVED = 10;

/// Solve the chain of setting into figures. Returns 0, or -1 when no run
/// can halt (p_halt 0; p_overrun is filled, the rest is not).
/// REQUIRES: pfn set; n_initial_changepoints >= 0, n_final_changepoints >= 1,
/// their sum at most MAX_NUM_REVERSALS; num_correct_needed >= 1;
/// rule_sign +1 or -1; 1 <= max_trials <= MAX_TRIALS_PER_RUN.
[[nodiscard]] int exact_figures(const ExactSetting& setting, ExactFigures& figures);

/// The chance that an invocation of n_repeats runs, each attempt of which
/// overruns with chance p_overrun and is then retried, sees an eleventh
/// overrun before its last run halts.
/// Example: p_give_up(0.5, 1) is 2^-11, the chance of 11 overruns in a row.
double p_give_up(double p_overrun, int n_repeats);

}  // namespace vantrel
