// The engine's seam: requests read from words and answered in process.

#include "exact/request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a temporary directory that holds a copy of the example coefficient file,
// so a request that names that file by its bare name can find it. The working directory belongs to
// the whole process, so two of these tests must not run at the same time in one process.
class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "examples" / "test_pfn_coeffs_pfn1.txt",
                  temp_.path() / "test_pfn_coeffs_pfn1.txt");
    // The old directory is kept before the switch so that TearDown can go back to it. TearDown
    // runs before temp_ is destroyed, so the process has left the directory by then.
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  test_support::ScopedTempDir temp_;
  fs::path previous_;
};

// An empty argument list selects the positional form. The figures are compared as text, so a
// change in the last printed digit fails the test, not just a numerical drift.
TEST_F(Seam, ThePositionalDefaultAnswersTodaysFiguresInProcess) {
  ExactRequest request;
  std::string error;
  ASSERT_EQ(0, parse_exact_request({}, request, error)) << error;
  EXPECT_TRUE(request.positional);
  EXPECT_EQ(32, request.procedure.stop.changepoints);
  EXPECT_EQ(21u, request.procedure.harder_steps.size());
  ExactAnswer answer;
  ASSERT_EQ(0, answer_exact_request(request, answer, error)) << error;
  // The counts are asserted, not merely expected, because the indexing below would run out of
  // range on a shorter answer. Columns and cells are parallel: cells[i] belongs to columns[i].
  ASSERT_EQ(12u, answer.columns.size());
  ASSERT_EQ(answer.columns.size(), answer.cells.size());
  EXPECT_EQ("mean", answer.columns[0]);
  EXPECT_EQ("37.79992107624625", answer.cells[0]);
  EXPECT_EQ("end_index_mean", answer.columns[8]);
  EXPECT_EQ("98.34855239365422", answer.cells[8]);
}

// Every case must fail in parse_exact_request, with -1 and the exact message. The test never calls
// answer_exact_request, so nothing here depends on the engine.
TEST_F(Seam, BadProgramOptionsAreOneLineAndNothingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The cases cover the edges of the ranges as well as bad combinations. 1099511627776 is 2^40,
  // and 0 lies just under the lower limit of 1. A bound of exactly 1e-3 is refused because the
  // upper end is exclusive, and nan is refused although it compares neither above nor below any
  // limit.
  const Case cases[] = {
      {{"--simulate", "0"},
       "vantrel-exact: --simulate needs a whole number from 1 to 1099511627776, not 0"},
      {{"--seed", "5"}, "vantrel-exact: --seed and --threads go with --simulate"},
      {{"--frobnicate"}, "vantrel-exact: unknown option --frobnicate (see vantrel-exact --help)"},
      {{"--drop-below", "1e-12"},
       "vantrel-exact: --drop-below goes with the named options: the positional forms stay exact"},
      {{"--drop-below", "1e-3", "--rule", "2down1up"},
       "vantrel-exact: --drop-below needs a probability from 0 (drop nothing) to below 1e-3, "
       "not 1e-3"},
      {{"--drop-below", "nan", "--rule", "2down1up"},
       "vantrel-exact: --drop-below needs a probability from 0 (drop nothing) to below 1e-3, "
       "not nan"},
      {{"--drop-below", "1e-12", "--estimate", "median"},
       "vantrel-exact: --drop-below goes with the exact chain, not a simulation (the median is "
       "not a sum the chain can carry)"},
      {{"--drop-below", "1e-12", "--simulate", "10", "--rule", "2down1up"},
       "vantrel-exact: --drop-below goes with the exact chain, not a simulation"},
  };
  for (const Case& c : cases) {
    ExactRequest request;
    std::string error;
    EXPECT_EQ(-1, parse_exact_request(c.args, request, error));
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(c.error, error);
  }
}

// The requests are well formed, so parsing must return 0 and the refusal must come from
// answer_exact_request. The message names irregular step sizes as the cause in the first case and
// stays general in the second.
TEST_F(Seam, AChainTooLargeIsRefusedForWhatMakesItGrow) {
  const std::string head =
      "vantrel-exact: the exact chain of this procedure would need more than 512 MiB or 100 "
      "million state moves";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      // Steps in no whole-number ratio: a level hash.
      {{"--rule", "2down1up", "--steps", "1,0.7071067811865476,0.3", "--up-down-ratio", "1.3",
        "--stop", "trials=1000", "--estimate", "last-trials=40", "--observer",
        "logistic:alpha=0,beta=1", "--alternatives", "2", "--start", "0"},
       head + " (step sizes in no whole-number ratio make it grow with every trial): give "
              "--simulate N"},
      // Steps 4 and 2: the changepoints and the trials counted make it grow.
      {{"--rule", "2down1up", "--stop", "changepoints=100|trials=1000", "--estimate",
        "trials-after-changepoint=4"},
       head + ": give --simulate N"},
  };
  for (const Case& c : cases) {
    ExactRequest request;
    ExactAnswer answer;
    std::string error;
    ASSERT_EQ(0, parse_exact_request(c.args, request, error)) << error;
    EXPECT_EQ(-1, answer_exact_request(request, answer, error));
    EXPECT_EQ(c.error, error);
  }
}

