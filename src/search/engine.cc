/*
 * Answers the search's designs by turning argument lists into requests to the exact engine and
 * picking figures out of the answers by column name. The entry points that take arguments go
 * through parse_for_search, which sets the conditions for running on many threads. check parses
 * and bounds the trials without computing an answer; answer computes one design, with a second
 * request when the chance of more than N trials is asked for; answer_all hands a batch over at
 * once where it can. The engine keeps no state between calls.
 */
#include "search/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "exact/request.h"
#include "procedure/target.h"

namespace vantrel {
namespace {

// The cell of column name as a double (NaN when the answer has no such column).
double cell_number(const ExactAnswer& answer, const char* name) {
  // A missing column and an empty cell both come back as "" and so both become NaN, which carries
  // on through any arithmetic done with it.
  const std::string text = answer_cell(answer, name);
  return text.empty() ? std::numeric_limits<double>::quiet_NaN()
                      : std::strtod(text.c_str(), nullptr);
}

// Beyond parsing, refuses observers read from a file and sets the request to one thread. A caller
// that wants more threads must set them after this call, as simulate_design does.
int parse_for_search(const std::vector<std::string>& args, ExactRequest& request,
                     std::string& error) {
  if (parse_exact_request(args, request, error) != 0) {
    // The parser can fail without a text; the search prints error, so it must not be empty.
    if (error.empty()) error = "vantrel-exact refuses the arguments";
    return -1;
  }
  if (request.positional || request.observer.form == ObserverForm::loaded) {
    error =
        "the search needs observers given inline (logistic:..., linear:..., ...), not a "
        "coefficient file";
    return -1;
  }
  // The search runs many requests at once: a simulation stays on its thread.
  request.threads = 1;
  return 0;
}

}  // namespace

// Takes the first column of that name. The loop stops at the shorter of the two lists, so a column
// without a cell reads as missing.
std::string answer_cell(const ExactAnswer& answer, const char* name) {
  for (std::size_t i = 0; i < answer.columns.size() && i < answer.cells.size(); ++i)
    if (answer.columns[i] == name) return answer.cells[i];
  return "";
}

// A lower bound that the search may prune by, so it must not exceed what a halting run can take.
// Example with a fast start: 3down1up at 13 changepoints has 12 moves under the rule, 6 of 1 trial
// and 6 of 3, which with the single first trial makes 1 + 6 + 18 = 25.
double least_trials(const Procedure& procedure) {
  const int changepoints = procedure.stop.changepoints;
  const int cheap = std::min(procedure.n_down, procedure.m_up);
  const int dear = std::max(procedure.n_down, procedure.m_up);
  // The changepoints are moves of alternate kinds, the cheaper kind first;
  // under a fast start the first one is a single trial.
  const int rule_moves = procedure.fast_start ? changepoints - 1 : changepoints;
  // The divisions drop the remainder on purpose: of an odd number of moves the cheaper kind gets
  // the extra one, so 5 moves are 3 cheap and 2 dear.
  const double by_changepoints = (procedure.fast_start ? 1.0 : 0.0) +
                                 ((rule_moves + 1) / 2) * static_cast<double>(cheap) +
                                 (rule_moves / 2) * static_cast<double>(dear);
  const double by_trials = procedure.stop.trials;
  // A run under either halts at whichever stop comes first, hence the smaller bound; under both it
  // has to reach the two of them, hence the larger. With 25 trials by changepoints and a trial
  // stop of 40, these are 25 and 40.
  switch (procedure.stop.kind) {
    case StopKind::trials:
      return by_trials;
    case StopKind::either:
      return std::min(by_changepoints, by_trials);
    case StopKind::both:
      return std::max(by_changepoints, by_trials);
    case StopKind::changepoints:
      break;
  }
  return by_changepoints;
}

// The place where a threshold measure on a linear observer is refused. answer and answer_all do
// not test for it again, so designs have to pass here first.
int ExactDesignEngine::check(const std::vector<std::string>& args, const Measure& measure,
                             double& least, std::string& error) const {
  ExactRequest request;
  if (parse_for_search(args, request, error) != 0) return -1;
  if (measure.kind == MeasureKind::threshold && request.observer.form == ObserverForm::linear) {
    error = "a linear observer has no threshold of its own: measure percent=P instead";
    return -1;
  }
  least = least_trials(request.procedure);
  return 0;
}

namespace {

// The figures of request's answer against measure.
void fill_figures(const ExactRequest& request, const ExactAnswer& answer, const Measure& measure,
                  ObserverFigures& figures) {
  figures.method = answer_cell(answer, "method");
  figures.mean = cell_number(answer, "mean");
  figures.sd = cell_number(answer, "sd");
  figures.mean_trials = cell_number(answer, "end_index_mean");
  figures.trials_p95 = cell_number(answer, "trials_p95");
  figures.p_overrun = cell_number(answer, "p_overrun");
  figures.threshold = request.observer.form == ObserverForm::linear
                          ? std::numeric_limits<double>::quiet_NaN()
                          : request.observer.alpha;
  figures.start = request.procedure.start;
  // For the target the engine's own bias and rmse are taken. Against any other reference they are
  // worked out here from the mean and the sd: an sd of 3 and a bias of 4 give an rmse of 5.
  if (measure.kind == MeasureKind::target) {
    figures.reference = cell_number(answer, "target_level");
    figures.bias = cell_number(answer, "bias");
    figures.rmse = cell_number(answer, "rmse");
  } else {
    // A percent measure looks for the level at which this observer reaches that percentage. It
    // uses the design's start and the first harder step, so harder_steps must not be empty.
    figures.reference =
        measure.kind == MeasureKind::threshold
            ? request.observer.alpha
            : level_at_percent(request.observer, measure.percent, request.procedure.start,
                               request.procedure.harder_steps.front());
    figures.bias = figures.mean - figures.reference;
    figures.rmse = std::sqrt(figures.sd * figures.sd + figures.bias * figures.bias);
  }
}

}  // namespace

int ExactDesignEngine::answer(const std::vector<std::string>& args, const Measure& measure,
                              int more_than, ObserverFigures& figures, std::string& error,
                              const std::atomic<bool>* cancel) const {
  ExactRequest request;
  if (parse_for_search(args, request, error) != 0) return -1;
  ExactAnswer answer;
  const int answered = answer_exact_request(request, answer, error, cancel);
  // Passes -1 and -2 on unchanged, so that the caller can tell a failure from a cancelled search.
  if (answered != 0) return answered;
  fill_figures(request, answer, measure, figures);
  if (more_than > 0) {
    // P(trials > N) is the chance that a run is still going at a limit of N.
    const Stop& stop = request.procedure.stop;
    // Such a run cannot halt before its trial stop, so a stop of 40 makes more than 30 trials
    // certain. At N = 40 the chance is not settled by this, hence the strict comparison.
    if ((stop.kind == StopKind::trials || stop.kind == StopKind::both) && stop.trials > more_than) {
      figures.p_more = 1;
    } else if (more_than >= request.procedure.trial_limit) {
      // The first answer already cut its runs off at a limit of N or lower, so its overrun is the
      // figure and no second request is needed.
      figures.p_more = figures.p_overrun;
    } else {
      // The request can be changed now because the design's own figures were filled from the first
      // answer. With N = 60, the overrun of runs limited to 60 trials is the chance of more than
      // 60.
      request.procedure.trial_limit = more_than;
      ExactAnswer limited;
      const int limited_answer = answer_exact_request(request, limited, error, cancel);
      if (limited_answer == -2) return -2;
      // No run halting within N trials is a chance of 1 of more.
      figures.p_more = limited_answer == 0 ? cell_number(limited, "p_overrun") : 1.0;
      // The design counts as answered, so the second request's message must not be left beside a
      // result of 0.
      error.clear();
    }
  }
  return 0;
}

// Batches the designs only when no chance of more than N is asked for and the whole batch parses.
// One list that does not parse sends the whole batch to the base class, which goes through the
// designs one by one.
void ExactDesignEngine::answer_all(const std::vector<std::vector<std::string>>& args,
                                   const Measure& measure, int more_than,
                                   std::vector<ObserverFigures>& figures,
                                   std::vector<std::string>& errors, std::vector<int>& results,
                                   const std::atomic<bool>* cancel) const {
  std::vector<ExactRequest> requests(args.size());
  bool parsed = more_than == 0;  // P(trials > N) takes a chain of its own
  for (std::size_t i = 0; i < args.size() && parsed; ++i) {
    std::string error;
    parsed = parse_for_search(args[i], requests[i], error) == 0;
  }
  if (!parsed) {
    // Named with its class, because a plain call would come back to this override and never end.
    DesignEngine::answer_all(args, measure, more_than, figures, errors, results, cancel);
    return;
  }
  std::vector<ExactAnswer> answers;
  answer_exact_requests(requests, answers, errors, results, cancel);
  // Starts from fresh figures, so that a design whose result is not 0 keeps defaults instead of a
  // previous batch's numbers. Index i means the same design in all the lists.
  figures.assign(args.size(), ObserverFigures{});
  for (std::size_t i = 0; i < args.size(); ++i)
    if (results[i] == 0) fill_figures(requests[i], answers[i], measure, figures[i]);
}

// Adds the simulation's options to the design's arguments and parses them like any other request.
// The thread count is then set to 0, for all cores, in place of the single thread parse_for_search
// gives: the command calls this after the search, one observer at a time.
int simulate_design(const std::vector<std::string>& args, std::int64_t runs, std::int64_t seed,
                    ExactAnswer& answer, std::string& error, const std::atomic<bool>* cancel) {
  std::vector<std::string> simulated = args;
  simulated.insert(simulated.end(),
                   {"--simulate", std::to_string(runs), "--seed", std::to_string(seed)});
  ExactRequest request;
  if (parse_for_search(simulated, request, error) != 0) return -1;
  request.threads = 0;
  return answer_exact_request(request, answer, error, cancel);
}

// Parses and computes nothing further; procedure is left as it was when the arguments are refused.
int design_procedure(const std::vector<std::string>& args, Procedure& procedure,
                     std::string& error) {
  ExactRequest request;
  if (parse_for_search(args, request, error) != 0) return -1;
  procedure = request.procedure;
  return 0;
}

}  // namespace vantrel
