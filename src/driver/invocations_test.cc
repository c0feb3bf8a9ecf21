// Invocations one after another in one process: each must print what it
// prints as a process of its own, whatever ran before it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using Outputs = test_support::CommandOutput;
using test_support::whole_seconds_as_zero;

// The program as a process of its own, in a fresh folder holding c.txt.
Outputs run_alone(const std::string& args, const std::string& coefficients) {
  test_support::ScopedTempDir dir;
  dir.write_file("c.txt", coefficients);
  Outputs got = test_support::run_command_in(dir.path(), VANTREL_BIN, args);
  got.out = whole_seconds_as_zero(got.out);
  return got;
}

// run_vantrel on each command line in turn, in this process, in a fresh
// folder holding c.txt: each one's status, and what all wrote.
Outputs run_in_turn(const std::vector<std::vector<const char*>>& command_lines,
                    const std::string& coefficients, std::vector<int>& statuses) {
  test_support::ScopedTempDir dir;
  dir.write_file("c.txt", coefficients);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  test_support::CapturedStream out(stdout);
  test_support::CapturedStream err(stderr);
  for (const auto& args : command_lines)
    statuses.push_back(run_vantrel(static_cast<int>(args.size()), args.data()));
  std::fflush(stdout);
  std::fflush(stderr);
  Outputs got{0, whole_seconds_as_zero(out.text()), err.text()};
  fs::current_path(before);
  return got;
}

// The second invocation differs from the first in its experiment type, its
// rule and its seed; the trace shows the names and every trial, the report
// the rule's numbers at work.
TEST(Invocations, NothingOfOneLeaksIntoTheNext) {
  const std::string coefficients = "1 2\n-2.5 165.0\n";
  const std::vector<const char*> first = {"vantrel", "20", "12", "20", "36", "4",  "2", "3",
                                          "4",       "1",  "6",  "0",  "1",  "31", "1", "c.txt"};
  const std::vector<const char*> second = {"vantrel", "20", "12", "20", "36", "4",  "2", "2",
                                           "2",       "1",  "6",  "0",  "1",  "77", "1", "c.txt"};
  std::string alone_out, alone_err;
  for (const auto* args : {&first, &second}) {
    std::string line;
    for (std::size_t i = 1; i < args->size(); ++i) line += std::string(" ") + (*args)[i];
    const Outputs alone = run_alone(line, coefficients);
    ASSERT_EQ(0, alone.status) << alone.err;
    alone_out += alone.out;
    alone_err += alone.err;
  }
  std::vector<int> statuses;
  const Outputs in_turn = run_in_turn({first, second}, coefficients, statuses);
  EXPECT_EQ((std::vector<int>{0, 0}), statuses);
  EXPECT_EQ(alone_err, in_turn.err);
  EXPECT_TRUE(alone_out == in_turn.out) << "the invocations in turn printed something else";
  EXPECT_NE(std::string::npos, in_turn.out.find("3IFC  4U1D\n"));
  EXPECT_NE(std::string::npos, in_turn.out.find("2IFC  2U1D\n"));
}

}  // namespace
}  // namespace vantrel
