/*
 * Turns a command line into a checked ExactRequest and a request into named text cells, then
 * prints them. Parsing gathers the options, picks the positional or the named form, settles
 * whether the chain or the simulation answers, and checks the wanted columns last, since they
 * depend on those choices. Answering goes through answer_all_figures, which hands named requests
 * to answer_named and handles positional ones itself; a batch first tries one shared chain.
 * Columns and cells grow in step through add_cell, and selection and printing rely on that
 * pairing. Work on a loaded observer holds one process-wide mutex from the load to the last
 * figure.
 */
#include "exact/request.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "exact/chain.h"
#include "exact/counter_draws.h"
#include "exact/processors.h"
#include "exact/report.h"
#include "exact/setting.h"
#include "exact/simulate.h"
#include "procedure/parse.h"
#include "procedure/target.h"
#include "staircase/limits.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-exact";

// The coefficient registers and the experiment's chance are process-wide:
// one loaded request at a time.
std::mutex loaded_observer_mutex;

// A whole number for an option, or false with its message.
bool option_number(const std::string& option, const std::string* text, std::int64_t least,
                   std::int64_t most, std::int64_t& value, std::string& error) {
  // strtoll reports overflow only through errno, so a value left over from an earlier call must be
  // cleared first.
  errno = 0;
  char* end = nullptr;
  const long long parsed = text ? std::strtoll(text->c_str(), &end, 10) : 0;
  // The order of the tests matters: end is still null when text is null, so *end may be read only
  // after the first test. An empty text fails on end == start, "12x" on the character left over,
  // and a number beyond 64 bits on errno.
  if (!text || end == text->c_str() || *end != '\0' || errno != 0 || parsed < least ||
      parsed > most) {
    error = std::string(PROGRAM) + ": " + option + " needs a whole number from " +
            std::to_string(static_cast<long long>(least)) + " to " +
            std::to_string(static_cast<long long>(most)) + (text ? ", not " + *text : "");
    return false;
  }
  value = parsed;
  return true;
}

// A probability for --drop-below, or false with its message.
bool option_bound(const std::string& option, const std::string* text, double& value,
                  std::string& error) {
  errno = 0;
  char* end = nullptr;
  const double parsed = text ? std::strtod(text->c_str(), &end) : 0;
  // The range tests are written negated so that "nan", which strtod accepts, fails them: each
  // comparison with NaN is false.
  if (!text || end == text->c_str() || *end != '\0' || errno != 0 || !(parsed >= 0) ||
      !(parsed < 1e-3)) {
    error = std::string(PROGRAM) + ": " + option +
            " needs a probability from 0 (drop nothing) to below 1e-3" +
            (text ? ", not " + *text : "");
    return false;
  }
  value = parsed;
  return true;
}

// An upper bound on a probability x > 0 in one significant digit, as
// "<Ae-N" ("<=1" from 1 on).
std::string bound_text(double x) {
  // Below 1 the exponent is negative, so the text has the form the callers want. The caller must
  // keep x above 0, because log10(0) is minus infinity and has no int value.
  if (x >= 1) return "<=1";
  char text[32];
  int exponent = static_cast<int>(std::floor(std::log10(x)));
  // Rounds up, so the digit printed is not below x; the factor 1 + 1e-12 covers rounding in the
  // division. 3.2e-7 has exponent -7 and mantissa ceil(3.2) = 4, giving "<4e-7"; an exact 1e-5
  // goes up to "<2e-5".
  double mantissa = std::ceil(x * (1 + 1e-12) / std::pow(10.0, exponent));
  // Rounding up can reach two digits: 9.5e-8 gives mantissa 10 at exponent -8, which is rewritten
  // as 1 at exponent -7, "<1e-7".
  if (mantissa >= 10) {
    mantissa = 1;
    ++exponent;
  }
  std::snprintf(text, sizeof text, "<%de%d", static_cast<int>(mantissa), exponent);
  return text;
}

// Both vectors grow together, so that columns[i] names cells[i]; select_figures and
// print_exact_answer index one by the other.
void add_cell(ExactAnswer& answer, const std::string& column, const std::string& cell) {
  answer.columns.push_back(column);
  answer.cells.push_back(cell);
}

