#include "driver/repeated_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

// Runs made by hand: run r has start seed seeds[r] and trials whose levels
// are shapes[r] (a run of one trial per level; the last main changepoint
// slot, 1, holds the last trial's index).
struct HandRuns {
  std::unique_ptr<RunArrayGrid> run_grid = std::make_unique<RunArrayGrid>();
  std::unique_ptr<ReversalArrayGrid> reversal_grid = std::make_unique<ReversalArrayGrid>();
  std::vector<std::array<TrialRecord, 4>> trials;
  std::vector<std::array<ChangepointRecord, 2>> reversals;

  HandRuns(const std::vector<std::vector<double>>& shapes) {
    trials.resize(shapes.size());
    reversals.resize(shapes.size());
    for (std::size_t r = 0; r < shapes.size(); ++r) {
      for (std::size_t t = 0; t < shapes[r].size(); ++t) trials[r][t].X = shapes[r][t];
      reversals[r][1].idx = static_cast<std::int32_t>(shapes[r].size()) - 1;
      (*run_grid)[0][r] = trials[r].data();
      (*reversal_grid)[0][r] = reversals[r].data();
    }
  }
};

TEST(FindFirstRepeatedRun, NeedsTheSameSeedAndTheSameTrials) {
  const struct {
    const char* name;
    std::vector<std::int32_t> seeds;
    std::vector<std::vector<double>> shapes;
    bool found;
    int copy, original;
  } cases[] = {
      {"all seeds distinct", {5, 9, 7}, {{1, 2}, {1, 2}, {1, 2}}, false, 0, 0},
      {"a seed again, with other trials", {5, 9, 5}, {{1, 2}, {1, 2}, {1, 3}}, false, 0, 0},
      {"a seed again, with a longer run", {5, 9, 5}, {{1, 2}, {1, 2}, {1, 2, 3}}, false, 0, 0},
      {"a seed again, the same run", {5, 9, 5}, {{1, 2}, {3}, {1, 2}}, true, 3, 1},
      // Seed 5 comes back at run 3 with other trials, at run 5 with run 1's;
      // seed 9 comes back at run 4 with run 2's: run 4 is the first copy.
      {"the lowest copy over all seeds",
       {5, 9, 5, 9, 5},
       {{1, 2}, {3}, {1, 4}, {3}, {1, 2}},
       true, 4, 2},
      // Run 4 repeats run 3, which differs from run 1 of the same seed.
      {"the earliest run it repeats", {5, 9, 5, 5}, {{1, 2}, {3}, {1, 4}, {1, 4}}, true, 4, 3},
  };
  for (const auto& c : cases) {
    HandRuns runs(c.shapes);
    int copy = 0, original = 0;
    EXPECT_EQ(c.found, find_first_repeated_run(*runs.run_grid, *runs.reversal_grid,
                                               c.seeds.data(), 1,
                                               static_cast<int>(c.seeds.size()), 1, copy,
                                               original))
        << c.name;
    EXPECT_EQ(c.copy, copy) << c.name;
    EXPECT_EQ(c.original, original) << c.name;
  }
}

struct Invocation {
  int status;
  std::string out, err;
};

class SeedCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write_file("c.txt", "1 2\n-2.5 165.0\n");  // the default linear function
  }
  // The default settings with n_repeats runs from seed, display_opt shown;
  // redirect is appended to the command (">out.txt 2>err.txt" or a merge).
  Invocation run(int n_repeats, int display_opt, int seed, const std::string& redirect) {
    const std::string cmd = "cd '" + dir_.path().string() + "' && '" VANTREL_BIN "' 20 12 " +
                            std::to_string(n_repeats) + " 36 4 2 2 2 1 6 0 " +
                            std::to_string(display_opt) + " " + std::to_string(seed) +
                            " 1 c.txt " + redirect;
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_support::read_text(dir_.path() / "out.txt"),
            test_support::read_text(dir_.path() / "err.txt")};
  }
  test_support::ScopedTempDir dir_;
};

// The run line of run number (from 1), from "mean =" on: the run's
// statistics and the seed it hands on.
std::string run_line(const std::string& out, int number) {
  char head[32];
  std::snprintf(head, sizeof head, "\nrun %2d of", number);
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return "missing run " + std::to_string(number);
  const std::size_t from = out.find("mean =", at);
  return out.substr(from, out.find('\n', from) - from);
}

std::string end_seed_of(const std::string& out, int number) {
  const std::string line = run_line(out, number);
  return line.substr(line.find("end_seed"));
}

// Seed 31 was found by a search over start seeds: its runs fall into a
// cycle at run 2809, which starts from the seed of run 597.
TEST_F(SeedCycle, RunsThatRepeatEarlierRunsAreReportedOnce) {
  const Invocation r = run(2900, 2, 31, ">out.txt 2>err.txt");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Warning: run 2809 starts from the seed of run 597; runs 2809 to 2900 repeat earlier "
      "runs, so only 2808 of the 2900 runs are distinct.\n",
      r.err);
  // What the warning says: the two runs start alike, and from there on
  // every run copies the one as far back.
  EXPECT_EQ(end_seed_of(r.out, 596), end_seed_of(r.out, 2808));
  EXPECT_NE(end_seed_of(r.out, 595), end_seed_of(r.out, 2807));
  for (int later : {2809, 2810, 2900})
    EXPECT_EQ(run_line(r.out, later - 2212), run_line(r.out, later)) << later;
  EXPECT_TRUE(r.out.ends_with("All done\n"));

  // Between the runs' output and the statistics, in a merged log too.
  const Invocation merged = run(2900, 3, 31, ">out.txt 2>&1");
  ASSERT_EQ(0, merged.status);
  const std::size_t warning = merged.out.find("Warning: run 2809");
  ASSERT_NE(std::string::npos, warning) << merged.out;
  EXPECT_LT(merged.out.find("pfn[1] chosen: linear"), warning);
  EXPECT_GT(merged.out.find("global summary:"), warning);
}

// Seed 154: run 4654 starts from the seed of run 2102, but its first
// direction, drawn from the generator as run 4653 left it, differs, so it is
// another run and so are the runs after it.
TEST_F(SeedCycle, TheSameStartSeedWithOtherTrialsIsNoRepeat) {
  const Invocation r = run(4700, 2, 154, ">out.txt 2>err.txt");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(end_seed_of(r.out, 2101), end_seed_of(r.out, 4653));
  EXPECT_NE(run_line(r.out, 2102), run_line(r.out, 4654));
  EXPECT_NE(run_line(r.out, 2103), run_line(r.out, 4655));
  EXPECT_EQ("", r.err);
}

}  // namespace
}  // namespace vantrel
