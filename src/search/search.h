#pragma once
// The design search: every design of a space, for every observer, answered
// by the exact engine on all cores, scored against a budget, a bias limit
// and an objective, and ranked best first.
//
// A design is vantrel-exact's options: the fixed ones of the command line,
// then one value of each option of the space (vantrel's positional names
// translated into named options, see search/space.h); each observer adds its
// own `--observer`. Each observer's figures are the engine's for that
// observer: bias, sd and RMSE against the level being measured (by default
// its own target_level), mean and 95th-percentile trials, p_overrun. Over
// the observers, with weights w (equal unless given):
//   rmse        sqrt(sum w_i rmse_i^2 / sum w_i)
//   worst_rmse  max rmse_i
//   sweat       sum w_i rmse_i^2 mean_trials_i / sum w_i
//   worst_bias  max |bias_i|
//   mean_trials max mean_trials_i   (what a mean-trials budget bounds)
// A design meets the search when every observer is within the budget and
// the bias limit; those designs are ranked by the objective, ties by
// mean_trials, then by the space's order.
//
// Example: a space of rule = 2down1up, 3down1up with two observers is four
// engine requests; the design whose rmse is smaller ranks first.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "search/space.h"

namespace vantrel {

enum class Objective {
  rmse,   ///< the root of the observers' weighted mean squared error
  worst,  ///< the largest of the observers' RMSEs
  sweat,  ///< the weighted mean of RMSE^2 x mean trials (the sweat factor)
};

/// The level a design is scored against, for each observer.
enum class MeasureKind {
  target,     ///< the observer's level at the rule's nominal target (target_level)
  threshold,  ///< the observer's own threshold (alpha of its function)
  percent,    ///< the observer's level at a given percent correct
};

struct Measure {
  MeasureKind kind = MeasureKind::target;
  double percent = 0;  ///< for percent
};

/// What a design may cost; every bound given must hold for every observer.
struct Budget {
  double mean_trials = std::numeric_limits<double>::infinity();  ///< mean run length at most
  int more_than = 0;            ///< with more_than_chance: P(trials > more_than) at most ...
  double more_than_chance = 1;  ///< ... this
  int trial_stop = 0;           ///< every run stops after this many trials (0: none)
};

/// One vantrel-exact option fixed on the command line.
struct FixedOption {
  std::string name;   ///< without its dashes
  std::string value;  ///< empty for a switch
  bool is_switch = false;
};

struct SearchSetup {
  DesignSpace space;
  std::vector<FixedOption> fixed;
  std::vector<std::string> observers;  ///< --observer values, ranges expanded
  std::vector<double> weights;         ///< one per observer
  Objective objective = Objective::rmse;
  Budget budget;
  double bias_limit = std::numeric_limits<double>::infinity();
  Measure measure;
  int threads = 0;  ///< 0: every core
};

/// One observer's figures for one design.
struct ObserverFigures {
  std::string method;  ///< the engine's method cell ("exact", or the simulation's)
  double mean = 0;
  double sd = 0;
  double reference = 0;  ///< the level measured (target_level by default)
  double bias = 0;       ///< mean - reference
  double rmse = 0;       ///< against reference
  double mean_trials = 0;
  double trials_p95 = 0;
  double p_overrun = 0;
  double p_more = std::numeric_limits<double>::quiet_NaN();  ///< P(trials > budget.more_than)
  /// The observer's own threshold (alpha of its function; NaN for a linear
  /// observer, which has none).
  double threshold = std::numeric_limits<double>::quiet_NaN();
  double start = std::numeric_limits<double>::quiet_NaN();  ///< the design's start level
};

/// The engine the search asks, behind its own interface so that the search
/// can be tested on hand-made figures. Both functions may be called from
/// several threads at once.
class DesignEngine {
 public:
  virtual ~DesignEngine() = default;
  /// Check args (vantrel-exact's, without the program name) for measure, and give the
  /// fewest trials any run that halts can take. Returns 0, or -1 with error.
  virtual int check(const std::vector<std::string>& args, const Measure& measure,
                    double& least_trials, std::string& error) const = 0;
  /// The figures of args against measure (and P(trials > more_than) when
  /// more_than > 0). Returns 0, -1 with error, or -2 when *cancel became true.
  virtual int answer(const std::vector<std::string>& args, const Measure& measure, int more_than,
                     ObserverFigures& figures, std::string& error,
                     const std::atomic<bool>* cancel) const = 0;
  /// answer for each of args (designs of one observer that differ only in
  /// their final changepoints), in order: figures[i], errors[i] and
  /// results[i] as answer's. An engine may share work among them; this
  /// one answers them one by one.
  virtual void answer_all(const std::vector<std::vector<std::string>>& args, const Measure& measure,
                          int more_than, std::vector<ObserverFigures>& figures,
                          std::vector<std::string>& errors, std::vector<int>& results,
                          const std::atomic<bool>* cancel) const;
};

enum class DesignStatus {
  unknown,      ///< not answered (the search was cancelled)
  meets,        ///< within the budget and the bias limit: ranked
  over_budget,  ///< an observer's run is over the budget (or cannot be within it)
  over_bias,    ///< an observer's |bias| is over the bias limit
  no_estimate,  ///< the objective is not a number
  failed,       ///< the engine could not answer
  outside,      ///< in another chunk of the space: not answered here
};

struct DesignResult {
  DesignStatus status = DesignStatus::unknown;
  bool pruned = false;  ///< over the budget before the engine was asked
  /// Among the designs that meet the search, none has both a smaller or
  /// equal rmse and a smaller or equal mean_trials, one of them smaller:
  /// the Pareto front of RMSE against mean trials.
  bool pareto = false;
  double rmse = 0;
  double worst_rmse = 0;
  double sweat = 0;
  double worst_bias = 0;
  double mean_trials = 0;
  double p_overrun = 0;
  double p_more = 0;
  std::string error;  ///< for failed
};

struct SearchResults {
  std::vector<DesignResult> designs;     ///< in the space's order
  std::vector<ObserverFigures> figures;  ///< design d, observer k at d * observers + k
  std::vector<std::int64_t> ranking;     ///< the designs that meet it, best first
};

/// Drop from the space every option the command line fixes (the command
/// line holds), and check that the positional names and their named
/// counterparts are not mixed. Returns 0, or -1 with error one line.
[[nodiscard]] int settle_space(SearchSetup& setup, std::string& error);

/// vantrel-exact's arguments for one design (its choice of each option's
/// value) and observer, with --tsv. Returns 0; 1 when the design cannot
/// meet the budget's trial stop (its own stop may go on longer); -1 with
/// error one line naming the space's line of a bad value.
[[nodiscard]] int design_arguments(const SearchSetup& setup, const std::vector<int>& choice,
                                   std::size_t observer, std::vector<std::string>& args,
                                   std::string& error);

/// The summary figures of one design from its observers' figures
/// (figures[0 .. weights.size() - 1]).
void score_design(const ObserverFigures* figures, const std::vector<double>& weights,
                  DesignResult& result);

/// The objective's figure of result.
double objective_value(const DesignResult& result, Objective objective);

/// Fill results.ranking from the designs that meet the search, and mark
/// those on the Pareto front of rmse against mean_trials.
void rank_designs(Objective objective, SearchResults& results);

/// Watches a search from another thread.
struct SearchProgress {
  std::atomic<std::int64_t> done{0};  ///< designs finished or pruned
};

/// Check every design with the engine. Returns 0, or -1 with error the first
/// bad design's message in the space's order (and how many others are bad).
[[nodiscard]] int check_designs(const SearchSetup& setup, const DesignEngine& engine,
                                SearchResults& results, std::string& error);

/// Answer every checked design that is not pruned on setup.threads threads,
/// score and rank them. Returns 0, or -2 when *cancel became true (the
/// results so far are kept).
[[nodiscard]] int run_search(const SearchSetup& setup, const DesignEngine& engine,
                             SearchResults& results, SearchProgress* progress,
                             const std::atomic<bool>* cancel);

/// The space's options that vary (more than one value), by index.
std::vector<std::size_t> varying_options(const DesignSpace& space);

}  // namespace vantrel
