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

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "procedure/procedure.h"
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

// ---------------------------------------------------------------------------
// Any procedure: the engine's own record of it, the observer it takes, and
// the figures of its runs.
//
// A run, trial by trial: the level is presented, answered correctly with
// the observer's chance there, and the rule decides whether the level
// changes. An m-up/n-down rule moves one step harder after n correct
// answers and one step easier after m incorrect ones, counting either the
// answers of each kind since the latest change of level (since_change) or
// the current run of equal answers (consecutive). A change of level against
// the current direction is a changepoint and records the presented level;
// before the first trial the direction is drawn at the starting level
// (harder with the chance of a correct answer there). The harder step of
// the move made at a trial is steps[min(c, K - 1)], c the changepoints
// recorded including that trial's own; the easier step is up_down_ratio
// times it. A fast start answers 1-down/1-up until the first changepoint.
// Bounds clamp the level after every move (clamp) or present the clamped
// level of an unbounded track (track); the rule never looks at them.
//
// The procedure and the observer are the description's records
// (procedure/procedure.h).
//
// Levels: start plus whole multiples of the step sizes in use (the harder
// steps and R times them). Sizes whose ratios are fractions p/q with q up
// to 100000 (to within 2e-13 of the product: decimals such as 1.822 times
// 4) share one level number; sizes in no such ratio (1 and 1/sqrt(2), say)
// are separate whole-number coordinates of a level hash. Either way the
// chain stays exact: every level a run can present is a state of its own,
// nothing is rounded onto a grid, and the levels grow at most as the trials
// to the number of such groups. The state holds the level, the direction
// of the latest change, the rule's counts, the changepoints as far as the
// schedule, the stop and the estimator tell them apart (the direction too
// only while later changepoints still matter), and for
// trials-after-changepoint the trials used; the trial number is the
// chain's own clock.
//
// Example: today's default is Procedure{} (steps 4 twenty times then 2, the
// 2-down/1-up rule toward higher, harder, levels, a stop at 32 changepoints
// and the mean of changepoints 21..32); with Observer{} (165 - 2.5 X),
// procedure_chain gives the very figures exact_figures gives for the
// default setting, bit for bit:
//   ProcedureFigures f;
//   if (procedure_chain(Procedure{}, Observer{}, f) == 0) use(f.base.mean);

/// How the chain may depart from the exact answer.
struct ChainOptions {
  /// States whose probability is below this are dropped (0: none), and
  /// the mass dropped is reported.
  double drop_below = 0;
  /// A procedure that today's setting can state (m-up 1, no fast start or
  /// bounds, ratio 1, a stop after at most 32 changepoints, the skip
  /// estimator whose count is the step switch, at most 384 trials) is
  /// solved by today's chain, which is faster and gives today's figures;
  /// false: by the chain of any procedure (which gives the same, to check).
  bool todays_chain = true;
  /// The memory the chain of any procedure may hold (0: no bound) and the
  /// states it may move, summed over the trials (0: no bound; 10 to 50 ns
  /// each); when the memory held or the moves so far plus the live states
  /// times the trials left pass them, procedure_chain stops with -3 (a
  /// chain on a hash of three step groups over 200 trials held 0.5 GiB
  /// and took 20 s).
  std::int64_t max_memory = std::int64_t{512} << 20;
  std::int64_t max_work = 100000000;
};

/// The procedure of today's positional setting: steps starting_step_size
/// n_initial_changepoints times then final_step_size, the rule, the stop
/// after n_initial + n_final changepoints, skip-changepoints n_initial;
/// and its observer, the loaded function setting.pfn.
Procedure procedure_of_setting(const ExactSetting& setting);
Observer observer_of_setting(const ExactSetting& setting);

