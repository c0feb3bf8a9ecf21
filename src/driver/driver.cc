#include "driver/driver.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "cli/params.h"
#include "driver/results_files.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "staircase/generator.h"
#include "staircase/records.h"
#include "staircase/rules.h"
#include "staircase/run_block.h"
#include "stats/collate.h"
#include "stats/summary.h"

namespace vantrel {
namespace {

/// Overruns allowed over a whole invocation; the next one ends it.
constexpr int MAX_OVERRUN_RETRIES = 10;

/// Everything one invocation holds.
struct Invocation {
  Params params;
  std::unique_ptr<RunArrayGrid> run_grid = std::make_unique<RunArrayGrid>();
  std::unique_ptr<ReversalArrayGrid> reversal_grid = std::make_unique<ReversalArrayGrid>();
  PfnCoeffs pfn_coeffs = {};
  PfnArr pfn_arr = {};
  PsychometricFn pfn = nullptr;
  NameBuf expt_name = "";
  NameBuf rule_long_name = "";
  NameBuf adaptive_name = "";
  NameBuf pfn_name = "";
  ResultsStreams streams;
  std::int32_t start_seed = 0;
  std::int32_t running_seed = 0;
  std::int32_t end_seed = 0;
  int overrun_ct = 0;
};

int release(Invocation& inv) {
  return clean_up(*inv.reversal_grid, *inv.run_grid, inv.params.max_num_conds,
                  inv.params.n_repeats, inv.streams.first_opened, inv.streams.second_opened,
                  inv.streams.first, inv.streams.second);
}

int early_exit(Invocation& inv, const char* line) {
  std::fprintf(stderr, "%s", line);
  release(inv);
  return 1;
}

enum class RepeatsOutcome { complete, gave_up, out_of_memory };

// Step 9: every repeat, with the seed chained from run to run and overruns
// retried from the seed the overrun handed on.
RepeatsOutcome run_all_repeats(Invocation& inv) {
  const Params& p = inv.params;
  for (int c = 0; c < p.max_num_conds; ++c) {
    for (int r = 0; r < p.n_repeats; ++r) {
      TrialRecord*& run_arr = (*inv.run_grid)[c][r];
      ChangepointRecord*& reversal_arr = (*inv.reversal_grid)[c][r];
      if (init_run_array(run_arr, MAX_TRIALS_PER_RUN) != 0 ||
          init_reversal_array(reversal_arr, REVERSAL_ARRAY_LEN) != 0)
        return RepeatsOutcome::out_of_memory;
      const int result =
          run_block(inv.pfn, run_arr, reversal_arr, p.starting_level, p.starting_step_size,
                    p.final_step_size, p.max_num_reversals, p.n_initial_changepoints,
                    p.expt_opt, p.adaptive_opt, 1, p.display_opt, inv.streams.first,
                    inv.expt_name, inv.rule_long_name, inv.adaptive_name, inv.running_seed, r,
                    p.n_repeats);
      if (result == 0) {
        crunch_reversal_arr(reversal_arr, p.n_initial_changepoints, p.last_main_reversal_idx);
        if (p.display_opt == 1 || p.display_opt == 2)
          display_reversal_arr(reversal_arr, p.reversal_highest_index, p.max_num_reversals, r,
                               p.n_repeats, p.display_opt, inv.streams.first,
                               inv.running_seed);
        continue;
      }
      ++inv.overrun_ct;
      if (inv.overrun_ct > MAX_OVERRUN_RETRIES) {
        std::fprintf(stdout, "\nRun length exceeds array bounds:  overrun_ct = %d.  Giving up.\n",
                     inv.overrun_ct);
        return RepeatsOutcome::gave_up;
      }
      std::fprintf(stdout,
                   "\nRun length exceeds array bounds:  overrun_ct = %d.  Trying again...\n",
                   inv.overrun_ct);
      free_run_array(run_arr);
      free_reversal_array(reversal_arr);
      --r;
    }
  }
  return RepeatsOutcome::complete;
}

void collate(Invocation& inv, int report_type, std::FILE* out1, std::FILE* out2) {
  const Params& p = inv.params;
  collate_reversal_arrs(*inv.reversal_grid, p.max_num_conds, p.n_repeats,
                        p.n_initial_changepoints, p.last_main_reversal_idx,
                        p.n_final_changepoints, p.stdev_cutoff_value, p.starting_level,
                        p.starting_step_size, p.final_step_size, inv.start_seed, inv.end_seed,
                        p.expt_opt, p.adaptive_opt, p.pfn_opt, report_type, inv.expt_name,
                        inv.adaptive_name, inv.pfn_name, out1, out2,
                        p.pfn_coefficient_filename.c_str(), p.coeff_set_idx, inv.pfn_coeffs);
}

}  // namespace

int run_vantrel(int argc, const char* const* argv) {
  auto inv = std::make_unique<Invocation>();
  Params& p = inv->params;
  if (parse_command_line(argc, argv, p) != ParseOutcome::run) return 1;
  if (check_params(p) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return 1;
  }

  initialize_all_run_array(*inv->run_grid, p.max_num_conds, p.n_repeats);
  initialize_all_reversal_array(*inv->reversal_grid, p.max_num_conds, p.n_repeats);
  init_expt_opt(p.expt_opt, perfect_performance, chance_performance, inv->expt_name);

  if (load_pfn_coeffs(p.pfn_opt, inv->pfn_coeffs, p.pfn_coefficient_filename.c_str(),
                      p.coeff_set_idx) != 0)
    return early_exit(*inv, "\n\nProblems loading pfn coefficient file. Early exit\n");
  inv->pfn = initialize_pfn(p.pfn_opt, inv->pfn_arr, inv->pfn_coeffs, 1, inv->pfn_name);
  if (!inv->pfn) return early_exit(*inv, "Problems in initialize_pfn().  Early exit.\n\n");
  if (open_results_streams(p.has_results_filename, p.results_filename, p.save_separately_flag,
                           p.display_opt, inv->streams) != 0)
    return early_exit(*inv, "\n\nResults-file error in main(). Early exit\n");

  const std::time_t start_time = std::time(nullptr);
  vantrel::srandom(p.seed);
  inv->start_seed = p.seed;
  inv->running_seed = p.seed;
  inv->overrun_ct = 0;

  switch (run_all_repeats(*inv)) {
    case RepeatsOutcome::complete:
      break;
    case RepeatsOutcome::gave_up:
      return early_exit(*inv, "Run array length exceeded too many times. Early exit\n\n");
    case RepeatsOutcome::out_of_memory:
      return early_exit(*inv, "\n\nNot enough memory for the run arrays. Early exit\n");
  }
  inv->end_seed = inv->running_seed;

  if (p.display_opt == 5 && p.has_results_filename) {
    collate(*inv, 3, stdout, stdout);
    collate(*inv, 4, inv->streams.first, inv->streams.second);
  } else {
    collate(*inv, p.display_opt, inv->streams.first, inv->streams.second);
  }

  int status = 0;
  const ResultsStreams streams = inv->streams;
  const int failed_writes = release(*inv);
  if (failed_writes & 1)
    std::fprintf(stderr, "Error: writing results to %s failed\n", streams.first_name.c_str());
  if (failed_writes & 2)
    std::fprintf(stderr, "Error: writing results to %s failed\n", streams.second_name.c_str());
  if (failed_writes != 0) status = 1;

  if (write_seed_file(inv->start_seed, inv->end_seed) != 0) status = 1;

  const std::time_t end_time = std::time(nullptr);
  std::fprintf(stdout, "\nTime taken = %d seconds\n",
               static_cast<int>(std::difftime(end_time, start_time)));
  std::fprintf(stdout, "All done\n");

  const bool stdout_carries_results =
      p.display_opt != 0 && (streams.first_name.empty() || p.display_opt == 5);
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && stdout_carries_results) {
    std::fprintf(stderr, "Error: writing results to standard output failed\n");
    status = 1;
  }
  return status;
}

}  // namespace vantrel