// The positional forms: vantrel's own command line under this program's name.
int parse_positional(const std::vector<std::string>& rest, ExactRequest& request,
                     std::string& error) {
  // Sixteen arguments are the long form's 15 plus a results file. They are caught before the
  // parser runs, so the message can say where the figures go instead.
  if (rest.size() == 16) {
    error =
        std::string(PROGRAM) + ": results_filename is not taken: the figures go to standard output";
    return -1;
  }
  std::vector<const char*> argv;
  argv.push_back(PROGRAM);
  for (const std::string& arg : rest) argv.push_back(arg.c_str());
  Params& params = request.params;
  // The parser wants an argv with the program's name in front. The pointers in argv point into
  // rest, which outlives the call. On failure error stays empty, which tells the caller that the
  // message has already been printed.
  if (parse_command_line(static_cast<int>(argv.size()), argv.data(), params) != ParseOutcome::run)
    return -1;
  if (check_params(params) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return -1;
  }
  // A --seed option wins over the seed among the positional arguments.
  if (!request.has_seed) request.seed = params.seed;
  request.positional = true;
  if (procedure_from_params(params, request.procedure) != 0) {
    error = std::string(PROGRAM) + ": adaptive_opt " + std::to_string(params.adaptive_opt) +
            " is not a rule of the table";
    return -1;
  }
  // Starts from a fresh Observer, so that only the form and the number of alternatives are set
  // here; the coefficients are loaded when the request is answered.
  request.observer = Observer{};
  request.observer.form = ObserverForm::loaded;
  request.observer.alternatives = params.expt_opt;
  return 0;
}

std::string no_halt_message(int trial_limit) {
  return std::string(PROGRAM) + ": no run can halt: every run reaches the trial limit of " +
         std::to_string(trial_limit);
}

std::string overran_message() {
  return std::string(PROGRAM) + ": a run overran " + std::to_string(MAX_ATTEMPTS_PER_RUN) +
         " times in a row; no simulation";
}

int threads_of(const ExactRequest& request) {
  int threads = request.threads;
  // 0 asks for every processor; the floor of 1 covers a processor count that comes back as 0 or
  // less.
  if (threads == 0) threads = available_processors();
  return threads < 1 ? 1 : threads;
}

std::string method_text(const ExactRequest& request) {
  // Gives "exact", or for instance "simulated 10000 runs, seed 7777777", followed by "; " and the
  // reason when the simulation stepped in for the chain.
  if (request.method != ExactMethod::simulated) return "exact";
  return "simulated " + std::to_string(static_cast<long long>(request.simulate)) + " runs, seed " +
         std::to_string(static_cast<long long>(request.seed)) +
         (request.why_simulated.empty() ? "" : "; " + request.why_simulated);
}

