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

#include <atomic>
#include <cstdint>
#include <vector>

#include "exact/chain.h"
#include "procedure/procedure.h"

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
/// Returns 0, -1 when some run overran MAX_ATTEMPTS_PER_RUN times, or -2
/// when *cancel became true (checked between rounds of 256 blocks of 1024
/// runs). Memory does not grow with n_runs.
/// REQUIRES: what exact_figures requires, max_trials MAX_TRIALS_PER_RUN,
/// n_runs >= 1.
[[nodiscard]] int simulate_runs(const ExactSetting& setting, double stdev_cutoff,
                                std::int64_t n_runs, std::int64_t seed, int threads,
                                SimulatedFigures& figures,
                                const std::atomic<bool>* cancel = nullptr);

// ---------------------------------------------------------------------------
// Any procedure, simulated.
//
// Each run follows the procedure's definitions trial by trial (as
// procedure_chain describes them) on the counter-based generator: run i
// draws from the stream keyed by (seed, i), its first value deciding the
// initial direction, then one value a trial; a retry after an overrun goes
// on in the same stream. A trial at level X is correct when the value's top
// 53 bits, as a fraction of 2^53, fall below observer_chance(X); for a
// catalogue function that is exactly the program's own comparison of its
// 31-bit draw. Runs are summed in blocks of 1024, each in run order and the
// blocks in block order, so the figures do not depend on the threads, and
// nothing is kept per run (unless the caller asks for the runs), so memory
// does not grow with the number of runs.
//
// Beyond the chain's estimators: median (of changepoints K+1..C) and
// ml_fit, the observer's own function shifted along the level axis to the
// maximum of the run's likelihood over all its trials, the estimate being
// ml_reference plus the shift. The shift is sought over the presented
// levels' span widened by that span on each side (at least one level), so a
// run whose answers favour no finite shift (all correct, say) gets the end
// of that range.
//
// Example:
//   SimulationOptions options;  // 30000 runs, seed 7777777, every core
//   ProcedureFigures f;
//   if (simulate_procedure(Procedure{}, Observer{}, options, f) == 0)
//     use(f.base.mean, f.se_mean);  // within a few se_mean of procedure_chain's mean

struct SimulatedRun;  // exact/request.h

/// How many runs, from which seed, on how many threads.
struct SimulationOptions {
  std::int64_t runs = 30000;
  std::int64_t seed = 7777777;
  int threads = 1;          ///< at least 1
  double ml_reference = 0;  ///< ml_fit: the level a perfect fit gives
};

/// The largest number of runs simulate_procedure takes.
inline constexpr std::int64_t MAX_SIMULATED_RUNS = std::int64_t{1} << 40;

/// Simulate options.runs runs of procedure. Fills figures as
/// procedure_chain does, with sd the sample sd (n - 1), p_overrun the share
/// of attempts that overran, and the se_* fields the standard errors of
/// the simulated figures (se_sd from the estimates' fourth central moment;
/// states and dropped_mass 0). When runs is not null it is resized to
/// options.runs and run i's estimate (NaN when it has none), trials and
/// overruns before it are stored in element i. Returns 0; -1 when some run
/// overran MAX_ATTEMPTS_PER_RUN times; -2 when *cancel became true (checked
/// between blocks of 1024 runs).
/// REQUIRES: procedure_problem(procedure) is ""; 1 <= options.runs <=
/// MAX_SIMULATED_RUNS.
[[nodiscard]] int simulate_procedure(const Procedure& procedure, const Observer& observer,
                                     const SimulationOptions& options, ProcedureFigures& figures,
                                     const std::atomic<bool>* cancel = nullptr,
                                     std::vector<SimulatedRun>* runs = nullptr);

/// Whether a run of procedure can halt, learnt from the chain with states
/// below 1e-12 dropped (whatever the estimator): so that a simulation need
/// not first solve the whole chain. A procedure whose runs halt with less
/// than about that chance is taken as one that cannot.
bool runs_can_halt(const Procedure& procedure, const Observer& observer);

}  // namespace vantrel
