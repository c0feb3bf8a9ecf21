// vantrel-floor: the floor loop as a whole process, for timing it side by
// side with vantrel's default invocation.

#include <cstdio>

#include "floor_loop.h"

int main() {
  const vantrel::FloorSettings settings;
  const vantrel::FloorResult result = vantrel::run_floor(settings);
  std::printf("floor: %d runs, %ld trials\n", settings.n_runs, result.n_trials);
  std::printf("mean = %5.4f,  end_seed = %10ld\n", result.mean_estimate,
              static_cast<long>(result.end_seed));
  return 0;
}