// The figures of a named request, in the order --tsv prints them.
void add_named_cells(const ExactRequest& request, const Procedure& procedure,
                     const Observer& observer, const ProcedureFigures& f, ExactAnswer& answer) {
  // Which columns are added, and in what order, may depend only on request, never on the figures:
  // answer_columns calls this with default figures just to learn the names. A figure may change a
  // cell's text, as overrun_bound does, but not whether the cell exists.
  const ExactFigures& base = f.base;
  const double p_target = nominal_target(procedure);
  const double target_level =
      level_at_percent(observer, 100 * p_target, procedure.start, procedure.harder_steps.front());
  const double bias = base.mean - target_level;
  // The mean squared distance from the target, from the two moments: E[x^2] - 2tE[x] + t^2. With
  // E[x] = 3, E[x^2] = 10 and t = 2 it is 10 - 12 + 4 = 2.
  const double mse = f.mean_of_square - 2 * target_level * base.mean + target_level * target_level;
  // When the estimates hardly vary and lie on the target, the subtraction can round to just below
  // 0, and the square root would then be NaN.
  const double rmse = std::sqrt(mse < 0 ? 0 : mse);
  add_cell(answer, "method", method_text(request));
  // With states dropped p_overrun lies in [p_overrun, p_overrun +
  // dropped_mass]: below the dropped mass not even its size is known, and
  // it (with p_give_up) is given as a bound.
  const bool dropping = request.drop_below > 0 && request.method != ExactMethod::simulated;
  // With p_overrun 1e-12 and dropped_mass 3e-10 the cell becomes bound_text(3.01e-10), "<4e-10".
  // Once p_overrun reaches the dropped mass, the plain number is printed. The floor of 1e-300 on
  // p_give_up below keeps a result that underflows to 0 out of bound_text's logarithm.
  const bool overrun_bound = dropping && f.dropped_mass > 0 && base.p_overrun < f.dropped_mass;
  for (const ExactField& field : EXACT_FIELDS) {
    const std::string name = field.name;
    if (overrun_bound && name == "p_overrun")
      add_cell(answer, name, bound_text(base.p_overrun + f.dropped_mass));
    else if (overrun_bound && name == "p_give_up")
      add_cell(answer, name,
               bound_text(std::max(p_give_up(base.p_overrun + f.dropped_mass, procedure.n_repeats),
                                   1e-300)));
    else
      add_cell(answer, name, shortest_text(base.*field.value));
  }
  // The two sweat figures are a squared error times the mean end index: sd 2 with end_index_mean
  // 50 gives 200. Taking the squared rmse instead of the variance also charges for bias.
  const std::pair<const char*, double> figures[] = {
      {"trials_median", f.trials_median},
      {"trials_p95", f.trials_p95},
      {"p_noest", f.p_noest},
      {"target_pc", 100 * p_target},
      {"target_level", target_level},
      {"bias", bias},
      {"rmse", rmse},
      {"sweat", base.sd * base.sd * base.end_index_mean},
      {"rmse_sweat", rmse * rmse * base.end_index_mean},
      {"pc_trials_mean", f.pc_trials_mean},
      {"pc_used_mean", f.pc_used_mean},
      {"pc_at_mean", observer_percent(observer, base.mean)},
      {"dropped_mass", f.dropped_mass},
  };
  for (const auto& [name, value] : figures) add_cell(answer, name, shortest_text(value));
  if (dropping) {
    // How far each figure may lie from the exact chain's (0 when nothing
    // was dropped). rmse^2 = sd^2 + bias^2 and the sweat factors are
    // products of figures with stated errors.
    const double e_mse = f.error_sd * (2 * base.sd + f.error_sd) +
                         (2 * std::fabs(bias) + f.error_level) * f.error_level;
    // A change of e_mse in the square moves the root by at most sqrt(e_mse), and also by at most
    // e_mse / rmse, so the smaller of the two holds. With e_mse 0.04 and rmse 2 they are 0.2 and
    // 0.02, and 0.02 is taken. At rmse 0 the second does not exist, and INFINITY leaves the first.
    const double e_rmse = std::min(std::sqrt(e_mse), rmse > 0 ? e_mse / rmse : INFINITY);
    const double T = base.end_index_mean;
    // The largest rise of x^2 T when x and T are both off by their full error. For x = 2 with
    // error 0.1 and T = 50 with error 1 it is 4.41 * 51 - 200 = 24.91.
    auto product_error = [&](double x, double e_x) {
      return (x + e_x) * (x + e_x) * (T + f.error_trials) - x * x * T;
    };
    const std::pair<const char*, double> errors[] = {
        {"error_level", f.error_level},
        {"error_sd", f.error_sd},
        {"error_rmse", e_rmse},
        {"error_trials", f.error_trials},
        {"error_trials_sd", f.error_trials_sd},
        {"error_quantile", f.error_quantile},
        {"error_share", f.error_share},
        {"error_percent", f.error_percent},
        {"error_sweat", f.dropped_mass > 0 ? product_error(base.sd, f.error_sd) : 0},
        {"error_rmse_sweat", f.dropped_mass > 0 ? product_error(rmse, e_rmse) : 0},
    };
    for (const auto& [name, value] : errors) add_cell(answer, name, shortest_text(value));
  }
  // Only a simulation has sampling error, so the _se columns exist only for that method.
  if (request.method != ExactMethod::simulated) return;
  const std::pair<const char*, double> errors[] = {
      {"mean_se", f.se_mean},
      {"sd_se", f.se_sd},
      {"end_index_mean_se", f.se_end_index_mean},
      {"p_overrun_se", f.se_p_overrun},
      {"p_noest_se", f.se_p_noest},
      {"pc_trials_mean_se", f.se_pc_trials_mean},
      {"pc_used_mean_se", f.se_pc_used_mean},
  };
  for (const auto& [name, value] : errors) add_cell(answer, name, shortest_text(value));
}

