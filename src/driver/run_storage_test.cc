// The driver keeps every run's trials: after a simulation each run array
// still holds the records of its own trials, although each run hands the
// records it never wrote on to the next run.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "driver/driver.h"
#include "pfn/functions.h"
#include "pfn/registers.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

TEST(Simulate, EveryRunKeepsItsTrials) {
  auto inv = std::make_unique<Invocation>();
  Params& p = inv->params;
  p.n_repeats = 3000;
  p.display_opt = 0;  // no report
  init_expt_opt(p.expt_opt, perfect_performance, chance_performance, inv->expt_name);
  reset_pfn_registers();
  c1 = -2.5;  // the default linear function
  c0 = 165.0;
  inv->pfn = pfn1;
  inv->plan = plan_outputs(0, false, true, 0);
  inv->plan.messages = inv->plan.early_exit = Destination::first_file;
  ASSERT_EQ(0, inv->streams.first.open("/dev/null", 0));
  null_grids(*inv);
  ASSERT_EQ(SimulationOutcome::complete, simulate(*inv));

  const RunArrayGrid& runs = *inv->run_grid;
  const ReversalArrayGrid& reversals = *inv->reversal_grid;
  for (int r = 0; r < p.n_repeats; ++r) {
    const TrialRecord* run = runs[0][r];
    const ChangepointRecord* reversal = reversals[0][r];
    // Each changepoint lies at a trial of this run, at that trial's level.
    for (int k = 0; k < p.max_num_reversals; ++k)
      ASSERT_EQ(reversal[k].X, run[reversal[k].idx].X) << "run " << r << " changepoint " << k;
    // The next run's array starts right after the last trial.
    const int n_trials = reversal[p.max_num_reversals - 1].idx + 1;
    if (r + 1 < p.n_repeats) {
      ASSERT_EQ(run + n_trials, runs[0][r + 1]) << "run " << r;
    }
  }
  EXPECT_TRUE(release(*inv));
}

}  // namespace
}  // namespace vantrel
