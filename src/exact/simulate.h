#pragma once
// An unbiased simulation beside the chain, for what the chain cannot give
// exactly: the cutoff pass, the smallest and largest estimate. The runs go
// through the staircase's own trial loop and percent conversion, but draw
// from the counter-based generator (exact/counter_draws.h), run i from the
// stream keyed by (seed, i), a retry after an overrun continuing the same
// stream. So the runs are independent, never cycle, and give the same
// figures for a seed whatever the number of threads.
//
// Example: simulate_runs(setting, 6.0, 30000, 1, 8, figures) runs 30000
// runs of the default setting on 8 threads; figures.unlimited.figures.mean
// lies within a few standard errors of exact_figures' mean.

#include <cstdint>

#include "exact/chain.h"

namespace vantrel {

/// The figures of one statistics pass over the simulated runs, as the
/// simulator's report computes them (sd with n - 1), with the smallest and
/// largest run estimate. p_overrun is the share of attempts that overran.
struct SimulatedPass {
  ExactFigures figures;
  double min = 0;
  double max = 0;
  std::int64_t n = 0;  ///< runs in the pass
};

struct SimulatedFigures {
  SimulatedPass unlimited;  ///< every run whose own stdev is below 999.99
  SimulatedPass cutoff;     ///< every run whose own stdev is below the cutoff
  std::int64_t overruns = 0;
};

/// Attempts at one run before the simulation gives up on the setting.
inline constexpr int MAX_ATTEMPTS_PER_RUN = 100000;

/// Simulate n_runs runs of setting on threads threads (at least 1).
/// Returns 0, or -1 when some run overran MAX_ATTEMPTS_PER_RUN times.
/// REQUIRES: what exact_figures requires, max_trials MAX_TRIALS_PER_RUN,
/// n_runs >= 1.
[[nodiscard]] int simulate_runs(const ExactSetting& setting, double stdev_cutoff,
                                std::int64_t n_runs, std::int64_t seed, int threads,
                                SimulatedFigures& figures);

}  // namespace vantrel
