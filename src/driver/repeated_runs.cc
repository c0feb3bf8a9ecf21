#include "driver/repeated_runs.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace vantrel {

bool find_first_repeated_run(const RunArrayGrid& run_grid,
                             const ReversalArrayGrid& reversal_grid,
                             const std::int32_t* start_seeds, int max_num_conds, int n_repeats,
                             int last_main_reversal_idx, int& copy_number,
                             int& original_number) {
  const int n_runs = max_num_conds * n_repeats;
  auto trials_of = [&](int run) {
    return run_grid[run / n_repeats][run % n_repeats];
  };
  auto length_of = [&](int run) {
    return reversal_grid[run / n_repeats][run % n_repeats][last_main_reversal_idx].idx + 1;
  };
  auto same_run = [&](int a, int b) {
    const int length = length_of(a);
    return length == length_of(b) && length > 0 &&
           std::memcmp(trials_of(a), trials_of(b),
                       static_cast<std::size_t>(length) * sizeof(TrialRecord)) == 0;
  };

  // A hash table of the runs seen so far, by start seed, with linear
  // probing: the runs of one seed lie along its probe sequence in the order
  // they were entered, so the first of them that matches is the earliest.
  // Taking the runs in order, the first that matches an earlier one is the
  // first copy. At most half the slots are used, so probes stay short.
  int slot_bits = 0;
  while ((std::size_t{1} << slot_bits) < 2 * static_cast<std::size_t>(n_runs)) ++slot_bits;
  const std::size_t mask = (std::size_t{1} << slot_bits) - 1;
  auto home_slot = [slot_bits](std::int32_t seed) -> std::size_t {
    // Fibonacci hashing: the top slot_bits bits of the 32-bit product.
    const std::uint32_t product = static_cast<std::uint32_t>(seed) * 2654435769U;
    return slot_bits == 0 ? 0 : product >> (32 - slot_bits);
  };
  std::vector<int> slots(mask + 1, -1);
  for (int run = 0; run < n_runs; ++run) {
    std::size_t slot = home_slot(start_seeds[run]);
    for (; slots[slot] >= 0; slot = (slot + 1) & mask) {
      const int earlier = slots[slot];
      if (start_seeds[earlier] == start_seeds[run] && same_run(earlier, run)) {
        copy_number = run + 1;
        original_number = earlier + 1;
        return true;
      }
    }
    slots[slot] = run;
  }
  return false;
}

}  // namespace vantrel
