#pragma once
// Per-run storage: the trial records of a run array, the changepoint records
// of a reversal array, the summary of each completed run, and two pointer
// grids that can keep every run's arrays of an invocation.
//
// Reversal array slots: 0 .. max_num_reversals-1 the run's changepoints in
// order; 32 the separator (X = -9999999999.99); 33..37 the run's summary;
// everything else zero.
//
// A grid hands out its arrays from one zero-filled arena, mapped when the
// first array of its block is asked for and released with the block: 30000
// separate allocations would each fault their own pages in, and at the
// default size that costs more than the simulation itself. An arena of a
// large block is mapped so that the kernel may back it with 2 MiB pages; a
// small one keeps to 4 KiB pages, so that a short invocation clears no more
// than it uses.
//
// A run uses on average about a quarter of its 384 trial records. When it
// ends, the records it never wrote (all zero) go back to the arena with
// trim_run_array, and the next run's array starts right after its last
// trial; only the used trials stay in memory, and the kernel clears only
// the pages they fill.
//
// Example: after initialize_all_run_array(grid, 1, 30000), the calls
// init_run_array(grid, 0, r, 384) and, after run r's 98 trials,
// trim_run_array(grid, 0, r, 98), for r = 0, 1, ..., hand out zeroed arrays
// 980 bytes apart in one mapping; free_all_run_array(grid, 1, 30000) unmaps
// it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "staircase/limits.h"

namespace vantrel {

/// One trial of a run. Packed to 10 bytes: a run array is 3840 bytes
/// instead of 6144 with the padding.
struct __attribute__((packed, aligned(2))) TrialRecord {
  double X = 0;              ///< level at which the trial was presented
  std::int16_t correct = 0;  ///< 1 correct, 0 incorrect
};

static_assert(sizeof(TrialRecord) == 10);

/// One changepoint (or summary) slot of a reversal array.
struct ChangepointRecord {
  double X = 0;                ///< level of the trial where it was detected
  std::int32_t idx = 0;        ///< that trial's index in the run, from 0
  std::int32_t direction = 0;  ///< direction of travel it ends: +1 rise, -1 fall
};

/// A completed run as the statistics read it, taken from its reversal array
/// before the arrays go on to the next run: the summary of its main
/// changepoints, and what the check for repeated runs compares (the driver
/// keeps only that, as a RunKey, driver/repeated_runs.h).
struct RunSummary {
  double mean = 0;                     ///< mean level of the main changepoints
  double stdev = 0;                    ///< their stdev (NaN for a single one)
  std::int32_t first_main_trial = 0;   ///< trial of the first main changepoint, from 0
  std::int32_t last_main_trial = 0;    ///< trial of the last one: the run's last trial
  std::int32_t start_seed = 0;         ///< running seed the run began from
  std::int32_t initial_direction = 0;  ///< direction its first changepoint ends
};

static_assert(sizeof(RunSummary) == 32);

/// The zero-filled memory one grid hands its arrays out of, in order.
/// Bytes from zeroed_from on read zero; an array handed out below it is
/// cleared first.
struct RecordArena {
  std::size_t planned_bytes = 0;  ///< size the block needs; 0: no arena, use the heap
  bool map_failed = false;        ///< the mapping was refused; arrays come from the heap
  unsigned char* base = nullptr;  ///< first usable byte, null until mapped
  std::size_t capacity = 0;       ///< usable bytes from base
  std::size_t used = 0;           ///< bytes handed out (the next array starts here)
  std::size_t zeroed_from = 0;    ///< bytes from here on read zero
  std::size_t latest = 0;         ///< offset of the latest array, while it is held
  bool has_latest = false;        ///< whether latest names a held array
  void* mapping = nullptr;        ///< the mapping as obtained, for its release
  std::size_t mapping_bytes = 0;  ///< its length
};

/// The cells of a grid, null from the start: they come from calloc, which
/// gets them as fresh pages from the kernel, so the pages of cells that an
/// invocation never reaches are never touched (a grid has 240 kB of cells,
/// a run of one repeat uses 8 bytes). Throws std::bad_alloc as new would.
void* allocate_null_cells(std::size_t bytes);

struct CellsRelease {
  void operator()(void* cells) const { std::free(cells); }
};

/// A pointer grid: cell [c][r] holds the array of run r of condition c, or
/// null before its run starts; arena is where the cells' arrays come from.
template <typename Record>
struct ArrayGrid {
  using Row = std::array<Record*, MAX_NUM_REPEATS>;
  using Cells = std::array<Row, MAX_NUM_CONDS>;
  std::unique_ptr<Cells, CellsRelease> cells{
      static_cast<Cells*>(allocate_null_cells(sizeof(Cells)))};
  RecordArena arena;
  Row& operator[](std::size_t cond) { return (*cells)[cond]; }
  const Row& operator[](std::size_t cond) const { return (*cells)[cond]; }
};
using RunArrayGrid = ArrayGrid<TrialRecord>;
using ReversalArrayGrid = ArrayGrid<ChangepointRecord>;

/// Null the cells [0, n_conds) x [0, n_runs) and plan the grid's arena for
/// that block: n_conds * n_runs run arrays of MAX_TRIALS_PER_RUN records,
/// or reversal arrays of REVERSAL_ARRAY_LEN records. Nothing is mapped yet.
/// REQUIRES: the grid holds no arrays (it is new or was freed).
void initialize_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs);
void initialize_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs);