int answer_named(const ExactRequest& request, ExactAnswer& answer, std::string& error,
                 const std::atomic<bool>* cancel, std::vector<SimulatedRun>* runs) {
  // Created unlocked, so requests with an inline observer can run side by side. For a loaded
  // observer the lock is taken below and held until the return, because the solver and the figures
  // still use the process-wide function after the load.
  std::unique_lock<std::mutex> hold(loaded_observer_mutex, std::defer_lock);
  // Copies, because request is const while loading fills observer.loaded and may settle the harder
  // direction.
  Procedure procedure = request.procedure;
  Observer observer = request.observer;
  if (observer.form == ObserverForm::loaded) {
    hold.lock();
    const Params& params = request.params;
    // The file's name and the C library's reason, rather than only the
    // loader's words, when it cannot be read at all.
    std::FILE* file = std::fopen(params.pfn_coefficient_filename.c_str(), "r");
    if (!file) {
      error = std::string(PROGRAM) + ": --observer catalogue: " + params.pfn_coefficient_filename +
              ": " + std::strerror(errno);
      return -1;
    }
    std::fclose(file);
    if (load_observer_function(params.expt_opt, params.pfn_opt, params.pfn_coefficient_filename,
                               params.coeff_set_idx, observer.loaded) != 0)
      return -1;
    // A direction of 0 means undecided. It could not be settled while parsing, which loads
    // nothing, so it is read from the loaded function around the start level. If the percent there
    // is flat, 0 comes back and the user has to choose.
    if (procedure.harder_direction == 0)
      procedure.harder_direction =
          harder_from_percent(observer, procedure.start, procedure.harder_steps.front());
    if (procedure.harder_direction == 0) {
      error = std::string(PROGRAM) +
              ": --harder higher|lower is needed: the observer's percent "
              "correct is the same one step either side of --start";
      return -1;
    }
  }
  // Checked after the direction is settled, so the procedure is judged as it will run.
  const std::string problem = procedure_problem(procedure);
  if (!problem.empty()) {
    error = std::string(PROGRAM) + ": " + problem;
    return -1;
  }
  ProcedureFigures figures;
  if (request.method == ExactMethod::simulated) {
    // Tested before simulating, so that a procedure whose runs all reach the trial limit gets this
    // message and not the one about overruns in a row.
    if (!runs_can_halt(procedure, observer)) {
      error = no_halt_message(procedure.trial_limit);
      return -1;
    }
    SimulationOptions options;
    options.runs = request.simulate;
    options.seed = request.seed;
    options.threads = threads_of(request);
    // The same expression as target_level in add_named_cells, so the simulation's reference and
    // the printed target agree.
    options.ml_reference = level_at_percent(observer, 100 * nominal_target(procedure),
                                            procedure.start, procedure.harder_steps.front());
    const int simulated = simulate_procedure(procedure, observer, options, figures, cancel, runs);
    // Cancellation is told apart first; the general test below would report it as a run that kept
    // overrunning.
    if (simulated == -2) return -2;
    if (simulated != 0) {
      error = overran_message();
      return -1;
    }
  } else {
    ChainOptions chain_options;
    chain_options.drop_below = request.drop_below;
    const int solved = procedure_chain(procedure, observer, figures, chain_options, cancel);
    if (solved == -2) return -2;
    // The chain gave up on its memory or work limit. The shift turns bytes into MiB: 1073741824 >>
    // 20 is 1024. The remark on step sizes is added only when there is more than one step group.
    if (solved == -3) {
      error = std::string(PROGRAM) + ": the exact chain of this procedure would need more than " +
              std::to_string(chain_options.max_memory >> 20) + " MiB or " +
              std::to_string(chain_options.max_work / 1000000) + " million state moves" +
              (figures.step_groups > 1
                   ? " (step sizes in no whole-number ratio make it grow with every trial)"
                   : "") +
              ": give --simulate N";
      return -1;
    }
    if (solved != 0) {
      error = no_halt_message(procedure.trial_limit);
      return -1;
    }
  }
  add_named_cells(request, procedure, observer, figures, answer);
  return 0;
}
// The columns a request's answer has, in order.
std::vector<std::string> answer_columns(const ExactRequest& request) {
  ExactAnswer answer;
  if (!request.positional) {
    // The named figures' own list, filled with placeholders.
    Procedure procedure;
    add_named_cells(request, procedure, Observer{}, ProcedureFigures{}, answer);
    return answer.columns;
  }
  const bool simulated = request.simulate > 0;
  for (const char* prefix : {"", "cutoff_"}) {
    for (const ExactField& field : EXACT_FIELDS)
      answer.columns.push_back(prefix + std::string(field.name));
    // The exact positional answer has just the 12 unprefixed names, so it leaves during the first
    // pass. A simulation goes on to 2 * (12 + 2) + 1 = 29 columns. The order must match the one in
    // which answer_all_figures adds its cells.
    if (!simulated) return answer.columns;
    answer.columns.push_back(prefix + std::string("min"));
    answer.columns.push_back(prefix + std::string("max"));
  }
  answer.columns.push_back("generator");
  return answer.columns;
}

