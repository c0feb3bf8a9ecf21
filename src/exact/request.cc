#include "exact/request.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "exact/chain.h"
#include "exact/counter_draws.h"
#include "exact/report.h"
#include "exact/setting.h"
#include "exact/simulate.h"
#include "procedure/parse.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-exact";

// The coefficient registers and the experiment's chance are process-wide:
// one loaded request at a time.
std::mutex loaded_observer_mutex;

// A whole number for an option, or false with its message.
bool option_number(const std::string& option, const std::string* text, std::int64_t least,
                   std::int64_t most, std::int64_t& value, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const long long parsed = text ? std::strtoll(text->c_str(), &end, 10) : 0;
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

void add_cell(ExactAnswer& answer, const std::string& column, const std::string& cell) {
  answer.columns.push_back(column);
  answer.cells.push_back(cell);
}

// The positional forms: vantrel's own command line under this program's name.
int parse_positional(const std::vector<std::string>& rest, ExactRequest& request,
                     std::string& error) {
  if (rest.size() == 16) {
    error = std::string(PROGRAM) +
            ": results_filename is not taken: the figures go to standard "
            "output";
    return -1;
  }
  std::vector<const char*> argv;
  argv.push_back(PROGRAM);
  for (const std::string& arg : rest) argv.push_back(arg.c_str());
  Params& params = request.params;
  if (parse_command_line(static_cast<int>(argv.size()), argv.data(), params) != ParseOutcome::run)
    return -1;
  if (check_params(params) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return -1;
  }
  if (!request.has_seed) request.seed = params.seed;
  request.positional = true;
  if (procedure_from_params(params, request.procedure) != 0) {
    error = std::string(PROGRAM) + ": adaptive_opt " + std::to_string(params.adaptive_opt) +
            " is not a rule of the table";
    return -1;
  }
  request.observer = Observer{};
  request.observer.form = ObserverForm::loaded;
  request.observer.alternatives = params.expt_opt;
  return 0;
}

}  // namespace

int parse_exact_request(const std::vector<std::string>& args, ExactRequest& request,
                        std::string& error) {
  request = ExactRequest{};
  error.clear();
  bool has_threads = false;
  std::size_t first = 0;
  for (; first < args.size() && args[first].compare(0, 2, "--") == 0; ++first) {
    const std::string& option = args[first];
    const std::string* value = first + 1 < args.size() ? &args[first + 1] : nullptr;
    std::int64_t number = 0;
    if (option == "--tsv") {
      request.tsv = true;
      continue;
    }
    if (option == "--simulate") {
      if (!option_number(option, value, 1, std::int64_t{1} << 40, number, error)) return -1;
      request.simulate = number;
      request.method = ExactMethod::simulated;
    } else if (option == "--seed") {
      if (!option_number(option, value, INT64_MIN, INT64_MAX, number, error)) return -1;
      request.seed = number;
      request.has_seed = true;
    } else if (option == "--threads") {
      if (!option_number(option, value, 1, 4096, number, error)) return -1;
      request.threads = static_cast<int>(number);
      has_threads = true;
    } else if (option.size() > 2 && (option[2] == 'h' || option[2] == 'v')) {
      break;  // vantrel's own help and version switches
    } else {
      error = std::string(PROGRAM) + ": unknown option " + option + " (see " + PROGRAM + " --help)";
      return -1;
    }
    ++first;
  }
  if ((request.has_seed || has_threads) && request.simulate == 0) {
    error = std::string(PROGRAM) + ": --seed and --threads go with --simulate";
    return -1;
  }
  return parse_positional(std::vector<std::string>(args.begin() + first, args.end()), request,
                          error);
}

int answer_exact_request(const ExactRequest& request, ExactAnswer& answer, std::string& error,
                         const std::atomic<bool>* cancel, std::vector<SimulatedRun>* runs) {
  (void)runs;
  answer = ExactAnswer{};
  error.clear();
  if (cancel && cancel->load()) return -2;
  if (request.observer.form != ObserverForm::loaded) {
    error = std::string(PROGRAM) + ": observers given inline are not answered yet";
    return -1;
  }
  const std::lock_guard<std::mutex> hold(loaded_observer_mutex);
  ExactSetting setting;
  if (load_exact_setting(request.params, setting) != 0) return -1;
  ExactFigures figures;
  if (exact_figures(setting, figures) != 0) {
    error = std::string(PROGRAM) + ": no run can halt: every run reaches the trial limit of " +
            std::to_string(setting.max_trials);
    return -1;
  }
  if (cancel && cancel->load()) return -2;
  if (request.simulate > 0) {
    int threads = request.threads;
    if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    SimulatedFigures simulated;
    if (simulate_runs(setting, request.params.stdev_cutoff_value, request.simulate, request.seed,
                      threads, simulated) != 0) {
      error = std::string(PROGRAM) + ": a run overran " + std::to_string(MAX_ATTEMPTS_PER_RUN) +
              " times in a row; no simulation";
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
  for (const ExactField& field : EXACT_FIELDS)
    add_cell(answer, field.name, shortest_text(figures.*field.value));
  return 0;
}

void print_exact_answer(std::FILE* out, const ExactAnswer& answer, bool tsv) {
  const std::size_t n = answer.columns.size();
  if (tsv) {
    for (std::size_t i = 0; i < n; ++i)
      std::fprintf(out, "%s%s", i == 0 ? "" : "\t", answer.columns[i].c_str());
    std::fputc('\n', out);
    for (std::size_t i = 0; i < n; ++i)
      std::fprintf(out, "%s%s", i == 0 ? "" : "\t", answer.cells[i].c_str());
    std::fputc('\n', out);
    return;
  }
  // The names padded to one more than the longest, then a blank.
  int width = 0;
  for (const std::string& column : answer.columns)
    if (static_cast<int>(column.size()) >= width) width = static_cast<int>(column.size()) + 1;
  auto is_word = [](const std::string& column) {
    return column == "method" || column == "generator";
  };
  for (int words_pass = 1; words_pass >= 0; --words_pass)
    for (std::size_t i = 0; i < n; ++i)
      if (is_word(answer.columns[i]) == (words_pass == 1))
        std::fprintf(out, "%-*s %s\n", width, answer.columns[i].c_str(), answer.cells[i].c_str());
}

}  // namespace vantrel
