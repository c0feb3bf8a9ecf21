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
#include <vector>

#include "cli/params.h"
#include "driver/repeated_runs.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "results/output_plan.h"
#include "results/results_files.h"
#include "staircase/limits.h"
#include "staircase/records.h"
#include "staircase/run_block.h"
#include "stats/collate.h"

namespace vantrel {

/// What the driver keeps of the runs. A run's trial records and changepoint
/// records are read only while it is the latest run, so every run fills the
/// same two arrays; the statistics take its summary as it completes
/// (collate_run), and the check for repeated runs reads its key afterwards.
/// The keys and the check's table are allocated before the first run.
struct RunStorage {
  TrialRecord run_arr[MAX_TRIALS_PER_RUN] = {};
  ChangepointRecord reversal_arr[REVERSAL_ARRAY_LEN] = {};
  std::vector<RunKey> keys;                  ///< [c * n_repeats + r]: cell [c][r]'s run
  std::vector<std::int32_t> repeated_slots;  ///< the table of find_first_repeated_run
  LevelGraph graph;                          ///< the levels the runs visit
};

/// Everything one invocation holds.
struct Invocation {
  Params params;
  RunStorage runs;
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
  int overrun_ct = 0;   ///< runs that hit the trial limit, over the invocation
  Collation collation;  ///< the statistics of the runs, once simulate completes
};

/// Run one invocation; returns the process's exit status (0 only for a
/// complete simulation).
int run_vantrel(int argc, const char* const* argv);

enum class SimulationOutcome {
  complete,       ///< every repeat ran; end_seed is set and the report written
  gave_up,        ///< the eleventh overrun; nothing collated
  out_of_memory,  ///< the run storage could not be allocated; nothing ran
};

/// What every run of an invocation shares: the run parameters of p with
/// its rule looked up once (set_run_rule, into the two name buffers), the
/// function, the streams of the trace (nullptr: none) and of the early-exit
/// line, and the experiment's name for the trace header.
RunSettings run_settings(const Params& p, PsychometricFn pfn, std::FILE* trace,
                         std::FILE* early_exit, const char* expt_name, NameBuf& rule_long_name,
                         NameBuf& adaptive_name);

/// Allocate the run storage, look the rule up, seed the generator with
/// params.seed, run every repeat (retrying overruns), set end_seed and
/// collate, each output going where inv.plan says. May be called again on
/// the same invocation. REQUIRES: the experiment type, the function, the
/// plan and the results streams are set up.
SimulationOutcome simulate(Invocation& inv);

/// Finish the results files that are open, with a line on standard error
/// for each that lost some of its writes. Returns whether every file took
/// all it was given.
bool release(Invocation& inv);

}  // namespace vantrel
