/*
 * Turns one argument list into a merged table, a chunk table, a ranked table or a report, and into
 * an exit status. The arguments are read into a SearchSetup first, and combinations that do not go
 * together are refused before a space file is opened. --merge then branches off on its own;
 * otherwise the space is read and settled, check_designs fills the results, a chunk marks the
 * designs it leaves to others, and run_search answers the rest while a second thread may draw the
 * progress bar. Messages go to err and tables to out, which is flushed and checked before a status
 * of 0 is returned.
 */
#include "search/command.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "exact/report.h"
#include "procedure/parse.h"
#include "search/chunk.h"
#include "search/engine.h"
#include "search/search.h"
#include "search/table.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-search";

// Returns 2, the status for bad arguments, so that a caller can print and leave in one statement:
// return refuse(...).
int refuse(std::FILE* err, const std::string& message) {
  std::fprintf(err, "%s: %s\n", PROGRAM, message.c_str());
  return 2;
}

// The text must be a number to its last character, so "5x" is refused. errno is cleared first
// because strtod sets it on a number out of range but does not reset it. NaN fails both
// comparisons, and infinity fails against a finite most. value is overwritten even when the answer
// is false.
bool read_number(const std::string& text, double least, double most, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && value >= least && value <= most;
}

// The largest count an option takes (--top, --threads, --confirm, --seed,
// the budget's N), named by every message that refuses one.
constexpr int MAX_COUNT = 100000;

// The largest number --budget mean-trials, --bias-limit and --weights take.
constexpr double MAX_MEAN_TRIALS = 1e9;
// Finite, so that "inf" is refused as a weight or a bias limit.
constexpr double MAX_NUMBER = 1e300;

