#include "staircase/records.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <iterator>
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

namespace vantrel {
namespace {

// A grid planned for a block hands out its arrays from one arena, in order.
class ArenaGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    initialize_all_run_array(*runs_, 1, N_RUNS);
    initialize_all_reversal_array(*revs_, 1, N_RUNS);
  }
  void TearDown() override {
    free_all_reversal_array(*revs_, 1, N_RUNS);
    free_all_run_array(*runs_, 1, N_RUNS);
  }

  static bool is_fresh_run_array(const TrialRecord* run) {
    for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t)
      if (run[t].X != 0.0 || run[t].correct != 0) return false;
    return true;
  }
  static bool is_fresh_reversal_array(const ChangepointRecord* rev) {
    for (int s = 0; s < REVERSAL_ARRAY_LEN; ++s)
      if (rev[s].X != (s == SEPARATOR_SLOT ? SEPARATOR_LEVEL : 0.0) || rev[s].idx != 0 ||
          rev[s].direction != 0)
        return false;
    return true;
  }
  static void scribble(TrialRecord* run, ChangepointRecord* rev) {
    for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) run[t] = {.X = 1.5, .correct = 1};
    for (int s = 0; s < REVERSAL_ARRAY_LEN; ++s) rev[s] = {.X = 2.5, .idx = 7, .direction = -1};
  }

  static constexpr int N_RUNS = 700;  // more than 2 MiB of run arrays
  std::unique_ptr<RunArrayGrid> runs_ = std::make_unique<RunArrayGrid>();
  std::unique_ptr<ReversalArrayGrid> revs_ = std::make_unique<ReversalArrayGrid>();
};

TEST_F(ArenaGrid, EachRepeatGetsItsOwnFreshArraysOneAfterTheOther) {
  for (int r = 0; r < N_RUNS; ++r) {
    ASSERT_EQ(0, init_run_array(*runs_, 0, r, MAX_TRIALS_PER_RUN)) << r;
    ASSERT_EQ(0, init_reversal_array(*revs_, 0, r, REVERSAL_ARRAY_LEN)) << r;
    ASSERT_TRUE(is_fresh_run_array((*runs_)[0][r])) << r;
    ASSERT_TRUE(is_fresh_reversal_array((*revs_)[0][r])) << r;
    scribble((*runs_)[0][r], (*revs_)[0][r]);
    if (r > 0) {  // adjacent, so that no two arrays overlap
      EXPECT_EQ((*runs_)[0][r - 1] + MAX_TRIALS_PER_RUN, (*runs_)[0][r]) << r;
      EXPECT_EQ((*revs_)[0][r - 1] + REVERSAL_ARRAY_LEN, (*revs_)[0][r]) << r;
    }
  }
  EXPECT_EQ(1.5, (*runs_)[0][0][0].X);  // the first arrays kept what was written
  EXPECT_EQ(7, (*revs_)[0][0][SEPARATOR_SLOT].idx);
  const auto* arena_start = reinterpret_cast<const TrialRecord*>(runs_->arena.base);
  EXPECT_EQ(arena_start, (*runs_)[0][0]);
}