/// The figures of a procedure's runs that halt normally. Estimate figures
/// (mean, sd, mean_of_square, rms_stdev, first_index_*, length_*,
/// pc_used_mean) are over the runs with an estimate; the rest over every
/// run that halts.
struct ProcedureFigures {
  ExactFigures base;          ///< as exact_figures; end_index_* is the trials per run
  double mean_of_square = 0;  ///< E[estimate^2]: rmse = sqrt(this - 2 t mean + t^2)
  double p_noest = 0;         ///< share of halting runs with nothing to average
  double pc_trials_mean = 0;  ///< E[(1/T) sum_t percent(X_t)]
  double pc_used_mean = 0;    ///< E[mean percent at the levels the estimate averages]
  double trials_median = 0;   ///< smallest T with P(trials <= T) >= 0.5
  double trials_p95 = 0;      ///< smallest T with P(trials <= T) >= 0.95
  double dropped_mass = 0;    ///< probability the chain dropped (0 when none)
  /// With states dropped, how far each figure may lie from the chain's
  /// exact answer (0 when none are dropped): the dropped runs could have
  /// gone anywhere, so a figure averaging g over the halting runs moves by
  /// at most dropped_mass * (largest |g - figure|) / (p_halt - dropped_mass).
  /// p_overrun lies in [p_overrun, p_overrun + dropped_mass]; the level
  /// figures (mean, bias) within error_level, sd within error_sd, trial
  /// counts (end_index_mean, first_index_mean, length_mean) within
  /// error_trials, the percent-correct figures within error_percent.
  double error_level = 0, error_sd = 0, error_trials = 0, error_percent = 0;
  /// Shares of the halting runs (p_noest) within error_share, the sds of
  /// trial counts within error_trials_sd, trials_median and trials_p95
  /// within error_quantile trials.
  double error_share = 0, error_trials_sd = 0, error_quantile = 0;
  std::int64_t states = 0;  ///< largest count of live states in one trial
  /// Groups of step sizes in whole-number ratios (0 for today's chain): 1
  /// numbers every level by one whole number; more make a level hash whose
  /// levels multiply with every trial.
  int step_groups = 0;
  /// Standard errors of the figures when simulated (NaN when exact).
  double se_mean = 0, se_sd = 0, se_mean_of_square = 0, se_p_overrun = 0, se_p_noest = 0;
  double se_pc_trials_mean = 0, se_pc_used_mean = 0, se_end_index_mean = 0;
};

/// Whether the chain can answer procedure: not for the median and the ML
/// fit, nor for last-changepoints or last-trials when the halting point
/// varies in a way the window would need (last-changepoints under a stop
/// other than changepoints alone, last-trials under one other than trials
/// alone). Otherwise why is left alone; when it cannot, why says so in a
/// few words.
bool chain_can_answer(const Procedure& procedure, std::string* why);

/// Check the engine's own requirements of procedure; "" when they hold,
/// else a short reason naming the field.
std::string procedure_problem(const Procedure& procedure);

/// Solve the chain of procedure (-3: it would hold more than
/// options.max_memory; the simulation can answer instead). For the median and the ML fit (which
/// chain_can_answer refuses) every figure but the estimate's is filled, the
/// estimate's and p_noest NaN. Returns 0; -1 when no run can halt
/// (base.p_halt 0, base.p_overrun filled); -2 when *cancel became true.
/// The observer's chance (observer_chance) is clamped to [0, 1]; it is
/// called once per level the runs reach, its percent likewise.
/// REQUIRES: procedure_problem(procedure) is "".
/// Example: procedure_chain(procedure_of_setting(s), observer_of_setting(s),
/// f) gives in f.base exactly what exact_figures(s, figures) gives.
[[nodiscard]] int procedure_chain(const Procedure& procedure, const Observer& observer,
                                  ProcedureFigures& figures, const ChainOptions& options = {},
                                  const std::atomic<bool>* cancel = nullptr);

/// procedure_chain for each of procedures that differ only in the
/// changepoint count of their stop (today's setting but for
/// n_final_changepoints, with whole-number start and steps), from one
/// chain: the one of the most changepoints, in which the shorter stops'
/// runs are followed to their halts. Each figure is the one procedure_chain
/// gives for that procedure, to the last bit. Returns 0 with figures[i] and
/// results[i] (procedure_chain's return) for each; -2 when *cancel was
/// true; 1, with nothing filled, when the procedures cannot share a chain
/// (drop_below set included).
[[nodiscard]] int procedure_chains(const std::vector<Procedure>& procedures, const Observer& o,
                                   std::vector<ProcedureFigures>& figures,
                                   std::vector<int>& results, const ChainOptions& options = {},
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace vantrel
