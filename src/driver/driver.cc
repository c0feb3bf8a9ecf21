#include "driver/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/params.h"
#include "driver/repeated_runs.h"
#include "pfn/catalogue.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "results/output_plan.h"
#include "results/results_files.h"
#include "results/results_table.h"
#include "results/seed_file.h"
#include "staircase/generator.h"
#include "staircase/rules.h"
#include "staircase/run_block.h"
#include "stats/collate.h"
#include "stats/summary.h"

namespace vantrel {
namespace {

/// Overruns allowed over a whole invocation; the next one ends it.
constexpr int MAX_OVERRUN_RETRIES = 10;

constexpr const char* RESULTS_FILE_EXIT = "\n\nResults-file error in main(). Early exit\n";
constexpr const char* OUT_OF_MEMORY_EXIT = "\n\nNot enough memory for the run arrays. Early exit\n";

int early_exit(Invocation& inv, const char* line) {
  std::fprintf(stderr, "%s", line);
  (void)release(inv);
  return 1;
}

// Results rows carry the coefficient file's name as a field: a tab or a
// line break in it would make rows that no reader can split. Checked before
// the file is opened; false after its message.
bool coefficient_name_fits_rows(const Params& p, const OutputPlan& plan) {
  if (plan.rows[UNLIMITED_PASS] == Destination::none) return true;
  if (p.pfn_coefficient_filename.find_first_of("\t\n\r") == std::string::npos) return true;
  std::fprintf(stderr,
               "Error: the coefficient file name may not contain a tab or a line break when "
               "results rows are written\n");
  return false;
}

// Whether standard output took all it was given, when it carries results:
// the text report, or the header and rows without a results file. After
// "Error: writing results to standard output failed: REASON".
bool standard_output_written(Invocation& inv) {
  ResultsStream& out = inv.streams.standard_output;
  if (out.finish() == 0 || !carries_results(inv.plan, Destination::standard_output)) return true;
  report_failed_writes(out);
  return false;
}

// The keys of n_runs runs and the check's table, before any run, so that
// no allocation can fail once the runs have begun. False when the memory
// cannot be had.
bool allocate_run_storage(RunStorage& runs, int n_runs) {
  try {
    runs.keys.assign(static_cast<std::size_t>(n_runs), RunKey{});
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
// from the seed the overrun handed on. Each completed run goes into the
// collation and leaves its key, with the seed its successful attempt began
// from.
SimulationOutcome run_all_repeats(Invocation& inv, const RunSettings& settings) {
  const Params& p = inv.params;
  RunStorage& runs = inv.runs;
  ResultsStream* const changepoints = inv.streams.at(inv.plan.changepoints);
  ResultsStream* const run_line = inv.streams.at(inv.plan.run_line);
  std::FILE* const messages = inv.streams.file(inv.plan.messages);
  std::string listing;
  const RunBlockFn run = run_block_for(inv.pfn);
  for (int c = 0; c < p.max_num_conds; ++c) {
    for (int r = 0; r < p.n_repeats; ++r) {
      const std::int32_t start_seed = inv.running_seed;
      const int result = run(settings, runs.run_arr, runs.reversal_arr, inv.running_seed, r);
      if (result == 0) {
        crunch_reversal_arr(runs.reversal_arr, p.n_initial_changepoints, p.last_main_reversal_idx);
        const RunSummary summary = summary_of_run(runs.reversal_arr, p.n_initial_changepoints,
                                                  p.last_main_reversal_idx, start_seed);
        collate_run(summary, inv.collation);
        runs.keys[static_cast<std::size_t>(c) * p.n_repeats + r] = key_of_run(summary);
        if (changepoints) {
          listing.clear();
          format_changepoint_listing(runs.reversal_arr, p.reversal_highest_index, listing);
          changepoints->write_text(listing);
        }
        if (run_line) {
          listing.clear();
          format_run_line(runs.reversal_arr, r, p.n_repeats, inv.running_seed, listing);
          run_line->write_text(listing);
        }
        continue;
      }
      ++inv.overrun_ct;
      const bool giving_up = inv.overrun_ct > MAX_OVERRUN_RETRIES;
      if (messages)
        std::fprintf(messages, "\nRun length exceeds array bounds:  overrun_ct = %d.  %s\n",
                     inv.overrun_ct, giving_up ? "Giving up." : "Trying again...");
      if (giving_up) return SimulationOutcome::gave_up;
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
  if (!find_first_repeated_run(inv.runs.keys.data(), n_runs, inv.runs.repeated_slots.data(),
                               copy_number, original_number))
    return;
  std::fflush(stdout);  // after everything the runs printed, also in a merged log
  std::fprintf(stderr,
               "Warning: run %d starts from the seed of run %d; runs %d to %d repeat earlier "
               "runs, so only %d of the %d runs are distinct.\n",
               copy_number, original_number, copy_number, n_runs, copy_number - 1, n_runs);
}

}  // namespace

RunSettings run_settings(const Params& p, PsychometricFn pfn, std::FILE* trace,
                         std::FILE* early_exit, const char* expt_name, NameBuf& rule_long_name,
                         NameBuf& adaptive_name) {
  RunSettings settings = {.pfn = pfn,
                          .starting_level = p.starting_level,
                          .starting_step_size = p.starting_step_size,
                          .final_step_size = p.final_step_size,
                          .max_num_reversals = p.max_num_reversals,
                          .n_initial_changepoints = p.n_initial_changepoints,
                          .trace = trace,
                          .out = early_exit,
                          .expt_name = expt_name,
                          .n_repeats = p.n_repeats};
  // The command line admits only the rules of the table, and every one of
  // them moves the level at one incorrect answer, as the run requires.
  if (!set_run_rule(settings, p.adaptive_opt, rule_long_name, adaptive_name)) std::abort();
  settings.branch_free = branch_free_pays(pfn, settings.num_correct_needed);
  return settings;
}

bool release(Invocation& inv) { return close_results_files(inv.streams); }

SimulationOutcome simulate(Invocation& inv) {
  const Params& p = inv.params;
  if (!allocate_run_storage(inv.runs, p.max_num_conds * p.n_repeats))
    return SimulationOutcome::out_of_memory;
  RunSettings settings = run_settings(p, inv.pfn, inv.streams.file(inv.plan.trace),
                                      inv.streams.file(inv.plan.early_exit), inv.expt_name,
                                      inv.rule_long_name, inv.adaptive_name);
  // Without the memory for the graph the runs evaluate the function at every
  // trial: the same runs.
  if (reset_level_graph(inv.runs.graph, p.starting_step_size, p.final_step_size,
                        settings.rule_sign))
    settings.graph = &inv.runs.graph;
  vantrel::srandom(p.seed);
  inv.start_seed = p.seed;
  inv.running_seed = p.seed;
  inv.overrun_ct = 0;

  begin_collation(collation_settings(inv), inv.collation);
  const SimulationOutcome outcome = run_all_repeats(inv, settings);
  if (outcome != SimulationOutcome::complete) return outcome;
  finish_collation(inv.collation);
  inv.end_seed = inv.running_seed;
  warn_of_repeated_runs(inv);

  // Every pass's text report first, then every pass's row: with no results
  // file both go to standard output in that order.
  const CollationSettings settings_of_collation = collation_settings(inv);
  const Collation& collation = inv.collation;
  std::string text;
  for (int pass = 0; pass < collation.n_passes; ++pass) {
    if (ResultsStream* out = inv.streams.at(inv.plan.report[pass])) {
      format_pass(settings_of_collation, collation, pass, true, text);
      out->write_text(text);
    }
  }
  for (int pass = 0; pass < collation.n_passes; ++pass) {
    if (ResultsStream* out = inv.streams.at(inv.plan.rows[pass])) {
      format_pass(settings_of_collation, collation, pass, false, text);
      out->write_row(text);
    }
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
  inv->plan = plan_outputs(p.display_opt, p.has_results_filename, p.results_filename.empty(),
                           p.save_separately_flag);

  init_expt_opt(p.expt_opt, perfect_performance, chance_performance, inv->expt_name);

  std::FILE* const messages = inv->streams.file(inv->plan.messages);
  if (!coefficient_name_fits_rows(p, inv->plan) ||
      load_pfn_coeffs(p.pfn_opt, inv->pfn_coeffs, p.pfn_coefficient_filename.c_str(),
                      p.coeff_set_idx, messages) != 0)
    return early_exit(*inv, "\n\nProblems loading pfn coefficient file. Early exit\n");
  PfnArr pfn_arr = {};
  inv->pfn = initialize_pfn(p.pfn_opt, pfn_arr, inv->pfn_coeffs, messages, inv->pfn_name);
  if (!inv->pfn) return early_exit(*inv, "Problems in initialize_pfn().  Early exit.\n\n");
  if (open_results_streams(inv->plan, p.results_filename, inv->streams) != 0)
    return early_exit(*inv, RESULTS_FILE_EXIT);

  const std::time_t start_time = std::time(nullptr);
  switch (simulate(*inv)) {
    case SimulationOutcome::complete:
      break;
    case SimulationOutcome::gave_up:
      return early_exit(*inv, "Run array length exceeded too many times. Early exit\n\n");
    case SimulationOutcome::out_of_memory:
      return early_exit(*inv, OUT_OF_MEMORY_EXIT);
  }

  // Results that did not reach their file or standard output make the
  // simulation a failure: the seed file then stays as it was.
  const bool files_written = release(*inv);
  const bool stdout_written = standard_output_written(*inv);
  if (!files_written || !stdout_written) {
    std::fprintf(stderr, "%s", RESULTS_FILE_EXIT);
    return 1;
  }

  const int status = write_seed_file(inv->start_seed, inv->end_seed) == 0 ? 0 : 1;
  const std::time_t end_time = std::time(nullptr);
  std::FILE* const closing = inv->streams.file(inv->plan.messages);
  std::fprintf(closing, "\nTime taken = %d seconds\n",
               static_cast<int>(std::difftime(end_time, start_time)));
  std::fprintf(closing, "All done\n");
  return status;
}

}  // namespace

namespace {

// Memory held back while an invocation runs, so that running out of memory
// can still be reported: when an allocation fails it is given back, which
// leaves room for the exception that carries the failure up to run_vantrel.
constexpr std::size_t MEMORY_RESERVE_BYTES = 64 * 1024;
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
