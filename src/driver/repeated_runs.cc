#include "driver/repeated_runs.h"

namespace vantrel {
namespace {

int slot_bits_for(int n_runs) {
  int slot_bits = 0;
  while ((std::size_t{1} << slot_bits) < 2 * static_cast<std::size_t>(n_runs)) ++slot_bits;
  return slot_bits;
}

bool same_run(const RunKey& a, const RunKey& b) {
  return a.start_seed == b.start_seed && a.initial_direction == b.initial_direction &&
         a.last_main_trial == b.last_main_trial;
}

}  // namespace

RunKey key_of_run(const RunSummary& summary) {
  // A run's last trial is below MAX_TRIALS_PER_RUN and its direction +-1.
  return {.start_seed = summary.start_seed,
          .last_main_trial = static_cast<std::int16_t>(summary.last_main_trial),
          .initial_direction = static_cast<std::int16_t>(summary.initial_direction)};
}

std::size_t repeated_run_slots(int n_runs) { return std::size_t{1} << slot_bits_for(n_runs); }

bool find_first_repeated_run(const RunKey* runs, int n_runs, std::int32_t* slots, int& copy_number,
                             int& original_number) {
  // A hash table of the runs seen so far, by start seed, with linear
  // probing: the runs of one seed lie along its probe sequence in the order
  // they were entered, so the first of them that matches is the earliest.
  // Taking the runs in order, the first that matches an earlier one is the
  // first copy. At most half the slots are used, so probes stay short.
  const int slot_bits = slot_bits_for(n_runs);
  const std::size_t mask = (std::size_t{1} << slot_bits) - 1;
  auto home_slot = [slot_bits](std::int32_t seed) -> std::size_t {
    // Fibonacci hashing: the top slot_bits bits of the 32-bit product.
    const std::uint32_t product = static_cast<std::uint32_t>(seed) * 2654435769U;
    return slot_bits == 0 ? 0 : product >> (32 - slot_bits);
  };
  for (std::size_t slot = 0; slot <= mask; ++slot) slots[slot] = -1;
  for (int run = 0; run < n_runs; ++run) {
    std::size_t slot = home_slot(runs[run].start_seed);
    for (; slots[slot] >= 0; slot = (slot + 1) & mask) {
      const int earlier = slots[slot];
      if (same_run(runs[earlier], runs[run])) {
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