/// Allocate a zero-filled array of n_records records into cell [cond][repeat]
/// of the grid (a reversal array with the separator's X set), from the
/// grid's arena while it has room, from the heap otherwise. The first call
/// maps the arena. Returns 0, or -1 (cell left null) when the memory cannot
/// be had. REQUIRES: the cell is null; n_records > SEPARATOR_SLOT for a
/// reversal array.
[[nodiscard]] int init_run_array(RunArrayGrid& grid, int cond, int repeat, int n_records);
[[nodiscard]] int init_reversal_array(ReversalArrayGrid& grid, int cond, int repeat, int n_records);

/// Release the array of cell [cond][repeat] and null the cell (before an
/// overrun retry). When it is the grid's latest array its space is handed
/// out again, cleared, by the next allocation.
void free_run_array(RunArrayGrid& grid, int cond, int repeat);
void free_reversal_array(ReversalArrayGrid& grid, int cond, int repeat);

/// Give the records of cell [cond][repeat] from n_used on back to the grid,
/// after its run: the next array starts at record n_used of this one. The
/// cell keeps its first n_used records until it is released. Only the
/// grid's latest arena array gives its tail back; for any other array this
/// does nothing. REQUIRES: the records from n_used on were not written
/// since the array was allocated (they read zero), 0 <= n_used.
void trim_run_array(RunArrayGrid& grid, int cond, int repeat, int n_used);

/// Release every non-null cell of the block, null it, and unmap the arena.
void free_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs);
void free_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs);

/// A single array on the heap, outside any grid (the functions above free
/// heap cells of a grid too).
/// Allocate a zero-filled array of n_records trial records into cell.
/// Returns 0, or -1 (cell left null) when the memory cannot be had.
[[nodiscard]] int init_run_array(TrialRecord*& cell, int n_records);

/// Allocate a zero-filled array of n_records changepoint records into cell
/// and set X of the separator slot. REQUIRES: n_records > SEPARATOR_SLOT.
/// Returns 0, or -1 (cell left null) when the memory cannot be had.
[[nodiscard]] int init_reversal_array(ChangepointRecord*& cell, int n_records);

/// Release a heap array from the two functions above and null the cell.
void free_run_array(TrialRecord*& cell);
void free_reversal_array(ChangepointRecord*& cell);

}  // namespace vantrel
