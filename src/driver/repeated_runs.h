#pragma once
// Runs that repeat earlier runs of the same invocation.
//
// Each run starts from the seed the run before handed on, and that seed is a
// function of the run's own draws, so the runs of an invocation walk a
// random mapping and can fall into a cycle: once a run starts where an
// earlier one started, with the same first direction, every later run
// copies a run before it. A start seed seen before is not enough: the run's
// first direction comes from the generator as the previous run left it, so
// the same seed can start a different run (for seed 154 and the default
// settings, run 4654 starts from the seed of run 2102 and differs from it).
//
// The seed fixes every draw of a run's trials, and the draws with the first
// direction fix every level, answer and changepoint: two runs with the same
// start seed and first direction are the same run, and so are the same
// length. Of two runs from one seed with other first directions, the one
// whose first change of level is a changepoint ends at an earlier trial, so
// the start seed, the first direction and the length tell runs apart just
// as their trials do.
//
// The check reads of each run its RunKey, 8 bytes, and needs a table of
// repeated_run_slots(n_runs) entries; the driver allocates both before the
// runs, so that nothing is allocated after them.
//
// Example: seed 31 with the default settings: run 2809 starts from the seed
// of run 597 with the same first direction, so runs 2809 onward repeat runs
// 597 onward.

#include <cstddef>
#include <cstdint>

#include "staircase/records.h"

namespace vantrel {

/// What the check compares of a run.
struct RunKey {
  std::int32_t start_seed = 0;         ///< running seed the run began from
  std::int16_t last_main_trial = 0;    ///< its last trial, from 0
  std::int16_t initial_direction = 0;  ///< direction its first changepoint ends
};

/// The key of a run from its summary.
RunKey key_of_run(const RunSummary& summary);

/// Entries of the table find_first_repeated_run needs for n_runs runs: the
/// power of two at or above 2 * n_runs, so that at most half are used.
std::size_t repeated_run_slots(int n_runs);

/// The first completed run that repeats an earlier one: the same start
/// seed, first direction and last trial (runs[i] the key of run i + 1,
/// runs numbered from 1 in order). Returns true with the numbers in
/// copy_number and original_number (the earliest run it repeats), or false
/// when every run is distinct. slots is the table, overwritten.
/// REQUIRES: slots has repeated_run_slots(n_runs) entries.
[[nodiscard]] bool find_first_repeated_run(const RunKey* runs, int n_runs, std::int32_t* slots,
                                           int& copy_number, int& original_number);

}  // namespace vantrel
