#pragma once
// One question for the exact engine, in process: vantrel-exact's arguments
// parsed and checked into a request, and the request answered as the
// figures vantrel-exact prints. The program, the Python module, the design
// search and the browser page all go through these two functions, so that
// every caller gets the same figures from the same words.
//
// Example:
//   ExactRequest request;
//   std::string error;
//   if (parse_exact_request({"--tsv", "--rule", "3down1up"}, request, error) != 0) ...
//   ExactAnswer answer;
//   if (answer_exact_request(request, answer, error) != 0) ...
//   // answer.columns[i] is the --tsv header's i-th name, answer.cells[i] its text.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/params.h"
#include "procedure/procedure.h"

namespace vantrel {

/// How a request's figures are produced.
enum class ExactMethod {
  automatic,  ///< the chain where it can answer, else the simulation
  exact,      ///< the chain only (an error where it cannot answer)
  simulated,  ///< the simulation
};

/// vantrel-exact's arguments, parsed and checked.
struct ExactRequest {
  Procedure procedure;
  Observer observer;
  /// Given by vantrel's positional arguments (none, a seed, or the 15 of the
  /// long form): the figures and their columns are exactly today's.
  bool positional = true;
  /// The coefficient file, set, function and experiment to load when
  /// observer.form is loaded (the positional forms' whole parameter set).
  Params params;
  bool tsv = false;
  ExactMethod method = ExactMethod::automatic;
  /// Runs to simulate: --simulate N, or for a named request the chain cannot
  /// answer, --runs; 0: none.
  std::int64_t simulate = 0;
  /// Why the simulation answers a named request the chain cannot ("" when
  /// it was asked for or the chain answers).
  std::string why_simulated;
  std::int64_t seed = 7777777;
  bool has_seed = false;
  int threads = 0;  ///< 0: every core
  /// --figures: the columns to give, in this order (empty: all).
  std::vector<std::string> figures;
  /// --digits: significant digits the program prints (0: the shortest text
  /// that reads back as the same double). The answer's cells are never rounded.
  int digits = 0;
  /// --drop-below: the chain drops states whose probability is below this
  /// (0: none) and the answer gives the dropped mass and each figure's error.
  double drop_below = 0;
};

/// Read args (vantrel-exact's arguments without the program name) into
/// request. Returns 0, or -1 with error the one-line message vantrel-exact
/// prints (no newline). Prints nothing and loads nothing; the positional
/// forms are read by vantrel's own parser, whose messages go to standard
/// error as vantrel prints them (error is then empty).
/// --help and --version are not requests: the program handles them first.
[[nodiscard]] int parse_exact_request(const std::vector<std::string>& args, ExactRequest& request,
                                      std::string& error);

/// The figures exactly as vantrel-exact --tsv prints them: the header's
/// names and the cells' text, in order. A cell is the shortest text that
/// reads back as the same double ("nan", "inf", "-inf"), or a word such as
/// the method's or the generator's.
struct ExactAnswer {
  std::vector<std::string> columns;
  std::vector<std::string> cells;
};

/// One simulated run, when the caller asks for them.
struct SimulatedRun {
  double estimate = 0;
  int trials = 0;
  int overruns = 0;
};

/// Answer request into answer. Prints nothing but the coefficient loader's
/// messages on a file that cannot be used. Returns 0; -1 with error (one
/// line, as the program prints it; empty when the loader has printed its
/// own); or -2 when *cancel became true. Requests whose observer is given
/// inline may be answered concurrently on several threads; requests that
/// load a coefficient file are answered one at a time (the function tables
/// are process-wide). runs, when not null, is filled for a simulated named
/// request (element i run i's estimate, NaN when it has none) and left alone
/// otherwise. The named chain and every simulation look at cancel as they
/// go; the positional forms' exact chain only before and after it.
[[nodiscard]] int answer_exact_request(const ExactRequest& request, ExactAnswer& answer,
                                       std::string& error,
                                       const std::atomic<bool>* cancel = nullptr,
                                       std::vector<SimulatedRun>* runs = nullptr);

/// answer_exact_request for each of requests, in order (answers[i],
/// errors[i] and results[i] its answer, error and return). Named exact
/// requests of one inline observer whose procedures differ only in their
/// changepoint stop (see procedure_chains) share one chain; the answers
/// are the same either way, to the last digit.
void answer_exact_requests(const std::vector<ExactRequest>& requests,
                           std::vector<ExactAnswer>& answers, std::vector<std::string>& errors,
                           std::vector<int>& results, const std::atomic<bool>* cancel = nullptr);

/// The answer as vantrel-exact prints it: with tsv the header line and the
/// line of cells, tab-separated; else one "name value" line per figure, the
/// names padded to one width, the words (method, generator) first. With
/// digits above 0 every number is rounded to that many significant digits.
void print_exact_answer(std::FILE* out, const ExactAnswer& answer, bool tsv, int digits = 0);

}  // namespace vantrel
