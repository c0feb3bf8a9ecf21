#pragma once
// Runs that repeat earlier runs of the same invocation.
//
// Each run starts from the seed the run before handed on, and that seed is a
// function of the run's own draws, so the runs of an invocation walk a
// random mapping and can fall into a cycle: once a run starts where an
// earlier one started, with the same trials, every later run copies a run
// before it. A start seed seen before is not enough: the run's first
// direction comes from the generator as the previous run left it, so the
// same seed can start a different run (for seed 154 and the default
// settings, run 4654 starts from the seed of run 2102 and differs from it).
//
// Example: seed 31 with the default settings: run 2809 starts from the seed
// of run 597 with the same trials, so runs 2809 onward repeat runs 597
// onward.

#include <cstdint>

#include "staircase/records.h"

namespace vantrel {

/// The first completed run that repeats an earlier one: the same start seed
/// (start_seeds[c * n_repeats + r] for the run of cell [c][r]: the running
/// seed its successful attempt began from) and the same trials, compared up
/// to the trial of its last main changepoint (reversal slot
/// last_main_reversal_idx). Runs are numbered from 1 in grid order. Returns
/// true with the numbers in copy_number and original_number (the earliest
/// run it repeats), or false when every run is distinct.
/// REQUIRES: every cell of the block holds a completed, crunched run.
[[nodiscard]] bool find_first_repeated_run(const RunArrayGrid& run_grid,
                                           const ReversalArrayGrid& reversal_grid,
                                           const std::int32_t* start_seeds, int max_num_conds,
                                           int n_repeats, int last_main_reversal_idx,
                                           int& copy_number, int& original_number);

}  // namespace vantrel
