#pragma once
// The simulation driver: one invocation from the command line to its
// reports, the seed file and the exit status.
//
// run_vantrel is the whole invocation. Its middle, simulate, is callable on
// its own so that the simulation can be timed in process: with the
// function selected and the results streams set, it runs every repeat and
// collates them, printing only what the output plan sends somewhere.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "cli/params.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "results/output_plan.h"
#include "results/results_files.h"
#include "staircase/run_block.h"
#include "staircase/records.h"

namespace vantrel {

/// Everything one invocation holds.
struct Invocation {
  Params params;
  std::unique_ptr<RunArrayGrid> run_grid = std::make_unique<RunArrayGrid>();
  std::unique_ptr<ReversalArrayGrid> reversal_grid = std::make_unique<ReversalArrayGrid>();
  PfnCoeffs pfn_coeffs = {};
  PsychometricFn pfn = nullptr;  ///< the selected function
  NameBuf expt_name = "";
  NameBuf rule_long_name = "";
  NameBuf adaptive_name = "";
  NameBuf pfn_name = "";
  OutputPlan plan;  ///< where each output goes, from params
  ResultsStreams streams;
  std::int32_t start_seed = 0;
  std::int32_t running_seed = 0;
  std::int32_t end_seed = 0;
  int overrun_ct = 0;  ///< runs that hit the trial limit, over the invocation
};

/// Run one invocation; returns the process's exit status (0 only for a
/// complete simulation).
int run_vantrel(int argc, const char* const* argv);

/// Null both grids over the block of params (max_num_conds x n_repeats).
void null_grids(Invocation& inv);

/// What every run of an invocation shares: the run parameters of p, the
/// function, the streams of the trace (nullptr: none) and of the early-exit
/// line, and the name buffers each run fills.
RunSettings run_settings(const Params& p, PsychometricFn pfn, std::FILE* trace,
                         std::FILE* early_exit, NameBuf& expt_name, NameBuf& rule_long_name,
                         NameBuf& adaptive_name);

enum class SimulationOutcome {
  complete,       ///< every repeat ran; end_seed is set and the report written
  gave_up,        ///< the eleventh overrun; nothing collated
  out_of_memory,  ///< an array could not be allocated; nothing collated
};

/// Seed the generator with params.seed, run every repeat (retrying
/// overruns), set end_seed and collate, each output going where inv.plan
/// says. The arrays stay held until release. REQUIRES: null_grids, the
/// experiment type, the function, the plan and the results streams are set
/// up.
SimulationOutcome simulate(Invocation& inv);

/// Release every array, then finish the results files that are open, with
/// a line on standard error for each that lost some of its writes. Returns
/// whether every file took all it was given.
bool release(Invocation& inv);

}  // namespace vantrel
