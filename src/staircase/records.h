#pragma once
// Per-run storage: the trial records of a run array, the changepoint records
// of a reversal array, and the two pointer grids the driver keeps for every
// run of an invocation.
//
// Reversal array slots: 0 .. max_num_reversals-1 the run's changepoints in
// order; 32 the separator (X = -9999999999.99); 33..37 the run's summary;
// everything else zero.

#include <array>
#include <cstdint>

#include "staircase/limits.h"

namespace vantrel {

/// One trial of a run.
struct TrialRecord {
  double X = 0;              ///< level at which the trial was presented
  std::int16_t correct = 0;  ///< 1 correct, 0 incorrect
};

/// One changepoint (or summary) slot of a reversal array.
struct ChangepointRecord {
  double X = 0;                ///< level of the trial where it was detected
  std::int32_t idx = 0;        ///< that trial's index in the run, from 0
  std::int32_t direction = 0;  ///< direction of travel it ends: +1 rise, -1 fall
};

/// A name buffer: experiment, rule or function name.
using NameBuf = char[NAME_BUF_LEN];

/// A psychometric function: percent correct at a level, without state.
using PsychometricFn = double (*)(double X);

/// Cell [c][r] holds run r of condition c, or null before its run starts.
using RunArrayGrid = std::array<std::array<TrialRecord*, MAX_NUM_REPEATS>, MAX_NUM_CONDS>;
using ReversalArrayGrid =
    std::array<std::array<ChangepointRecord*, MAX_NUM_REPEATS>, MAX_NUM_CONDS>;

/// Null the cells [0, n_conds) x [0, n_runs).
void initialize_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs);
void initialize_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs);

/// Allocate a zero-filled array of n_records trial records into cell.
/// Returns 0, or -1 (cell left null) when the memory cannot be had.
[[nodiscard]] int init_run_array(TrialRecord*& cell, int n_records);

/// Allocate a zero-filled array of n_records changepoint records into cell
/// and set X of the separator slot. REQUIRES: n_records > SEPARATOR_SLOT.
/// Returns 0, or -1 (cell left null) when the memory cannot be had.
[[nodiscard]] int init_reversal_array(ChangepointRecord*& cell, int n_records);

/// Release one cell's array and null the cell (used before an overrun retry).
void free_run_array(TrialRecord*& cell);
void free_reversal_array(ChangepointRecord*& cell);

/// Release every non-null cell of the block and null it.
void free_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs);
void free_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs);

}  // namespace vantrel
