// What the driver keeps of the runs: each run's summary, made from that
// run's own changepoints although every run fills the same two arrays, in
// the collation, and its key for the check of repeated runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "helpers.h"
#include "pfn/functions.h"
#include "pfn/registers.h"
#include "staircase/rules.h"
#include "stats/collate.h"
#include "stats/summary.h"

namespace vantrel {
namespace {

// 200 default runs with display_opt 1: the trace header, the changepoint
// listing and the run line, printed while each run was the latest, must
// agree with the key kept of it and, summed over the runs, with the sums
// of the collation (the default levels are whole numbers, so the listing
// shows them exactly).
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
  // Each run's summary as its listing shows it, collated in run order.
  std::vector<RunSummary> shown;
  ChangepointRecord listed[REVERSAL_ARRAY_LEN] = {};
  while (std::getline(text, line)) {
    int slot = 0, idx = 0, direction = 0;
    double level = 0, mean = 0, stdev = 0;
    if (std::sscanf(line.c_str(), "start seed = %ld,", &start_seed) == 1) continue;
    if (std::sscanf(line.c_str(), "%d %d %lf %d", &slot, &idx, &level, &direction) == 4 &&
        line.size() < 30) {  // a listing line "%3d   %3d    %5.2f    %2d"
      if (slot == 0) initial_direction = direction;
      if (slot == p.n_initial_changepoints) first_trial = idx;
      if (slot == p.last_main_reversal_idx) last_trial = idx;
      if (slot < SEPARATOR_SLOT) listed[slot] = {level, idx, direction};
      continue;
    }
    if (std::sscanf(line.c_str(), "run %*d of %*d,  mean = %lf,  stdev = %lf,", &mean, &stdev) != 2)
      continue;
    ASSERT_LT(r, p.n_repeats);
    const RunKey& run = inv->runs.keys[r];
    EXPECT_EQ(start_seed, run.start_seed) << "run " << r;
    EXPECT_EQ(initial_direction, run.initial_direction) << "run " << r;
    EXPECT_EQ(last_trial, run.last_main_trial) << "run " << r;
    crunch_reversal_arr(listed, p.n_initial_changepoints, p.last_main_reversal_idx);
    shown.push_back(summary_of_run(listed, p.n_initial_changepoints, p.last_main_reversal_idx,
                                   static_cast<std::int32_t>(start_seed)));
    EXPECT_EQ(first_trial, shown.back().first_main_trial) << "run " << r;
    char printed[64], listed_text[64];
    std::snprintf(printed, sizeof printed, "%5.2f %4.2f", mean, stdev);
    std::snprintf(listed_text, sizeof listed_text, "%5.2f %4.2f", shown.back().mean,
                  shown.back().stdev);
    EXPECT_STREQ(printed, listed_text) << "run " << r;
    ++r;
  }
  EXPECT_EQ(p.n_repeats, r);
  CollationSettings settings;
  settings.max_num_conds = 1;
  settings.max_num_repeats = p.n_repeats;
  settings.stdev_cutoff_value = p.stdev_cutoff_value;
  Collation from_listings;
  collate_reversal_arrs(shown.data(), settings, from_listings);
  for (int pass = 0; pass < 2; ++pass) {
    const PassStats& want = from_listings.stats[pass];
    const PassStats& got = inv->collation.stats[pass];
    EXPECT_EQ(want.n, got.n) << "pass " << pass;
    EXPECT_EQ(want.mean_sum, got.mean_sum) << "pass " << pass;
    EXPECT_EQ(want.mean_sum_sq, got.mean_sum_sq) << "pass " << pass;
    EXPECT_EQ(want.stdev_sq_sum, got.stdev_sq_sum) << "pass " << pass;
    EXPECT_EQ(want.start_sum, got.start_sum) << "pass " << pass;
    EXPECT_EQ(want.end_sum, got.end_sum) << "pass " << pass;
    EXPECT_EQ(want.global_min, got.global_min) << "pass " << pass;
    EXPECT_EQ(want.max_array_end, got.max_array_end) << "pass " << pass;
  }
}

}  // namespace
}  // namespace vantrel