// An overrun retry releases the repeat's arrays and allocates them again:
// the same space comes back, cleared.
TEST_F(ArenaGrid, RetryAfterReleaseGetsClearedArrays) {
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(0, init_run_array(*runs_, 0, r, MAX_TRIALS_PER_RUN));
    ASSERT_EQ(0, init_reversal_array(*revs_, 0, r, REVERSAL_ARRAY_LEN));
    scribble((*runs_)[0][r], (*revs_)[0][r]);
  }
  TrialRecord* const run_before = (*runs_)[0][2];
  ChangepointRecord* const rev_before = (*revs_)[0][2];
  for (int retry = 0; retry < 2; ++retry) {
    free_run_array(*runs_, 0, 2);
    free_reversal_array(*revs_, 0, 2);
    EXPECT_EQ(nullptr, (*runs_)[0][2]);
    EXPECT_EQ(nullptr, (*revs_)[0][2]);
    ASSERT_EQ(0, init_run_array(*runs_, 0, 2, MAX_TRIALS_PER_RUN));
    ASSERT_EQ(0, init_reversal_array(*revs_, 0, 2, REVERSAL_ARRAY_LEN));
    EXPECT_EQ(run_before, (*runs_)[0][2]) << retry;
    EXPECT_EQ(rev_before, (*revs_)[0][2]) << retry;
    EXPECT_TRUE(is_fresh_run_array((*runs_)[0][2])) << retry;
    EXPECT_TRUE(is_fresh_reversal_array((*revs_)[0][2])) << retry;
    scribble((*runs_)[0][2], (*revs_)[0][2]);
  }
  EXPECT_EQ(1.5, (*runs_)[0][1][383].X);  // the earlier repeats are untouched
  EXPECT_EQ(-1, (*revs_)[0][1][39].direction);
}

// Releasing an array that is not the latest frees nothing in the arena, so
// the next array cannot land on a live one.
TEST_F(ArenaGrid, ReleasingAnEarlierArrayLeavesItsSpaceAlone) {
  for (int r = 0; r < 2; ++r) ASSERT_EQ(0, init_run_array(*runs_, 0, r, MAX_TRIALS_PER_RUN));
  TrialRecord* const second = (*runs_)[0][1];
  free_run_array(*runs_, 0, 0);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 0, MAX_TRIALS_PER_RUN));
  EXPECT_EQ(second + MAX_TRIALS_PER_RUN, (*runs_)[0][0]);
}

// A run gives back the records it never wrote: the next run's array
// starts after its last trial, zero-filled for all 384 records, and every
// earlier run keeps its trials. A run that used all 384 gives back nothing.
TEST_F(ArenaGrid, TrimmedRunsLieEndToEndAndKeepTheirTrials) {
  const int used[] = {98, 1, 384, 250, 2, 97};
  const int n = static_cast<int>(std::size(used));
  for (int r = 0; r < n; ++r) {
    ASSERT_EQ(0, init_run_array(*runs_, 0, r, MAX_TRIALS_PER_RUN)) << r;
    TrialRecord* run = (*runs_)[0][r];
    ASSERT_TRUE(is_fresh_run_array(run)) << r;
    if (r > 0) {
      EXPECT_EQ((*runs_)[0][r - 1] + used[r - 1], run) << r;
    }
    for (int t = 0; t < used[r]; ++t) run[t] = {.X = r + 0.5, .correct = 1};
    trim_run_array(*runs_, 0, r, used[r]);
  }
  for (int r = 0; r < n; ++r)
    for (int t = 0; t < used[r]; ++t) {
      ASSERT_EQ(r + 0.5, (*runs_)[0][r][t].X) << r << " " << t;
      ASSERT_EQ(1, (*runs_)[0][r][t].correct) << r << " " << t;
    }
}

// An overrun writes all 384 records; its retry gets the space cleared, and
// once the retry is trimmed the next array, over the overrun's old records,
// is zero-filled too.
TEST_F(ArenaGrid, ArrayAfterATrimmedRetryIsCleared) {
  ASSERT_EQ(0, init_run_array(*runs_, 0, 0, MAX_TRIALS_PER_RUN));
  trim_run_array(*runs_, 0, 0, 50);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 1, MAX_TRIALS_PER_RUN));
  TrialRecord* const first_try = (*runs_)[0][1];
  for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) first_try[t] = {.X = 9.0, .correct = 1};
  free_run_array(*runs_, 0, 1);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 1, MAX_TRIALS_PER_RUN));
  EXPECT_EQ(first_try, (*runs_)[0][1]);
  EXPECT_TRUE(is_fresh_run_array((*runs_)[0][1]));
  (*runs_)[0][1][0] = {.X = 4.0, .correct = 1};
  trim_run_array(*runs_, 0, 1, 1);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 2, MAX_TRIALS_PER_RUN));
  EXPECT_EQ(first_try + 1, (*runs_)[0][2]);
  EXPECT_TRUE(is_fresh_run_array((*runs_)[0][2]));
  EXPECT_EQ(4.0, (*runs_)[0][1][0].X);
}

