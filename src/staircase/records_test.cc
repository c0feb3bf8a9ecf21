#include "staircase/records.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

TEST(RunStorage, FreshArraysAreZeroedWithTheSeparator) {
  TrialRecord* run = nullptr;
  ChangepointRecord* rev = nullptr;
  ASSERT_EQ(0, init_run_array(run, MAX_TRIALS_PER_RUN));
  ASSERT_EQ(0, init_reversal_array(rev, REVERSAL_ARRAY_LEN));
  for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) {
    EXPECT_EQ(0.0, run[t].X) << t;
    EXPECT_EQ(0, run[t].correct) << t;
  }
  for (int s = 0; s < REVERSAL_ARRAY_LEN; ++s) {
    EXPECT_EQ(s == SEPARATOR_SLOT ? -9999999999.99 : 0.0, rev[s].X) << s;
    EXPECT_EQ(0, rev[s].idx) << s;
    EXPECT_EQ(0, rev[s].direction) << s;
  }
  free_run_array(run);
  free_reversal_array(rev);
  EXPECT_EQ(nullptr, run);
  EXPECT_EQ(nullptr, rev);
}

TEST(RunStorage, GridOperationsTouchOnlyAllocatedCells) {
  auto runs = std::make_unique<RunArrayGrid>();
  auto revs = std::make_unique<ReversalArrayGrid>();
  initialize_all_run_array(*runs, 1, 10);
  initialize_all_reversal_array(*revs, 1, 10);
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(nullptr, (*runs)[0][r]);
    EXPECT_EQ(nullptr, (*revs)[0][r]);
  }
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(0, init_run_array((*runs)[0][r], MAX_TRIALS_PER_RUN));
    ASSERT_EQ(0, init_reversal_array((*revs)[0][r], REVERSAL_ARRAY_LEN));
  }
  free_all_reversal_array(*revs, 1, 10);
  free_all_run_array(*runs, 1, 10);
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(nullptr, (*runs)[0][r]);
    EXPECT_EQ(nullptr, (*revs)[0][r]);
  }
}

}  // namespace
}  // namespace vantrel
