// The engine's seam: requests read from words and answered in process.

#include "exact/request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
