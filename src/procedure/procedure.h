#pragma once
// One adaptive procedure and one observer, as plain records: what a run
// does (rule, counting, steps, fast start, bounds, stop, estimator, trial
// limit) and how the simulated observer answers. The exact engine and the
// simulation take these; vantrel-exact's named options and its positional
// forms both end up here, so that one description has one meaning.
//
// Levels: "harder" is the direction in which the observer's percent correct
// falls (harder_direction +1: higher levels are harder). An n-down/m-up
// rule moves one harder step after n correct answers and one easier step
// after m incorrect ones; the harder step at a trial is
// harder_steps[min(c, K - 1)], c the changepoints recorded including that
// trial's own, K the schedule's length, and the easier step is
// up_down_ratio times it.
//
// Example: today's default staircase is n_down 2, m_up 1, counting since,
// harder_steps 4 (twenty times) then 2, start 36, stop changepoints=32,
// estimate skip-changepoints=20, observer linear 165 - 2.5 X (falling, so
// harder_direction +1), trial limit 384.

#include <string>
#include <vector>

#include "exact/chance.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// How a rule counts the answers that make it move.
enum class Counting {
  since,        ///< correct and incorrect answers since the latest change of level
  consecutive,  ///< the current run of equal answers since the latest change
};

/// What a bound does to a move that would leave [lo, hi].
enum class BoundsRule {
  clamp,  ///< the level is clamped after every move; the next move starts there
  track,  ///< the rule's track moves unbounded; the presented level is clamp(track)
};

/// When a run halts (at a normal halt; the trial limit is an overrun).
enum class StopKind {
  changepoints,  ///< at the trial that records changepoint `changepoints`
  trials,        ///< after `trials` trials
  either,        ///< whichever of the two comes first
  both,          ///< the first trial at which both hold
};

struct Stop {
  StopKind kind = StopKind::changepoints;
  int changepoints = 32;  ///< used by changepoints, either, both
  int trials = 0;         ///< used by trials, either, both
};

/// What a run estimates, from presented levels; C the changepoints at the halt.
enum class EstimateKind {
  skip_changepoints,         ///< mean of changepoints k+1 .. C
  last_changepoints,         ///< mean of changepoints C-k+1 .. C
  trials_after_changepoint,  ///< mean of the trials after the one recording changepoint k (0: all)
  last_trials,               ///< mean of the last k trials (all when fewer)
  peaks_valleys,             ///< (mean of peaks + mean of valleys) / 2 over changepoints k+1 .. C
  median,                    ///< median of the changepoints (simulation only)
  ml_fit,                    ///< the observer's threshold fitted to all trials (simulation only)
};

struct Estimator {
  EstimateKind kind = EstimateKind::skip_changepoints;
  int k = 20;
};

/// Trials a run may take without a trial-limit option: vantrel's own limit.
inline constexpr int DEFAULT_TRIAL_LIMIT = 384;
/// The largest trial limit the named options accept.
inline constexpr int MAX_TRIAL_LIMIT = 100000;

/// vantrel's default schedule: the harder step 4 for the first 20
/// changepoints, then 2.
inline std::vector<double> default_harder_steps() {
  std::vector<double> steps(20, 4.0);
  steps.push_back(2.0);
  return steps;
}

/// One adaptive procedure.
struct Procedure {
  int n_down = 2;  ///< correct answers for one harder step
  int m_up = 1;    ///< incorrect answers for one easier step
  Counting counting = Counting::since;
  /// +1: higher levels are harder (the level rises after n correct answers);
  /// -1: lower levels are harder; 0 until found, for an observer loaded
  /// from a coefficient file (harder_from_percent).
  int harder_direction = 1;
  double start = 36.0;
  /// The harder step by changepoint count; the last entry is kept.
  std::vector<double> harder_steps = default_harder_steps();
  double up_down_ratio = 1.0;  ///< easier step / harder step
  bool fast_start = false;     ///< 1-down/1-up until the first changepoint
  bool bounded = false;
  double lower_bound = 0.0;
  double upper_bound = 0.0;
  BoundsRule bounds_mode = BoundsRule::clamp;
  Stop stop;
  Estimator estimator;
  int trial_limit = DEFAULT_TRIAL_LIMIT;
  int n_repeats = 30000;  ///< runs per invocation: for stderr and p_give_up
};

/// The observer's psychometric function.
enum class ObserverForm {
  linear,    ///< percent = slope * X + intercept (no guess or lapse rate)
  logistic,  ///< F = 1 / (1 + exp(-beta (X - alpha)))
  weibull,   ///< F = 1 - exp(-(X / alpha)^beta) for X > 0, its limit at 0 below
  gumbel,    ///< F = 1 - exp(-10^(beta (X - alpha)))
  gaussian,  ///< F = Phi(beta (X - alpha))
  loaded,    ///< a catalogue function on the coefficient registers (process-wide)
};

/// One simulated observer. Forms other than loaded give percent correct
/// 100/alternatives + (100 - 100/alternatives - 100 lapse) F(X), read only
/// from this record: any number of threads may ask one observer at once.
/// A loaded observer reads the process-wide coefficient registers, so
/// requests with one are answered one at a time.
struct Observer {
  ObserverForm form = ObserverForm::linear;
  double alpha = 0.0;
  double beta = 1.0;
  double lapse = 0.0;
  double intercept = 165.0;
  double slope = -2.5;
  int alternatives = 2;             ///< guess rate 1 / alternatives
  PsychometricFn loaded = nullptr;  ///< form loaded: the selected catalogue function
};

/// The observer's percent correct at level.
double observer_percent(const Observer& observer, double level);

/// The chance of a correct answer at level, as a simulated trial decides it:
/// the share of the generator's 2^31 draws whose percent is at most
/// observer_percent (0 for NaN). Defined here for the engine (exact/chance.h).
inline double observer_chance(const Observer& observer, double level) {
  return chance_correct(observer_percent(observer, level));
}

}  // namespace vantrel