// A shorter array over released, written space, trimmed: the written bytes
// past it are still there, so the next array gets them cleared.
TEST_F(ArenaGrid, TrimOverWrittenSpaceStillClearsTheNextArray) {
  ASSERT_EQ(0, init_run_array(*runs_, 0, 0, MAX_TRIALS_PER_RUN));
  for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) (*runs_)[0][0][t] = {.X = 9.0, .correct = 1};
  free_run_array(*runs_, 0, 0);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 0, 100));
  trim_run_array(*runs_, 0, 0, 10);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 1, MAX_TRIALS_PER_RUN));
  EXPECT_TRUE(is_fresh_run_array((*runs_)[0][1]));
}

// Only the latest array can give its tail back: trimming an earlier one
// would hand out space under a live array.
TEST_F(ArenaGrid, TrimmingAnEarlierArrayLeavesItsSpaceAlone) {
  for (int r = 0; r < 2; ++r) ASSERT_EQ(0, init_run_array(*runs_, 0, r, MAX_TRIALS_PER_RUN));
  trim_run_array(*runs_, 0, 0, 10);
  ASSERT_EQ(0, init_run_array(*runs_, 0, 2, MAX_TRIALS_PER_RUN));
  EXPECT_EQ((*runs_)[0][1] + MAX_TRIALS_PER_RUN, (*runs_)[0][2]);
}

// Past its planned block the grid takes arrays from the heap; free_all
// releases both kinds.
TEST(RunStorage, ArraysBeyondThePlannedBlockComeFromTheHeap) {
  auto runs = std::make_unique<RunArrayGrid>();
  initialize_all_run_array(*runs, 1, 2);
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(0, init_run_array(*runs, 0, r, MAX_TRIALS_PER_RUN)) << r;
    for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) ASSERT_EQ(0.0, (*runs)[0][r][t].X) << r;
    (*runs)[0][r][0].X = r + 1;
  }
  for (int r = 0; r < 4; ++r) EXPECT_EQ(r + 1, (*runs)[0][r][0].X) << r;
  free_all_run_array(*runs, 1, 4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(nullptr, (*runs)[0][r]) << r;
}

// With the address space capped, the arena cannot be mapped and the arrays
// come from the heap; one the heap cannot give either is reported as -1.
TEST(RunStorage, RefusedMemoryFallsBackToTheHeapThenFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#endif
  auto runs = std::make_unique<RunArrayGrid>();
  initialize_all_run_array(*runs, 1, MAX_NUM_REPEATS);  // a 110 MiB arena

  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
  std::size_t mapped_kb = 0;  // VmSize of this process
  {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    ASSERT_NE(nullptr, status);
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmSize: %zu kB", &mapped_kb) == 1) break;
    std::fclose(status);
  }
  ASSERT_GT(mapped_kb, 0u);
  rlimit capped = saved;
  capped.rlim_cur = (mapped_kb + 64 * 1024) * 1024;  // 64 MiB more than now
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &capped));
  const int small_result = init_run_array(*runs, 0, 0, MAX_TRIALS_PER_RUN);
  const int huge_result = init_run_array(*runs, 0, 1, 1 << 24);  // 256 MiB
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &saved));

  EXPECT_TRUE(runs->arena.map_failed);
  EXPECT_EQ(0, small_result);
  ASSERT_NE(nullptr, (*runs)[0][0]);
  EXPECT_EQ(0.0, (*runs)[0][0][MAX_TRIALS_PER_RUN - 1].X);
  EXPECT_EQ(-1, huge_result);
  EXPECT_EQ(nullptr, (*runs)[0][1]);
  free_all_run_array(*runs, 1, 2);
}

}  // namespace
}  // namespace vantrel
