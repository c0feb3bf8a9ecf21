#include "driver/repeated_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

// Runs made by hand: run r has start seed, first direction and last trial
// runs[r].
struct HandRun {
  std::int32_t seed;
  int direction;
  int last_trial;
};

TEST(FindFirstRepeatedRun, NeedsTheSameSeedFirstDirectionAndLength) {
  const struct {
    const char* name;
    std::vector<HandRun> runs;
    bool found;
    int copy, original;
    // clang-format off
  } cases[] = {
      {"all seeds distinct", {{5, 1, 90}, {9, 1, 90}, {7, 1, 90}}, false, 0, 0},
      {"a seed again, with the other direction",
       {{5, 1, 90}, {9, 1, 90}, {5, -1, 90}}, false, 0, 0},
      {"a seed again, with a longer run", {{5, 1, 90}, {9, 1, 90}, {5, 1, 91}}, false, 0, 0},
      {"a seed again, the same run", {{5, -1, 90}, {9, 1, 80}, {5, -1, 90}}, true, 3, 1},
      // Seed 5 comes back at run 3 as another run, at run 5 as run 1; seed 9
      // comes back at run 4 as run 2: run 4 is the first copy.
      {"the lowest copy over all seeds",
       {{5, 1, 90}, {9, 1, 80}, {5, -1, 95}, {9, 1, 80}, {5, 1, 90}},
       true, 4, 2},
      // Run 4 repeats run 3, which differs from run 1 of the same seed.
      {"the earliest run it repeats",
       {{5, 1, 90}, {9, 1, 80}, {5, -1, 95}, {5, -1, 95}},
       true, 4, 3},
      {"one run", {{5, 1, 90}}, false, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<RunKey> keys;
    for (const HandRun& run : c.runs)
      keys.push_back(key_of_run({.mean = 40,
                                 .stdev = 2,
                                 .first_main_trial = 10,
                                 .last_main_trial = run.last_trial,
                                 .start_seed = run.seed,
                                 .initial_direction = run.direction}));
    const int n_runs = static_cast<int>(keys.size());
    std::vector<std::int32_t> slots(repeated_run_slots(n_runs), 7);  // not yet cleared
    int copy = 0, original = 0;
    EXPECT_EQ(c.found, find_first_repeated_run(keys.data(), n_runs, slots.data(), copy, original))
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
                            std::to_string(display_opt) + " " + std::to_string(seed) + " 1 c.txt " +
                            redirect;
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            test_support::read_text(dir_.path() / "out.txt"),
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