// Check --figures against the columns the request's answer will have.
int check_figures(const ExactRequest& request, const std::string& text, std::string& error) {
  const std::vector<std::string> columns = answer_columns(request);
  for (const std::string& name : request.figures) {
    bool known = false;
    for (const std::string& column : columns) known = known || column == name;
    // An empty name, as "mean,,sd" or a trailing comma leaves, matches no column and is refused
    // here as well.
    if (known) continue;
    std::string allowed;
    for (const std::string& column : columns) allowed += (allowed.empty() ? "" : ",") + column;
    error = std::string(PROGRAM) + ": --figures " + text + ": allowed: names from " + allowed;
    return -1;
  }
  return 0;
}

// Keep the columns --figures names, in its order.
void select_figures(const std::vector<std::string>& figures, ExactAnswer& answer) {
  // No names means that all columns stay. Otherwise the outer loop runs over the names, so the
  // caller's order decides, and a name given twice yields its column twice.
  if (figures.empty()) return;
  ExactAnswer selected;
  for (const std::string& name : figures)
    for (std::size_t i = 0; i < answer.columns.size(); ++i)
      if (answer.columns[i] == name) add_cell(selected, name, answer.cells[i]);
  answer = selected;
}

}  // namespace

int parse_exact_request(const std::vector<std::string>& args, ExactRequest& request,
                        std::string& error) {
  // Starts from the defaults, so that a request object used before carries over no figures or
  // flags. After a failure the request may be partly filled.
  request = ExactRequest{};
  error.clear();
  bool has_threads = false, has_exact = false;
  std::string figures_text;
  std::vector<std::pair<std::string, std::string>> named;
  std::size_t first = 0;
  // Each turn handles one option. Flags without a value use continue; options with a value fall
  // through to the second ++first at the bottom, which steps over it. The loop stops at the first
  // argument without "--", where the positional arguments begin.
  for (; first < args.size() && args[first].compare(0, 2, "--") == 0; ++first) {
    const std::string& option = args[first];
    const std::string* value = first + 1 < args.size() ? &args[first + 1] : nullptr;
    std::int64_t number = 0;
    bool takes_value = false;
    if (option == "--tsv") {
      request.tsv = true;
      continue;
    }
    if (option == "--exact") {
      has_exact = true;
      continue;
    }
    if (option == "--figures") {
      if (!value || value->empty() || value->compare(0, 2, "--") == 0) {
        error = std::string(PROGRAM) + ": --figures needs names separated by commas";
        return -1;
      }
      figures_text = *value;
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = figures_text.find(',', from);
        // For "mean,sd" the first turn cuts 4 characters from 0, the second starts at 5 and finds
        // no comma. The count npos - from is then larger than what is left, and substr stops at
        // the end of the text.
        request.figures.push_back(figures_text.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (option == "--digits") {
      if (!option_number(option, value, 1, 17, number, error)) return -1;
      request.digits = static_cast<int>(number);
    } else if (option == "--drop-below") {
      if (!option_bound(option, value, request.drop_below, error)) return -1;
    } else if (option == "--simulate") {
      if (!option_number(option, value, 1, std::int64_t{1} << 40, number, error)) return -1;
      request.simulate = number;
      // Set at once, while --exact is only noted in has_exact, so that giving both can be refused
      // after the loop in whichever order they came.
      request.method = ExactMethod::simulated;
    } else if (option == "--seed") {
      if (!option_number(option, value, INT64_MIN, INT64_MAX, number, error)) return -1;
      request.seed = number;
      request.has_seed = true;
    } else if (option == "--threads") {
      if (!option_number(option, value, 1, 4096, number, error)) return -1;
      request.threads = static_cast<int>(number);
      has_threads = true;
    } else if (is_procedure_option(option, takes_value)) {
      // Only a leading "--" marks a missing value, so a negative number such as -3 is accepted.
      if (takes_value && (!value || value->compare(0, 2, "--") == 0)) {
        error =
            std::string(PROGRAM) + ": " + option + " needs a value (see " + PROGRAM + " --help)";
        return -1;
      }
      // Collected in order and read together after the loop by parse_procedure_options. That named
      // is not empty is also what marks the request as a named one.
      named.emplace_back(option, takes_value ? *value : std::string());
      if (!takes_value) continue;
    } else if (named.empty() && option.size() > 2 && (option[2] == 'h' || option[2] == 'v')) {
      break;  // vantrel's own help and version switches
    } else {
      error = std::string(PROGRAM) + ": unknown option " + option + " (see " + PROGRAM + " --help)";
      return -1;
    }
    ++first;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first),
                                      args.end());
  if (has_exact && request.simulate > 0) {
    error = std::string(PROGRAM) + ": --exact and --simulate: give one of the two";
    return -1;
  }
  // --drop-below 0 drops nothing and counts as not given, so it passes the checks below.
  const bool has_drop_below = request.drop_below > 0;
  if (named.empty()) {
    if (has_drop_below) {
      error = std::string(PROGRAM) +
              ": --drop-below goes with the named options: the positional forms stay exact";
      return -1;
    }
    // A positional request is simulated only when --simulate is given, so without it a seed or
    // thread count would have no effect. Named requests are checked later, once it is known
    // whether the simulation has to step in.
    if ((request.has_seed || has_threads) && request.simulate == 0) {
      error = std::string(PROGRAM) + ": --seed and --threads go with --simulate";
      return -1;
    }
    if (parse_positional(rest, request, error) != 0) return -1;
    return check_figures(request, figures_text, error);
  }
  if (!rest.empty()) {
    error = std::string(PROGRAM) + ": " + rest[0] +
            ": named options and vantrel's positional arguments do not mix";
    return -1;
  }
  ObserverSource source;
  if (parse_procedure_options(named, request.procedure, request.observer, source, error) != 0)
    return -1;
  request.positional = false;
  std::string why;
  const bool chain_answers = chain_can_answer(request.procedure, &why);
  if (has_exact) {
    request.method = ExactMethod::exact;
    if (!chain_answers) {
      error = std::string(PROGRAM) + ": --exact: " + why;
      return -1;
    }
  }
  // The fallback when the chain cannot answer and no simulation was asked for: it simulates as
  // many runs as the procedure repeats. --exact has already returned with an error by then. The
  // checks below must follow, as they depend on the method settled here.
  if (!chain_answers && request.simulate == 0) {
    request.method = ExactMethod::simulated;
    request.simulate = request.procedure.n_repeats;
    request.why_simulated = why;
  }
  if (has_drop_below && request.method == ExactMethod::simulated) {
    error = std::string(PROGRAM) + ": --drop-below goes with the exact chain, not a simulation" +
            (request.why_simulated.empty() ? "" : " (" + request.why_simulated + ")");
    return -1;
  }
  if ((request.has_seed || has_threads) && request.method != ExactMethod::simulated) {
    error = std::string(PROGRAM) +
            ": --seed and --threads go with --simulate or an estimate the simulation answers";
    return -1;
  }
  // answer_named loads the coefficients from params, so the source named by the options is copied
  // there.
  if (request.observer.form == ObserverForm::loaded) {
    Params& params = request.params;
    params.expt_opt = request.observer.alternatives;
    params.pfn_opt = source.function;
    params.coeff_set_idx = source.set;
    params.pfn_coefficient_filename = source.file;
  }
  // Last, because the method and --drop-below decide which columns exist.
  return check_figures(request, figures_text, error);
}

namespace {

int answer_all_figures(const ExactRequest& request, ExactAnswer& answer, std::string& error,
                       const std::atomic<bool>* cancel, std::vector<SimulatedRun>* runs) {
  // Clears what an earlier answer left, since add_cell only appends.
  answer = ExactAnswer{};
  error.clear();
  if (cancel && cancel->load()) return -2;
  // Must come before the lock: answer_named takes the same mutex itself for a loaded observer, and
  // locking a std::mutex twice on one thread is undefined behaviour.
  if (!request.positional) return answer_named(request, answer, error, cancel, runs);
  // Positional requests use the loaded tables throughout, so the lock covers both the load and the
  // computation. Simultaneous positional requests therefore run one after another.
  const std::lock_guard<std::mutex> hold(loaded_observer_mutex);
  ExactSetting setting;
  if (load_exact_setting(request.params, setting) != 0) return -1;
  if (request.simulate > 0) {
    // Whether runs can halt, from a pruned chain: the whole chain can take
    // seconds where the simulation takes a tenth of one.
    if (!runs_can_halt(procedure_of_setting(setting), observer_of_setting(setting))) {
      error = no_halt_message(setting.max_trials);
      return -1;
    }
    SimulatedFigures simulated;
    const int simulated_ok =
        simulate_runs(setting, request.params.stdev_cutoff_value, request.simulate, request.seed,
                      threads_of(request), simulated, cancel);
    if (simulated_ok == -2) return -2;
    if (simulated_ok != 0) {
      error = overran_message();
      return -1;
    }
    for (const auto& [prefix, pass] :
         {std::pair<const char*, const SimulatedPass*>{"", &simulated.unlimited},
          {"cutoff_", &simulated.cutoff}}) {
      for (const ExactField& field : EXACT_FIELDS)
        add_cell(answer, std::string(prefix) + field.name,
                 shortest_text(pass->figures.*field.value));
      add_cell(answer, std::string(prefix) + "min", shortest_text(pass->min));
      add_cell(answer, std::string(prefix) + "max", shortest_text(pass->max));
    }
    add_cell(answer, "generator", COUNTER_GENERATOR_NAME);
    return 0;
  }
  ExactFigures figures;
  if (exact_figures(setting, figures) != 0) {
    error = no_halt_message(setting.max_trials);
    return -1;
  }
  // exact_figures takes no cancel flag, so a cancellation during it is noticed only here, and its
  // figures are then discarded.
  if (cancel && cancel->load()) return -2;
  for (const ExactField& field : EXACT_FIELDS)
    add_cell(answer, field.name, shortest_text(figures.*field.value));
  return 0;
}

}  // namespace

int answer_exact_request(const ExactRequest& request, ExactAnswer& answer, std::string& error,
                         const std::atomic<bool>* cancel, std::vector<SimulatedRun>* runs) {
  const int answered = answer_all_figures(request, answer, error, cancel, runs);
  // Only a complete answer is narrowed to the wanted columns.
  if (answered == 0) select_figures(request.figures, answer);
  return answered;
}

namespace {

// Whether a and b are the same observer, field by field.
bool same_observer(const Observer& a, const Observer& b) {
  // Compares bits, not values: a NaN equals the same NaN, where == would call an observer
  // different from itself, and 0.0 differs from -0.0. Sharing therefore needs parameters that are
  // identical to the last bit.
  auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  return a.form == b.form && same(a.alpha, b.alpha) && same(a.beta, b.beta) &&
         same(a.lapse, b.lapse) && same(a.intercept, b.intercept) && same(a.slope, b.slope) &&
         a.alternatives == b.alternatives && a.loaded == b.loaded;
}

// The answers of requests from one shared chain, as answer_named gives
// them; false when the requests cannot share one (nothing filled).
bool answer_shared(const std::vector<ExactRequest>& requests, std::vector<ExactAnswer>& answers,
                   std::vector<std::string>& errors, std::vector<int>& results,
                   const std::atomic<bool>* cancel) {
  if (requests.size() < 2) return false;
  std::vector<Procedure> procedures;
  for (const ExactRequest& request : requests) {
    // One request that does not qualify sends the whole batch back to separate answers. A
    // procedure with a problem is among these, so that answer_named can word its error. Nothing
    // has been written to the outputs yet, as a return of false requires.
    if (request.positional || request.method == ExactMethod::simulated || request.drop_below > 0 ||
        request.observer.form == ObserverForm::loaded ||
        !same_observer(request.observer, requests.front().observer) ||
        !procedure_problem(request.procedure).empty())
      return false;
    procedures.push_back(request.procedure);
  }
  std::vector<ProcedureFigures> figures;
  std::vector<int> solved;
  const int shared =
      procedure_chains(procedures, requests.front().observer, figures, solved, {}, cancel);
  // 1 means that the procedures cannot share a chain; the caller then answers them one by one.
  if (shared == 1) return false;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // A cancellation applies to the whole batch, whatever solved holds; otherwise each request has
    // its own outcome. A cancelled request keeps its empty answer and error.
    results[i] = shared == -2 ? -2 : solved[i] == 0 ? 0 : -1;
    if (results[i] == 0) {
      add_named_cells(requests[i], procedures[i], requests[i].observer, figures[i], answers[i]);
      select_figures(requests[i].figures, answers[i]);
    } else if (results[i] == -1) {
      errors[i] = no_halt_message(procedures[i].trial_limit);
    }
  }
  return true;
}

}  // namespace

