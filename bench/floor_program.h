#pragma once
// The command line both floor programs share:
//   vantrel-floor [n_runs]        vantrel-fast-floor [n_runs]
// n_runs (1 to 30000, default 30000) is n_repeats of the invocation the
// floor stands for; the report names the mean estimate and the hand-over
// seed of the last run, as vantrel's report does.

#include <cstdio>
#include <cstdlib>

#include "floor_loop.h"
#include "staircase/limits.h"

namespace vantrel {

inline int run_floor_program(int argc, char** argv, const char* name,
                             FloorResult (*run)(const FloorSettings&)) {
  FloorSettings settings;
  if (argc > 2 || (argc == 2 && (std::atoi(argv[1]) < 1 || std::atoi(argv[1]) > MAX_NUM_REPEATS))) {
    std::fprintf(stderr, "usage: %s [n_runs]   (n_runs 1 to %d, default %d)\n", name,
                 MAX_NUM_REPEATS, settings.n_runs);
    return 1;
  }
  if (argc == 2) settings.n_runs = std::atoi(argv[1]);
  const FloorResult result = run(settings);
  std::printf("%s: %d runs, %ld trials\n", name, settings.n_runs, result.n_trials);
  std::printf("mean = %5.4f,  end_seed = %10ld\n", result.mean_estimate,
              static_cast<long>(result.end_seed));
  return 0;
}

}  // namespace vantrel
