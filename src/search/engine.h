#pragma once
// The design search's engine: vantrel-exact's in-process requests (see
// exact/request.h), each observer's figures picked from the answer's
// columns by name, and the bound on trials that lets the search pass over
// designs that cannot meet a mean-trials budget.
//
// Example: ExactDesignEngine engine; engine.answer({"--rule", "3down1up",
// "--observer", "logistic:alpha=37,beta=-0.2,lapse=0.02"}, Measure{}, 0,
// figures, error, nullptr) fills figures with that design's mean, sd,
// target_level, bias, rmse, end_index_mean, trials_p95 and p_overrun.

#include <cstdint>

#include "exact/request.h"
#include "procedure/procedure.h"
#include "search/search.h"

namespace vantrel {

/// The fewest trials any run of procedure that halts can take: its
/// changepoints are moves of alternate kinds, each taking n_down trials at
/// least for a harder move and m_up for an easier one (the first a single
/// trial under a fast start); a trial stop takes its trials.
/// Example: 3down1up stopping at changepoints=13: 7 * 1 + 6 * 3 = 25.
double least_trials(const Procedure& procedure);

/// vantrel-exact's engine. The observers must be given inline: a coefficient
/// file's function is process-wide, and the search answers on many threads.
class ExactDesignEngine : public DesignEngine {
 public:
  int check(const std::vector<std::string>& args, const Measure& measure, double& least,
            std::string& error) const override;
  int answer(const std::vector<std::string>& args, const Measure& measure, int more_than,
             ObserverFigures& figures, std::string& error,
             const std::atomic<bool>* cancel) const override;
  /// One chain for the designs where vantrel-exact's can share one
  /// (answer_exact_requests).
  void answer_all(const std::vector<std::vector<std::string>>& args, const Measure& measure,
                  int more_than, std::vector<ObserverFigures>& figures,
                  std::vector<std::string>& errors, std::vector<int>& results,
                  const std::atomic<bool>* cancel) const override;
};

/// The simulation of args (a design and its observer) in runs runs from
/// seed, on every core, as vantrel-exact --simulate gives it: answer's
/// columns and cells. Returns 0, -1 with error, or -2 after *cancel.
[[nodiscard]] int simulate_design(const std::vector<std::string>& args, std::int64_t runs,
                                  std::int64_t seed, ExactAnswer& answer, std::string& error,
                                  const std::atomic<bool>* cancel);

/// The text of answer's column name ("" when it has none).
std::string answer_cell(const ExactAnswer& answer, const char* name);

/// The procedure args describe. Returns 0, or -1 with error.
[[nodiscard]] int design_procedure(const std::vector<std::string>& args, Procedure& procedure,
                                   std::string& error);

}  // namespace vantrel