// Answers three requests one after another as the reference, then the same three on nine threads
// at once. Any state shared between the answers would show up as cells that differ from the
// reference.
TEST_F(Seam, InlineObserversAreAnsweredOnSeveralThreadsAtOnce) {
  const std::vector<std::vector<std::string>> requests = {
      {"--rule", "3down1up", "--observer", "logistic:alpha=0,beta=1", "--start", "2", "--step",
       "0.5", "--stop", "trials=60", "--estimate", "last-trials=30"},
      {"--rule", "1down1up", "--up-down-ratio", "3", "--observer", "weibull:alpha=2,beta=3",
       "--start", "3", "--step", "0.25", "--stop", "changepoints=12", "--estimate",
       "skip-changepoints=4"},
      // vantrel's own procedure, with an inline observer.
      {"--observer", "logistic:alpha=37,beta=-0.2"},
  };
  std::vector<ExactAnswer> alone(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    ExactRequest request;
    std::string error;
    ASSERT_EQ(0, parse_exact_request(requests[i], request, error)) << error;
    ASSERT_EQ(0, answer_exact_request(request, alone[i], error)) << error;
  }
  // Nine answers over three requests give each request three threads, through t % 3: threads 0, 3
  // and 6 share the first one.
  std::vector<ExactAnswer> together(9);
  // The status starts at -1, so a thread whose parse fails still shows up as a failure in the
  // checks after the join.
  std::vector<int> status(together.size(), -1);
  std::vector<std::thread> threads;
  // The index t is captured by value because the loop changes it while the threads run. The rest
  // is captured by reference, which holds because the threads are joined before those objects go
  // away, and each thread writes just its own elements of together and status.
  for (std::size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] {
      ExactRequest request;
      std::string error;
      if (parse_exact_request(requests[t % requests.size()], request, error) == 0)
        status[t] = answer_exact_request(request, together[t], error);
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < together.size(); ++t) {
    EXPECT_EQ(0, status[t]);
    EXPECT_EQ(alone[t % requests.size()].cells, together[t].cells) << t;
  }
}

// Checks the per-run results against the summary. A stop at 40 trials fixes the length of each
// run, and an estimate from the last 20 trials exists for all of them, so the plain average over
// 500 must match the reported mean.
TEST_F(Seam, SimulatedRunsComeBackOneByOne) {
  ExactRequest request;
  std::string error;
  ASSERT_EQ(0, parse_exact_request(
                   {"--simulate", "500", "--seed", "9", "--threads", "2", "--observer",
                    "logistic:alpha=0,beta=1", "--start", "1", "--step", "0.5", "--stop",
                    "trials=40", "--estimate", "last-trials=20", "--figures", "method,mean"},
                   request, error))
      << error;
  ExactAnswer answer;
  std::vector<SimulatedRun> runs;
  ASSERT_EQ(0, answer_exact_request(request, answer, error, nullptr, &runs)) << error;
  // The figures asked for set both which columns appear and their order, so cells[0] is the method
  // and cells[1] the mean.
  EXPECT_EQ((std::vector<std::string>{"method", "mean"}), answer.columns);
  EXPECT_EQ("simulated 500 runs, seed 9", answer.cells[0]);
  ASSERT_EQ(500u, runs.size());
  double sum = 0;
  for (const SimulatedRun& run : runs) {
    EXPECT_EQ(40, run.trials);
    sum += run.estimate;
  }
  EXPECT_NEAR(std::strtod(answer.cells[1].c_str(), nullptr), sum / 500, 1e-12);
}

