// What the driver keeps of the runs: one summary per run, made from that
// run's own changepoints, although every run fills the same two arrays.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "helpers.h"
#include "pfn/functions.h"
#include "pfn/registers.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

// 200 default runs with display_opt 1: the trace header, the changepoint
// listing and the run line, printed while each run was the latest, must
// agree with the summary kept of it at the end.
TEST(Simulate, KeepsEachRunsSummary) {
  auto inv = std::make_unique<Invocation>();
  Params& p = inv->params;
  p.n_repeats = 200;
  p.display_opt = 1;
  init_expt_opt(p.expt_opt, perfect_performance, chance_performance, inv->expt_name);
  reset_pfn_registers();
  c1 = -2.5;  // the default linear function
  c0 = 165.0;
  inv->pfn = pfn1;
  // Everything into one file, the overrun messages too.
  test_support::ScopedTempDir dir;
  const std::string out = (dir.path() / "out.txt").string();
  inv->plan = plan_outputs(p.display_opt, true, false, 0);
  inv->plan.messages = Destination::first_file;
  ASSERT_EQ(0, inv->streams.first.open(out));
  ASSERT_EQ(SimulationOutcome::complete, simulate(*inv));
  ASSERT_TRUE(release(*inv));

  std::istringstream text(test_support::read_text(out));
  std::string line;
  int r = 0;
  long start_seed = 0;
  int first_trial = -1, last_trial = -1, initial_direction = 0;
  while (std::getline(text, line)) {
    int slot = 0, idx = 0, direction = 0;
    double level = 0, mean = 0, stdev = 0;
    if (std::sscanf(line.c_str(), "start seed = %ld,", &start_seed) == 1) continue;
    if (std::sscanf(line.c_str(), "%d %d %lf %d", &slot, &idx, &level, &direction) == 4 &&
        line.size() < 30) {  // a listing line "%3d   %3d    %5.2f    %2d"
      if (slot == 0) initial_direction = direction;
      if (slot == p.n_initial_changepoints) first_trial = idx;
      if (slot == p.last_main_reversal_idx) last_trial = idx;
      continue;
    }
    if (std::sscanf(line.c_str(), "run %*d of %*d,  mean = %lf,  stdev = %lf,", &mean, &stdev) != 2)
      continue;
    ASSERT_LT(r, p.n_repeats);
    const RunSummary& run = inv->runs.summaries[r];
    EXPECT_EQ(start_seed, run.start_seed) << "run " << r;
    EXPECT_EQ(initial_direction, run.initial_direction) << "run " << r;
    EXPECT_EQ(first_trial, run.first_main_trial) << "run " << r;
    EXPECT_EQ(last_trial, run.last_main_trial) << "run " << r;
    char shown[64], kept[64];
    std::snprintf(shown, sizeof shown, "%5.2f %4.2f", mean, stdev);
    std::snprintf(kept, sizeof kept, "%5.2f %4.2f", run.mean, run.stdev);
    EXPECT_STREQ(shown, kept) << "run " << r;
    ++r;
  }
  EXPECT_EQ(p.n_repeats, r);
}

}  // namespace
}  // namespace vantrel
