#include "staircase/records.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantrel {
namespace {

// Transparent huge pages come in this size on x86-64; a mapping aligned to
// it and advised with MADV_HUGEPAGE takes one fault per 2 MiB instead of
// one per 4 KiB.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
constexpr std::size_t PAGE_BYTES = 4096;
// Below this many planned bytes an arena keeps to small pages: a huge page
// is cleared whole on its first touch, which for a short invocation costs
// more than the faults it saves.
constexpr std::size_t SMALL_ARENA_BYTES = std::size_t{8} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

void plan_arena(RecordArena& arena, int n_conds, int n_runs, std::size_t array_bytes) {
  arena = RecordArena{};
  if (n_conds > 0 && n_runs > 0)
    arena.planned_bytes =
        static_cast<std::size_t>(n_conds) * static_cast<std::size_t>(n_runs) * array_bytes;
}

// Map the planned arena: a large one rounded up to whole huge pages and
// aligned to one, a small one to whole pages. A refused mapping is
// remembered, so that the arrays come from the heap.
bool map_arena(RecordArena& arena) {
  const bool huge = arena.planned_bytes >= SMALL_ARENA_BYTES;
  const std::size_t unit = huge ? HUGE_PAGE_BYTES : PAGE_BYTES;
  const std::size_t capacity = round_up(arena.planned_bytes, unit);
  const std::size_t mapping_bytes = huge ? capacity + HUGE_PAGE_BYTES : capacity;
  void* mapping =
      mmap(nullptr, mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    arena.map_failed = true;
    return false;
  }
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = round_up(start, unit);
  arena.mapping = mapping;
  arena.mapping_bytes = mapping_bytes;
  arena.base = static_cast<unsigned char*>(mapping) + (aligned - start);
  arena.capacity = capacity;
  // Only advice: without huge pages the arena works the same, with more faults.
  if (huge) (void)madvise(arena.base, capacity, MADV_HUGEPAGE);
  return true;
}

void unmap_arena(RecordArena& arena) {
  if (arena.mapping) munmap(arena.mapping, arena.mapping_bytes);
  const std::size_t planned_bytes = arena.planned_bytes;
  arena = RecordArena{};
  arena.planned_bytes = planned_bytes;
}

bool in_arena(const RecordArena& arena, const void* array) {
  const unsigned char* byte = static_cast<const unsigned char*>(array);
  return arena.base && byte >= arena.base && byte < arena.base + arena.capacity;
}

// The next n_bytes of the arena, zeroed, or null when it has no room (or
// none is planned, or it cannot be mapped).
void* take_from_arena(RecordArena& arena, std::size_t n_bytes) {
  if (arena.planned_bytes == 0 || arena.map_failed) return nullptr;
  if (!arena.base && !map_arena(arena)) return nullptr;
  if (n_bytes > arena.capacity - arena.used) return nullptr;
  const std::size_t offset = arena.used;
  unsigned char* array = arena.base + offset;
  // Space below zeroed_from was handed out before and released: clear it.
  if (offset < arena.zeroed_from)
    std::memset(array, 0, std::min(n_bytes, arena.zeroed_from - offset));
  arena.used = offset + n_bytes;
  if (arena.used > arena.zeroed_from) arena.zeroed_from = arena.used;
  arena.latest = offset;
  arena.has_latest = true;
  return array;
}

// Give an array back: heap arrays are freed; the arena takes back only its
// latest array, the one an overrun retry releases.
void give_back(RecordArena& arena, void* array) {
  if (!array) return;
  if (!in_arena(arena, array)) {
    std::free(array);
    return;
  }
  if (arena.has_latest && static_cast<unsigned char*>(array) == arena.base + arena.latest) {
    arena.used = arena.latest;
    arena.has_latest = false;
  }
}

// Keep the first n_bytes of the latest array: the arena hands out the rest
// again. Were its unwritten bytes the arena's last dirty ones, everything
// from the new end on reads zero.
void trim_latest(RecordArena& arena, const void* array, std::size_t n_bytes) {
  if (!arena.has_latest || static_cast<const unsigned char*>(array) != arena.base + arena.latest)
    return;
  const std::size_t end = arena.latest + n_bytes;
  if (end >= arena.used) return;
  if (arena.zeroed_from == arena.used) arena.zeroed_from = end;
  arena.used = end;
}

template <typename Record>
int init_grid_array(ArrayGrid<Record>& grid, int cond, int repeat, int n_records) {
  Record*& cell = grid[cond][repeat];
  cell = nullptr;
  if (n_records <= 0) return -1;
  const std::size_t n_bytes = static_cast<std::size_t>(n_records) * sizeof(Record);
  void* array = take_from_arena(grid.arena, n_bytes);
  if (!array) array = std::calloc(static_cast<std::size_t>(n_records), sizeof(Record));
  if (!array) return -1;
  cell = static_cast<Record*>(array);
  return 0;
}

template <typename Record>
void free_grid_array(ArrayGrid<Record>& grid, int cond, int repeat) {
  Record*& cell = grid[cond][repeat];
  give_back(grid.arena, cell);
  cell = nullptr;
}

template <typename Record>
void free_all_grid_arrays(ArrayGrid<Record>& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) {
      Record*& cell = grid[c][r];
      if (cell && !in_arena(grid.arena, cell)) std::free(cell);
      cell = nullptr;
    }
  unmap_arena(grid.arena);
}

}  // namespace

void* allocate_null_cells(std::size_t bytes) {
  void* cells = std::calloc(1, bytes);
  if (!cells) throw std::bad_alloc();
  return cells;
}

void initialize_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) grid[c][r] = nullptr;
  plan_arena(grid.arena, n_conds, n_runs, MAX_TRIALS_PER_RUN * sizeof(TrialRecord));
}

void initialize_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs) {
  for (int c = 0; c < n_conds; ++c)
    for (int r = 0; r < n_runs; ++r) grid[c][r] = nullptr;
  plan_arena(grid.arena, n_conds, n_runs, REVERSAL_ARRAY_LEN * sizeof(ChangepointRecord));
}

int init_run_array(RunArrayGrid& grid, int cond, int repeat, int n_records) {
  return init_grid_array(grid, cond, repeat, n_records);
}

int init_reversal_array(ReversalArrayGrid& grid, int cond, int repeat, int n_records) {
  if (init_grid_array(grid, cond, repeat, n_records) != 0) return -1;
  grid[cond][repeat][SEPARATOR_SLOT].X = SEPARATOR_LEVEL;
  return 0;
}

void free_run_array(RunArrayGrid& grid, int cond, int repeat) {
  free_grid_array(grid, cond, repeat);
}

void free_reversal_array(ReversalArrayGrid& grid, int cond, int repeat) {
  free_grid_array(grid, cond, repeat);
}

void trim_run_array(RunArrayGrid& grid, int cond, int repeat, int n_used) {
  const TrialRecord* array = grid[cond][repeat];
  if (array && in_arena(grid.arena, array))
    trim_latest(grid.arena, array, static_cast<std::size_t>(n_used) * sizeof(TrialRecord));
}

void free_all_run_array(RunArrayGrid& grid, int n_conds, int n_runs) {
  free_all_grid_arrays(grid, n_conds, n_runs);
}

void free_all_reversal_array(ReversalArrayGrid& grid, int n_conds, int n_runs) {
  free_all_grid_arrays(grid, n_conds, n_runs);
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

}  // namespace vantrel