// The cell of column name, read as a number ("<B" as B).
double cell_of(const ExactAnswer& answer, const std::string& name) {
  // A cell such as "<1e-9" is read from its second character and gives 1e-9. A name that matches
  // no column records a test failure and returns 0, so the remaining checks still run.
  for (std::size_t i = 0; i < answer.columns.size(); ++i)
    if (answer.columns[i] == name)
      return std::strtod(answer.cells[i].c_str() + (answer.cells[i][0] == '<' ? 1 : 0), nullptr);
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Answers each procedure without dropping, then again at three bounds, and requires each listed
// figure to differ by no more than the error column paired with it. The overrun chance has no such
// column and is checked against the dropped mass instead.
TEST_F(Seam, DroppingStatesKeepsEveryFigureWithinItsStatedError) {
  // Today's procedure (today's chain) and a 3-down/1-up with weighted
  // steps, bounds and peaks-valleys (the chain of any procedure), each with
  // overruns.
  const std::vector<std::vector<std::string>> procedures = {
      {"--observer", "logistic:alpha=37,beta=-0.4", "--limit", "150"},
      {"--rule", "3down1up", "--up-down-ratio", "0.5", "--observer", "logistic:alpha=0,beta=1",
       "--start", "3", "--steps", "1*4,0.5", "--bounds", "-2,6", "--stop", "changepoints=16",
       "--estimate", "peaks-valleys=4", "--limit", "120"},
      // Most runs too short for an estimate: its figures are over the few.
      {"--observer", "logistic:alpha=0,beta=1", "--start", "2", "--step", "0.5", "--stop",
       "trials=20", "--estimate", "skip-changepoints=5"},
  };
  // Each figure with the error that bounds it.
  const std::pair<const char*, const char*> bounded[] = {
      {"mean", "error_level"},
      {"bias", "error_level"},
      {"sd", "error_sd"},
      {"rms_stdev", "error_sd"},
      {"rmse", "error_rmse"},
      {"first_index_mean", "error_trials"},
      {"length_mean", "error_trials"},
      {"end_index_mean", "error_trials"},
      {"first_index_sd", "error_trials_sd"},
      {"length_sd", "error_trials_sd"},
      {"end_index_sd", "error_trials_sd"},
      {"trials_median", "error_quantile"},
      {"trials_p95", "error_quantile"},
      {"p_noest", "error_share"},
      {"pc_trials_mean", "error_percent"},
      {"pc_used_mean", "error_percent"},
      {"sweat", "error_sweat"},
      {"rmse_sweat", "error_rmse_sweat"},
  };
  for (const std::vector<std::string>& procedure : procedures) {
    ExactRequest request;
    std::string error;
    ExactAnswer exact;
    ASSERT_EQ(0, parse_exact_request(procedure, request, error)) << error;
    ASSERT_EQ(0, answer_exact_request(request, exact, error)) << error;
    // Nothing dropped means the unpruned answer can serve as the reference for the comparisons
    // below.
    EXPECT_EQ(0, cell_of(exact, "dropped_mass"));
    for (const char* bound : {"1e-12", "1e-8", "1e-5"}) {
      std::vector<std::string> args = {"--drop-below", bound};
      args.insert(args.end(), procedure.begin(), procedure.end());
      ExactAnswer pruned;
      ASSERT_EQ(0, parse_exact_request(args, request, error)) << error;
      ASSERT_EQ(0, answer_exact_request(request, pruned, error)) << error;
      const double dropped = cell_of(pruned, "dropped_mass");
      // Some mass must really be dropped, or the comparisons would hold trivially between two
      // equal answers.
      EXPECT_GT(dropped, 0) << bound;
      // A NaN on either side fails this check too, since no ordered comparison with NaN is true.
      for (const auto& [figure, error_name] : bounded)
        EXPECT_LE(std::fabs(cell_of(pruned, figure) - cell_of(exact, figure)),
                  cell_of(pruned, error_name))
            << figure << " at " << bound;
      // p_overrun within [p_overrun, p_overrun + dropped], or below a bound.
      const std::string overrun = pruned.cells[11];
      // Pins the column behind the fixed index 11, so a reordering of the columns fails here and
      // not in a misleading comparison.
      ASSERT_EQ("p_overrun", pruned.columns[11]);
      const double exact_overrun = cell_of(exact, "p_overrun");
      // A leading "<" marks an upper limit in place of a value, so the exact chance has to lie
      // under it, and the give-up chance must be given as a limit too.
      if (overrun[0] == '<') {
        EXPECT_LT(exact_overrun, cell_of(pruned, "p_overrun")) << bound;
        EXPECT_EQ('<', pruned.cells[12][0]) << "p_give_up at " << bound;
      } else {
        // Dropped states can hide overruns but not add them. With a pruned chance of 0.010 and
        // 0.001 dropped, the exact chance must lie from 0.010 to 0.011.
        EXPECT_LE(cell_of(pruned, "p_overrun"), exact_overrun) << bound;
        EXPECT_GE(cell_of(pruned, "p_overrun") + dropped, exact_overrun) << bound;
      }
    }
  }
}

// The flag is already set when the call is made, so the request must come back as cancelled, apart
// from both success at 0 and failure at -1.
TEST_F(Seam, ACancelledRequestReturnsMinusTwo) {
  ExactRequest request;
  std::string error;
  ASSERT_EQ(0, parse_exact_request({}, request, error));
  const std::atomic<bool> cancel{true};
  ExactAnswer answer;
  EXPECT_EQ(-2, answer_exact_request(request, answer, error, &cancel));
}

}  // namespace
}  // namespace vantrel
