// The engine's seam: requests read from words and answered in process.

#include "exact/request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "examples" / "test_pfn_coeffs_pfn1.txt",
                  temp_.path() / "test_pfn_coeffs_pfn1.txt");
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  test_support::ScopedTempDir temp_;
  fs::path previous_;
};

TEST_F(Seam, ThePositionalDefaultAnswersTodaysFiguresInProcess) {
  ExactRequest request;
  std::string error;
  ASSERT_EQ(0, parse_exact_request({}, request, error)) << error;
  EXPECT_TRUE(request.positional);
  EXPECT_EQ(32, request.procedure.stop.changepoints);
  EXPECT_EQ(21u, request.procedure.harder_steps.size());
  ExactAnswer answer;
  ASSERT_EQ(0, answer_exact_request(request, answer, error)) << error;
  ASSERT_EQ(12u, answer.columns.size());
  ASSERT_EQ(answer.columns.size(), answer.cells.size());
  EXPECT_EQ("mean", answer.columns[0]);
  EXPECT_EQ("37.79992107624625", answer.cells[0]);
  EXPECT_EQ("end_index_mean", answer.columns[8]);
  EXPECT_EQ("98.34855239365422", answer.cells[8]);
}

TEST_F(Seam, BadProgramOptionsAreOneLineAndNothingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--simulate", "0"},
       "vantrel-exact: --simulate needs a whole number from 1 to 1099511627776, not 0"},
      {{"--seed", "5"}, "vantrel-exact: --seed and --threads go with --simulate"},
      {{"--frobnicate"}, "vantrel-exact: unknown option --frobnicate (see vantrel-exact --help)"},
  };
  for (const Case& c : cases) {
    ExactRequest request;
    std::string error;
    EXPECT_EQ(-1, parse_exact_request(c.args, request, error));
    EXPECT_EQ(c.error, error);
  }
}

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
  std::vector<ExactAnswer> together(9);
  std::vector<int> status(together.size(), -1);
  std::vector<std::thread> threads;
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
