#include "driver/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/params.h"
#include "driver/repeated_runs.h"
#include "driver/results_files.h"
#include "pfn/catalogue.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "staircase/generator.h"
#include "staircase/rules.h"
#include "staircase/run_block.h"
#include "stats/collate.h"
#include "stats/results_table.h"
#include "stats/summary.h"

namespace vantrel {
namespace {

/// Overruns allowed over a whole invocation; the next one ends it.
constexpr int MAX_OVERRUN_RETRIES = 10;

constexpr const char* RESULTS_FILE_EXIT = "\n\nResults-file error in main(). Early exit\n";
constexpr const char* OUT_OF_MEMORY_EXIT = "\n\nNot enough memory for the run arrays. Early exit\n";

// One line for each results file that lost some of its writes. Returns
// whether there was any.
bool report_failed_writes(const ResultsStreams& streams, int failed_writes) {
  if (failed_writes & 1)
    std::fprintf(stderr, "Error: writing results to %s failed: %s\n", streams.first_name.c_str(),
                 std::strerror(streams.first_error));
  if (failed_writes & 2)
    std::fprintf(stderr, "Error: writing results to %s failed: %s\n",
                 streams.second_name.c_str(), std::strerror(streams.second_error));
  return failed_writes != 0;
}

int early_exit(Invocation& inv, const char* line) {
  std::fprintf(stderr, "%s", line);
  report_failed_writes(inv.streams, release(inv));
  return 1;
}

// Results rows carry the coefficient file's name as a field: a tab or a
// line break in it would make rows that no reader can split. Checked before
// the file is opened; false after its message.
bool coefficient_name_fits_rows(const Params& p) {
  if (p.display_opt != 4 && p.display_opt != 5) return true;
  if (p.pfn_coefficient_filename.find_first_of("\t\n\r") == std::string::npos) return true;
  std::fprintf(stderr,
               "Error: the coefficient file name may not contain a tab or a line break when "
               "results rows are written\n");
  return false;
}

// Whether standard output took all it was given, when it carries results:
// the text report, or the header and rows without a results file. After
// "Error: writing results to standard output failed: REASON".
bool standard_output_written(const Params& p, const ResultsStreams& streams) {
  const bool carries_results =
      p.display_opt != 0 && (streams.first_name.empty() || p.display_opt == 5);
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!carries_results || (flushed && !std::ferror(stdout))) return true;
  int error = row_write_error(stdout);
  if (error == 0) error = !flushed && errno != 0 ? errno : EIO;
  std::fprintf(stderr, "Error: writing results to standard output failed: %s\n",
               std::strerror(error));
  return false;
}

// What every run of the invocation shares, with the rule looked up once
// for all of them.
RunSettings run_settings(Invocation& inv) {
  const Params& p = inv.params;
  RunSettings settings = {.pfn = inv.pfn,
                          .starting_level = p.starting_level,
                          .starting_step_size = p.starting_step_size,
                          .final_step_size = p.final_step_size,
                          .max_num_reversals = p.max_num_reversals,
                          .n_initial_changepoints = p.n_initial_changepoints,
                          .display_opt = p.display_opt,
                          .out = inv.streams.first,
                          .expt_name = inv.expt_name,
                          .n_repeats = p.n_repeats};
  // The command line admits only the rules of the table, and every one of
  // them moves the level at one incorrect answer, as the run requires.
  if (!set_run_rule(settings, p.adaptive_opt, inv.rule_long_name, inv.adaptive_name))
    std::abort();
  settings.branch_free = branch_free_pays(inv.pfn, settings.num_correct_needed);
  return settings;
}

// The summaries of n_runs runs and the check's table, before any run, so
// that no allocation can fail once the runs have begun. False when the
// memory cannot be had.
bool allocate_run_storage(RunStorage& runs, int n_runs) {
  try {
    runs.summaries.assign(static_cast<std::size_t>(n_runs), RunSummary{});
    runs.repeated_slots.assign(repeated_run_slots(n_runs), -1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The changepoint listing shows every slot: those no run writes read as
  // in a new array.
  std::fill(std::begin(runs.reversal_arr), std::end(runs.reversal_arr), ChangepointRecord{});
  runs.reversal_arr[SEPARATOR_SLOT].X = SEPARATOR_LEVEL;
  return true;
}

// Every repeat, with the seed chained from run to run and overruns retried
// from the seed the overrun handed on. Each completed run leaves its
// summary, with the seed its successful attempt began from.
SimulationOutcome run_all_repeats(Invocation& inv, const RunSettings& settings,
                                  std::FILE* messages) {
  const Params& p = inv.params;
  RunStorage& runs = inv.runs;
  const RunBlockFn run = run_block_for(inv.pfn);
  for (int c = 0; c < p.max_num_conds; ++c) {
    for (int r = 0; r < p.n_repeats; ++r) {
      const std::int32_t start_seed = inv.running_seed;
      const int result = run(settings, runs.run_arr, runs.reversal_arr, inv.running_seed, r);
      if (result == 0) {
        crunch_reversal_arr(runs.reversal_arr, p.n_initial_changepoints,
                            p.last_main_reversal_idx);
        runs.summaries[static_cast<std::size_t>(c) * p.n_repeats + r] =
            summary_of_run(runs.reversal_arr, p.n_initial_changepoints,
                           p.last_main_reversal_idx, start_seed);
        if (p.display_opt == 1 || p.display_opt == 2)
          display_reversal_arr(runs.reversal_arr, p.reversal_highest_index,
                               p.max_num_reversals, r, p.n_repeats, p.display_opt,
                               inv.streams.first, inv.running_seed);
        continue;
      }
      ++inv.overrun_ct;
      if (inv.overrun_ct > MAX_OVERRUN_RETRIES) {
        std::fprintf(messages,
                     "\nRun length exceeds array bounds:  overrun_ct = %d.  Giving up.\n",
                     inv.overrun_ct);
        return SimulationOutcome::gave_up;
      }
      std::fprintf(messages,
                   "\nRun length exceeds array bounds:  overrun_ct = %d.  Trying again...\n",
                   inv.overrun_ct);
      --r;
    }
  }
  return SimulationOutcome::complete;
}

// What the collation of the invocation is given.
CollationSettings collation_settings(const Invocation& inv) {
  const Params& p = inv.params;
  return {.max_num_conds = p.max_num_conds,
          .max_num_repeats = p.n_repeats,
          .first_main_reversal_idx = p.n_initial_changepoints,
          .last_main_reversal_idx = p.last_main_reversal_idx,
          .num_reversals_used = p.n_final_changepoints,
          .stdev_cutoff_value = p.stdev_cutoff_value,
          .starting_level = p.starting_level,
          .starting_step_size = p.starting_step_size,
          .final_step_size = p.final_step_size,
          .start_seed = inv.start_seed,
          .end_seed = inv.end_seed,
          .expt_opt = p.expt_opt,
          .adaptive_opt = p.adaptive_opt,
          .pfn_opt = p.pfn_opt,
          .expt_name = inv.expt_name,
          .adaptive_name = inv.adaptive_name,
          .pfn_name = inv.pfn_name,
          .pfn_coefficient_filename = p.pfn_coefficient_filename.c_str(),
          .coeff_set_idx = p.coeff_set_idx,
          .pfn_coeffs = inv.pfn_coeffs};
}

// Once the runs are done: a warning on standard error when the seed chain
// fell into a cycle, so that the later runs copy earlier ones.
void warn_of_repeated_runs(Invocation& inv) {
  const Params& p = inv.params;
  const int n_runs = p.max_num_conds * p.n_repeats;
  int copy_number = 0, original_number = 0;
  if (!find_first_repeated_run(inv.runs.summaries.data(), n_runs, inv.runs.repeated_slots.data(),
                               copy_number, original_number))
    return;
  std::fflush(stdout);  // after everything the runs printed, also in a merged log
  std::fprintf(stderr,
               "Warning: run %d starts from the seed of run %d; runs %d to %d repeat earlier "
               "runs, so only %d of the %d runs are distinct.\n",
               copy_number, original_number, copy_number, n_runs, copy_number - 1, n_runs);
}

}  // namespace

int release(Invocation& inv) {
  const int failed =
      clean_up(inv.streams.first_opened, inv.streams.second_opened, inv.streams.first,
               inv.streams.second, inv.streams.first_error, inv.streams.second_error);
  // Closed once: a second release closes nothing.
  inv.streams.first_opened = inv.streams.second_opened = 0;
  return failed;
}

SimulationOutcome simulate(Invocation& inv, std::FILE* messages) {
  const Params& p = inv.params;
  if (!allocate_run_storage(inv.runs, p.max_num_conds * p.n_repeats))
    return SimulationOutcome::out_of_memory;
  const RunSettings settings = run_settings(inv);
  vantrel::srandom(p.seed);
  inv.start_seed = p.seed;
  inv.running_seed = p.seed;
  inv.overrun_ct = 0;

  const SimulationOutcome outcome = run_all_repeats(inv, settings, messages);
  if (outcome != SimulationOutcome::complete) return outcome;
  inv.end_seed = inv.running_seed;
  warn_of_repeated_runs(inv);

  const RunSummary* runs = inv.runs.summaries.data();
  const CollationSettings collation = collation_settings(inv);
  if (p.display_opt == 5 && p.has_results_filename) {
    collate_reversal_arrs(runs, collation, 3, stdout, stdout);
    collate_reversal_arrs(runs, collation, 4, inv.streams.first, inv.streams.second);
  } else {
    collate_reversal_arrs(runs, collation, p.display_opt, inv.streams.first,
                          inv.streams.second);
  }
  return SimulationOutcome::complete;
}

namespace {

// The invocation in inv, whose allocations may throw std::bad_alloc.
int run_invocation(std::unique_ptr<Invocation>& inv, int argc, const char* const* argv) {
  inv = std::make_unique<Invocation>();
  Params& p = inv->params;
  if (parse_command_line(argc, argv, p) != ParseOutcome::run) return 1;
  if (check_params(p) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return 1;
  }

  init_expt_opt(p.expt_opt, perfect_performance, chance_performance, inv->expt_name);

  if (!coefficient_name_fits_rows(p) ||
      load_pfn_coeffs(p.pfn_opt, inv->pfn_coeffs, p.pfn_coefficient_filename.c_str(),
                      p.coeff_set_idx) != 0)
    return early_exit(*inv, "\n\nProblems loading pfn coefficient file. Early exit\n");
  inv->pfn = initialize_pfn(p.pfn_opt, inv->pfn_arr, inv->pfn_coeffs, 1, inv->pfn_name);
  if (!inv->pfn) return early_exit(*inv, "Problems in initialize_pfn().  Early exit.\n\n");
  if (open_results_streams(p.has_results_filename, p.results_filename, p.save_separately_flag,
                           p.display_opt, inv->streams) != 0)
    return early_exit(*inv, RESULTS_FILE_EXIT);

  const std::time_t start_time = std::time(nullptr);
  switch (simulate(*inv, stdout)) {
    case SimulationOutcome::complete:
      break;
    case SimulationOutcome::gave_up:
      return early_exit(*inv, "Run array length exceeded too many times. Early exit\n\n");
    case SimulationOutcome::out_of_memory:
      return early_exit(*inv, OUT_OF_MEMORY_EXIT);
  }

  // Results that did not reach their file or standard output make the
  // simulation a failure: the seed file then stays as it was.
  const bool files_failed = report_failed_writes(inv->streams, release(*inv));
  const bool stdout_written = standard_output_written(p, inv->streams);
  if (files_failed || !stdout_written) {
    std::fprintf(stderr, "%s", RESULTS_FILE_EXIT);
    return 1;
  }

  const int status = write_seed_file(inv->start_seed, inv->end_seed) == 0 ? 0 : 1;
  const std::time_t end_time = std::time(nullptr);
  std::fprintf(stdout, "\nTime taken = %d seconds\n",
               static_cast<int>(std::difftime(end_time, start_time)));
  std::fprintf(stdout, "All done\n");
  return status;
}

}  // namespace

namespace {

// Memory held back while an invocation runs, so that running out of memory
// can still be reported: when an allocation fails it is given back, which
// leaves room for the exception that carries the failure up to run_vantrel.
constexpr std::size_t MEMORY_RESERVE_BYTES = 256 * 1024;
void* memory_reserve = nullptr;

void give_back_reserve() {
  std::free(memory_reserve);
  memory_reserve = nullptr;
}

[[noreturn]] void out_of_memory() {
  give_back_reserve();
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

int run_vantrel(int argc, const char* const* argv) {
  memory_reserve = std::malloc(MEMORY_RESERVE_BYTES);
  if (!memory_reserve) {
    std::fprintf(stderr, "%s", OUT_OF_MEMORY_EXIT);
    return 1;
  }
  const std::new_handler previous_handler = std::set_new_handler(out_of_memory);
  struct Restore {
    std::new_handler handler;
    ~Restore() {
      std::set_new_handler(handler);
      give_back_reserve();
    }
  } restore{previous_handler};

  std::unique_ptr<Invocation> inv;
  try {
    return run_invocation(inv, argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever ran short, the invocation ends as one that ran out of memory
    // for its runs: what is written stays, the files are closed.
    if (!inv) {
      std::fprintf(stderr, "%s", OUT_OF_MEMORY_EXIT);
      return 1;
    }
    return early_exit(*inv, OUT_OF_MEMORY_EXIT);
  }
}

}  // namespace vantrel