// The range is checked first, which keeps the cast to int defined. The digits check then refuses
// whole numbers in other spellings that strtod reads, such as "1e3", "+5" or "5.0". value is left
// alone when the answer is false.
bool read_count(const std::string& text, int least, int& value) {
  double number = 0;
  if (!read_number(text, least, MAX_COUNT, number) || number != static_cast<int>(number) ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<int>(number);
  return true;
}

// Splits text at its first '=': "more-than=60:0.05" gives the kind "more-than" and the value
// "60:0.05", which the colon splits again into 60 and 0.05. Without '=' the value is empty, which
// the number readers refuse. A form writes just its own fields of budget, so a second --budget of
// another form leaves the first one's fields set. Returns 0, or 2 with the message printed.
int read_budget(std::FILE* err, const std::string& text, Budget& budget) {
  const std::size_t equals = text.find('=');
  const std::string kind = text.substr(0, equals),
                    value = equals == std::string::npos ? "" : text.substr(equals + 1);
  if (kind == "mean-trials" && read_number(value, 1, MAX_MEAN_TRIALS, budget.mean_trials)) return 0;
  if (kind == "trials" && read_count(value, 1, budget.trial_stop)) return 0;
  const std::size_t colon = value.find(':');
  if (kind == "more-than" && colon != std::string::npos &&
      read_count(value.substr(0, colon), 1, budget.more_than) &&
      read_number(value.substr(colon + 1), 0, 1, budget.more_than_chance))
    return 0;
  return refuse(err, "--budget " + text + ": allowed: mean-trials=N (N from 1 to " +
                         shortest_text(MAX_MEAN_TRIALS) + "), more-than=N:E (N from 1 to " +
                         std::to_string(MAX_COUNT) + ", E from 0 to 1) or trials=N (N from 1 to " +
                         std::to_string(MAX_COUNT) + ")");
}

// The progress bar on err until done is set.
void show_progress(std::FILE* err, const SearchProgress& progress, std::int64_t total,
                   const std::atomic<bool>& done) {
  // A steady clock, so that a change of the system's time cannot bend the rate.
  const auto start = std::chrono::steady_clock::now();
  while (!done.load()) {
    const std::int64_t finished = progress.done.load();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Multiplied before it is divided, since finished / total is 0 in whole numbers until the end:
    // 108 of 432 designs give 3240 / 432 = 7 marks. An empty space divides by 1 instead of 0.
    const int filled = static_cast<int>(30 * finished / (total > 0 ? total : 1));
    char bar[31];
    for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
    bar[30] = '\0';
    // The rate is the average since the start: 100 of 400 designs after 10 s are 10/s, which
    // leaves 30 s. Both figures stay 0 until a design is finished.
    const double rate = seconds > 0 ? static_cast<double>(finished) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total - finished) / rate : 0;
    std::fprintf(err, "\r[%s] %lld/%lld designs, %.0f/s, %.0f s left ", bar,
                 static_cast<long long>(finished), static_cast<long long>(total), rate, left);
    std::fflush(err);
    // Sleeps about 200 ms between two drawings, in slices of 10 ms that look at done, so that the
    // thread joining this one does not wait out a whole pause.
    for (int i = 0; i < 20 && !done.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Goes back to the start of the line and erases it, so that the next message on err does not run
  // into the bar.
  std::fprintf(err, "\r\033[K");
  std::fflush(err);
}

}  // namespace

int search_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                   bool progress_bar, const std::atomic<bool>* cancel) {
  SearchSetup setup;
  std::string space_file, weights_text;
  bool tsv = false, csv = false, bar = true;
  int top = 0, confirm = 0, seed = 1;
  bool has_seed = false;
  // chunks stays 0 without --chunk, and parse_chunk gives at least 1, so chunks > 0 serves below
  // as the test for a chunk run.
  std::int64_t chunk = 0, chunks = 0;
  bool merge = false;
  std::vector<std::string> merged;
  // Looked for ahead of the main loop, because --merge changes what an argument without dashes
  // means, even one that stands before it: in "a.tsv --merge b.tsv" both names are chunk tables,
  // not space files.
  for (const std::string& arg : args) merge = merge || arg == "--merge";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    const bool has_value = i + 1 < args.size();
    const std::string value = has_value ? args[i + 1] : "";
    // True when the value is missing, with the message already printed; the caller then returns 2.
    // A branch that uses the value steps i over it itself, or the value would be read as the next
    // argument.
    auto needs_value = [&]() {
      if (has_value) return false;
      refuse(err, option + " needs a value (see vantrel-search --help)");
      return true;
    };
    // The value of --top does not end up here, as its branch below steps over it.
    if (merge && option.compare(0, 2, "--") != 0) {
      merged.push_back(option);
      continue;
    }
    if (merge && option != "--merge" && option != "--tsv" && option != "--csv" && option != "--top")
      return refuse(err, option +
                             " does not go with --merge (it takes --tsv or --csv, --top and "
                             "the chunk tables)");
    if (option.compare(0, 2, "--") != 0) {
      if (!space_file.empty())
        return refuse(err, "one space file, not " + space_file + " and " + option);
      space_file = option;
      continue;
    }
    // Nothing left to do: the scan before the loop has set merge.
    if (option == "--merge") {
    } else if (option == "--chunk") {
      if (needs_value()) return 2;
      if (parse_chunk(value, chunk, chunks) != 0)
        return refuse(err, "--chunk " + value + ": allowed: K/N, K from 1 to N, N at most " +
                               std::to_string(MAX_DESIGNS));
      ++i;
    } else if (option == "--tsv") {
      tsv = true;
    } else if (option == "--csv") {
      csv = true;
    } else if (option == "--no-bar") {
      bar = false;
    } else if (option == "--observer") {
      if (needs_value()) return 2;
      std::string error;
      if (expand_observer(value, setup.observers, error) != 0) return refuse(err, error);
      ++i;
    } else if (option == "--weights") {
      if (needs_value()) return 2;
      // Kept as text until the whole command line is read: --weights may stand before the
      // --observer options whose number it has to match.
      weights_text = value;
      ++i;
    } else if (option == "--budget") {
      if (needs_value() || read_budget(err, value, setup.budget) != 0) return 2;
      ++i;
    } else if (option == "--objective") {
      if (needs_value()) return 2;
      if (value == "rmse")
        setup.objective = Objective::rmse;
      else if (value == "worst")
        setup.objective = Objective::worst;
      else if (value == "sweat")
        setup.objective = Objective::sweat;
      else
        return refuse(err, "--objective " + value + ": allowed: rmse, worst or sweat");
      ++i;
    } else if (option == "--bias-limit") {
      if (needs_value()) return 2;
      if (!read_number(value, 0, MAX_NUMBER, setup.bias_limit))
        return refuse(err, "--bias-limit " + value + ": allowed: a number from 0 to " +
                               shortest_text(MAX_NUMBER));
      ++i;
    } else if (option == "--measure") {
      if (needs_value()) return 2;
      if (value == "target") {
        setup.measure.kind = MeasureKind::target;
      } else if (value == "threshold") {
        // "percent=" is 8 characters long, so that "percent=75" leaves "75" to read. The kind is
        // set once P has passed.
        setup.measure.kind = MeasureKind::threshold;
      } else if (value.compare(0, 8, "percent=") == 0 &&
                 read_number(value.substr(8), 0, 100, setup.measure.percent)) {
        setup.measure.kind = MeasureKind::percent;
      } else {
        return refuse(err, "--measure " + value +
                               ": allowed: target, threshold or percent=P (P from 0 to 100)");
      }
      ++i;
    } else if (option == "--top") {
      if (needs_value()) return 2;
      if (!read_count(value, 1, top))
        return refuse(err,
                      "--top " + value + ": allowed: N from 1 to " + std::to_string(MAX_COUNT));
      ++i;
    } else if (option == "--threads") {
      if (needs_value()) return 2;
      if (!read_count(value, 1, setup.threads))
        return refuse(err, "--threads " + value + ": allowed: 1 to " + std::to_string(MAX_COUNT));
      ++i;
    } else if (option == "--confirm") {
      if (needs_value()) return 2;
      if (!read_count(value, 1, confirm))
        return refuse(
            err, "--confirm " + value + ": allowed: runs from 1 to " + std::to_string(MAX_COUNT));
      ++i;
    } else if (option == "--seed") {
      if (needs_value()) return 2;
      if (!read_count(value, 0, seed))
        return refuse(err, "--seed " + value + ": allowed: a whole number from 0 to " +
                               std::to_string(MAX_COUNT));
      // The default seed is 1, so the number alone cannot tell whether --seed was given; the check
      // after the loop needs to know.
      has_seed = true;
      ++i;
    } else if (option == "--simulate") {
      return refuse(err, option +
                             " is not taken: the search computes every design exactly (--confirm "
                             "N simulates the best one)");
    } else {
      // What is left must be an option of the procedure, held fixed over the whole space. The name
      // loses its dashes: "--start 36" becomes {"start", "36", false}, and an option without a
      // value becomes {name, "", true}.
      bool takes_value = false;
      if (!is_procedure_option(option, takes_value))
        return refuse(err, "unknown option " + option + " (see vantrel-search --help)");
      if (option == "--observer") return refuse(err, "--observer is the search's own option");
      FixedOption fixed{option.substr(2), "", !takes_value};
      if (takes_value) {
        if (needs_value()) return 2;
        fixed.value = value;
        ++i;
      }
      // A second value for a fixed option is refused instead of replacing the first, unlike --top
      // or --weights, where the latest counts.
      for (const FixedOption& earlier : setup.fixed)
        if (earlier.name == fixed.name) return refuse(err, option + " is given twice");
      setup.fixed.push_back(fixed);
    }
  }
  if (tsv && csv) return refuse(err, "--tsv and --csv: give one of the two");
  if (merge) {
    std::string message;
    // Without --csv the merged table is tab-separated, as a merge has no report to fall back on. A
    // top of 0, when --top is not given, means the whole ranking.
    const int status =
        merge_chunk_tables(merged, csv ? TableFormat::csv : TableFormat::tsv, top, out, message);
    // Below 0 nothing was written and the message is a refusal; above 0 the table is written and
    // the message says what it lacks.
    if (status < 0) return refuse(err, message);
    if (status > 0) std::fprintf(err, "%s: %s\n", PROGRAM, message.c_str());
    // Output is buffered, so a full disk may show up only at the flush. A failed write outranks
    // the merge's own status.
    if (std::fflush(out) != 0 || std::ferror(out)) {
      std::fprintf(err, "%s: writing standard output failed: %s\n", PROGRAM, std::strerror(errno));
      return 1;
    }
    return status;
  }
  if (chunks > 0 && (tsv || csv || top > 0 || confirm > 0))
    return refuse(err,
                  "--chunk writes its chunk table: --tsv, --csv, --top and --confirm go with "
                  "the whole search or --merge");
  if (confirm > 0 && (tsv || csv))
    return refuse(err, "--confirm goes with the report, not with --tsv or --csv");
  if (has_seed && confirm == 0) return refuse(err, "--seed goes with --confirm");
  if (space_file.empty()) return refuse(err, "no space file (see vantrel-search --help)");
  if (setup.observers.empty()) return refuse(err, "no observer: give one --observer at least");
  // Without --weights the observers count alike.
  if (weights_text.empty()) {
    setup.weights.assign(setup.observers.size(), 1.0);
  } else {
    std::size_t start = 0;
    // Cuts the text at its commas: for "2,1" the first pass reads "2" and moves start to 2, the
    // second finds no comma and takes the rest, "1". An empty piece, as in "2,,1" or "2,", is
    // refused by read_number.
    for (;;) {
      const std::size_t comma = weights_text.find(',', start);
      double weight = 0;
      const std::string text = weights_text.substr(start, comma - start);
      // read_number lets its lower bound 0 through, so a weight of 0 needs the second test.
      if (!read_number(text, 0, MAX_NUMBER, weight) || !(weight > 0))
        return refuse(err, "--weights " + weights_text + ": " + text +
                               " is not a weight above 0 and at most " + shortest_text(MAX_NUMBER));
      setup.weights.push_back(weight);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (setup.weights.size() != setup.observers.size())
      return refuse(err, "--weights gives " + std::to_string(setup.weights.size()) +
                             (setup.weights.size() == 1 ? " weight" : " weights") + " for " +
                             std::to_string(setup.observers.size()) +
                             (setup.observers.size() == 1 ? " observer" : " observers"));
  }
  std::string error;
  // The order matters: settle_space works on the space that read_space_file has just filled, and
  // is not reached when reading fails.
  if (read_space_file(space_file, setup.space, error) != 0 || settle_space(setup, error) != 0)
    return refuse(err, error);
  ExactDesignEngine engine;
  SearchResults results;
  if (check_designs(setup, engine, results, error) != 0) return refuse(err, error);
  // Needs the list of designs from check_designs, and comes before run_search is handed the
  // results. For --chunk 2/4 the indices 1, 5, 9 and so on stay, which are the designs 2, 6 and
  // 10; the others lose whatever status the check gave them.
  if (chunks > 0)
    for (std::size_t d = 0; d < results.designs.size(); ++d)
      if (!in_chunk(static_cast<std::int64_t>(d), chunk, chunks)) {
        results.designs[d].status = DesignStatus::outside;
        results.designs[d].pruned = false;
      }

  SearchProgress progress;
  // progress and finished are handed to the thread by reference and must outlive it, so both are
  // declared before it and the thread is joined before this function returns.
  std::atomic<bool> finished{false};
  std::thread bar_thread;
  if (bar && progress_bar)
    bar_thread =
        std::thread(show_progress, err, std::cref(progress),
                    static_cast<std::int64_t>(results.designs.size()), std::cref(finished));
  const int searched = run_search(setup, engine, results, &progress, cancel);
  // Set before the join, which would otherwise wait forever. The join comes before any further
  // message, so that the bar is wiped first and the two threads do not write to err at once.
  finished.store(true);
  if (bar_thread.joinable()) bar_thread.join();
  // Leaves before out is touched. 130 is the shell's usual status for a program stopped by an
  // interrupt, 128 + 2.
  if (searched == -2) {
    std::fprintf(err, "%s: interrupted: nothing written\n", PROGRAM);
    return 130;
  }
  // Counted before the tables are written, because a chunk's heading carries the number.
  std::int64_t failed = 0;
  for (const DesignResult& result : results.designs)
    if (result.status == DesignStatus::failed) ++failed;
  if (chunks > 0)
    write_chunk_table(out, setup, results,
                      ChunkHeading{.chunk = chunk,
                                   .chunks = chunks,
                                   .designs = static_cast<std::int64_t>(results.designs.size()),
                                   .objective = objective_column(setup.objective),
                                   .failed = failed,
                                   .search = search_fingerprint(setup)});
  else if (tsv || csv)
    write_ranked_table(out, setup, results, csv ? TableFormat::csv : TableFormat::tsv, top);
  else
    write_report(out, setup, results, top);
  // Simulates the design ranked first, once for each observer, and writes the answers after the
  // report. With an empty ranking there is no best design and the step is passed over.
  if (confirm > 0 && !results.ranking.empty()) {
    std::vector<ExactAnswer> answers(setup.observers.size());
    std::vector<int> choice;
    std::vector<std::string> design;
    design_choice(setup.space, results.ranking.front(), choice);
    for (std::size_t k = 0; k < setup.observers.size(); ++k) {
      // Arguments that cannot be built count as a failed simulation, -1, with the reason in error.
      // A -2 can therefore only come from the simulation, when it was cancelled.
      const int simulated = design_arguments(setup, choice, k, design, error) != 0
                                ? -1
                                : simulate_design(design, confirm, seed, answers[k], error, cancel);
      if (simulated == -2) {
        // The report is already in out's buffer, so it is flushed and stays valid without its
        // confirmation.
        std::fprintf(err, "%s: interrupted: the confirmation is not written\n", PROGRAM);
        std::fflush(out);
        return 130;
      }
      if (simulated != 0) {
        std::fprintf(err, "%s: the confirmation: %s\n", PROGRAM, error.c_str());
        std::fflush(out);
        return 1;
      }
    }
    write_confirmation(out, setup, results, answers);
  }
  int status = 0;
  // Names the first five failures, so that a large space does not flood err; the total follows.
  // named++ runs for failed designs only, as && stops at the others: with 12 failures, five
  // messages and then the count of 12.
  std::int64_t named = 0;
  for (const DesignResult& result : results.designs)
    if (result.status == DesignStatus::failed && named++ < 5)
      std::fprintf(err, "%s: %s\n", PROGRAM, result.error.c_str());
  if (failed > 0) {
    std::fprintf(err, "%s: the engine could not answer %lld of %zu designs\n", PROGRAM,
                 static_cast<long long>(failed), results.designs.size());
    status = 1;
  }
  // An empty chunk is no failure, since another chunk may hold the designs that meet the search;
  // the merge judges the whole.
  if (results.ranking.empty() && chunks == 0) {
    std::fprintf(err, "%s: no design of the %zu meets the budget and the bias limit\n", PROGRAM,
                 results.designs.size());
    status = 1;
  }
  // Checked last, so that output lost in a failed write cannot end in status 0.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "%s: writing standard output failed: %s\n", PROGRAM, std::strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace vantrel