void answer_exact_requests(const std::vector<ExactRequest>& requests,
                           std::vector<ExactAnswer>& answers, std::vector<std::string>& errors,
                           std::vector<int>& results, const std::atomic<bool>* cancel) {
  // Sized before anything else, because answer_shared and the loop below write by index.
  answers.assign(requests.size(), ExactAnswer{});
  errors.assign(requests.size(), "");
  results.assign(requests.size(), 0);
  if (cancel && cancel->load()) {
    results.assign(requests.size(), -2);
    return;
  }
  if (answer_shared(requests, answers, errors, results, cancel)) return;
  // After a cancellation the remaining calls return -2 at their first look at the flag, so the
  // loop still fills each result.
  for (std::size_t i = 0; i < requests.size(); ++i)
    results[i] = answer_exact_request(requests[i], answers[i], errors[i], cancel);
}

void print_exact_answer(std::FILE* out, const ExactAnswer& answer, bool tsv, int digits) {
  const std::size_t n = answer.columns.size();
  auto is_word = [](const std::string& column) {
    return column == "method" || column == "generator";
  };
  // Rounding works on a copy; the answer itself keeps its full text.
  std::vector<std::string> cells = answer.cells;
  for (std::size_t i = 0; i < n && digits > 0; ++i) {
    char* end = nullptr;
    const double value = std::strtod(cells[i].c_str(), &end);
    // Skips what is not a plain finite number. A bound such as "<4e-10" stops strtod at "<" and so
    // stays as it is. With 3 digits, 37.79993 becomes "37.8".
    if (is_word(answer.columns[i]) || *end != '\0' || !std::isfinite(value)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    cells[i] = text;
  }
  if (tsv) {
    for (std::size_t i = 0; i < n; ++i)
      std::fprintf(out, "%s%s", i == 0 ? "" : "\t", answer.columns[i].c_str());
    std::fputc('\n', out);
    for (std::size_t i = 0; i < n; ++i)
      std::fprintf(out, "%s%s", i == 0 ? "" : "\t", cells[i].c_str());
    std::fputc('\n', out);
    return;
  }
  // The names padded to one more than the longest, then a blank.
  int width = 0;
  // The >= leaves width one above the longest name: with a longest name of 17 characters it is 18,
  // and the values start after one more blank.
  for (const std::string& column : answer.columns)
    if (static_cast<int>(column.size()) >= width) width = static_cast<int>(column.size()) + 1;
  // Two passes over the same cells: the first prints the words, the second the numbers, each in
  // column order. The tab-separated form above keeps the columns' own order.
  for (int words_pass = 1; words_pass >= 0; --words_pass)
    for (std::size_t i = 0; i < n; ++i)
      if (is_word(answer.columns[i]) == (words_pass == 1))
        std::fprintf(out, "%-*s %s\n", width, answer.columns[i].c_str(), cells[i].c_str());
}

}  // namespace vantrel
