#include "staircase/records.h"

#include <cstdlib>

namespace vantrel {

void initialize_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) grid[c][r] = nullptr;
}

void initialize_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) grid[c][r] = nullptr;
}

int init_run_array(TrialRecord*& cell, int n_records) {
  cell = static_cast<TrialRecord*>(std::calloc(n_records, sizeof(TrialRecord)));
  return cell ? 0 : -1;
}

int init_reversal_array(ChangepointRecord*& cell, int n_records) {
  cell = static_cast<ChangepointRecord*>(std::calloc(n_records, sizeof(ChangepointRecord)));
  if (!cell) return -1;
  cell[SEPARATOR_SLOT].X = SEPARATOR_LEVEL;
  return 0;
}

void free_run_array(TrialRecord*& cell) {
  std::free(cell);
  cell = nullptr;
}

void free_reversal_array(ChangepointRecord*& cell) {
  std::free(cell);
  cell = nullptr;
}

void free_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) free_run_array(grid[c][r]);
}

void free_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) free_reversal_array(grid[c][r]);
}

}  // namespace vantrel
