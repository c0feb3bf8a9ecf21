#include "driver/repeated_runs.h"

#include <algorithm>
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

  // Runs in order of their start seed, and by number among equal seeds.
  std::vector<int> by_seed(static_cast<std::size_t>(n_runs));
  for (int run = 0; run < n_runs; ++run) by_seed[static_cast<std::size_t>(run)] = run;
  std::sort(by_seed.begin(), by_seed.end(), [&](int a, int b) {
    return start_seeds[a] != start_seeds[b] ? start_seeds[a] < start_seeds[b] : a < b;
  });

  int first_copy = -1, its_original = -1;
  for (std::size_t group = 0; group < by_seed.size();) {
    std::size_t end = group + 1;
    while (end < by_seed.size() && start_seeds[by_seed[end]] == start_seeds[by_seed[group]])
      ++end;
    for (std::size_t later = group + 1; later < end; ++later) {
      const int run = by_seed[later];
      if (first_copy >= 0 && run >= first_copy) break;
      for (std::size_t earlier = group; earlier < later; ++earlier) {
        if (same_run(by_seed[earlier], run)) {
          first_copy = run;
          its_original = by_seed[earlier];
          break;
        }
      }
      if (first_copy == run) break;
    }
    group = end;
  }
  if (first_copy < 0) return false;
  copy_number = first_copy + 1;
  original_number = its_original + 1;
  return true;
}

}  // namespace vantrel
