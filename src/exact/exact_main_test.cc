// vantrel-exact as a program, beside vantrel itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::read_text;

const fs::path EXAMPLES = fs::path(VANTREL_SOURCE_DIR) / "examples";

using Outcome = test_support::CommandOutput;

// Gives each test a temporary directory of its own as the working directory for the programs it
// runs.
class ExactProgram : public ::testing::Test {
 protected:
  // The tests name coefficient files without a directory, so the files must lie where the program
  // is started.
  void SetUp() override {
    for (const char* name : {"test_pfn_coeffs_pfn1.txt", "test_pfn_coeffs_pfn2.txt"})
      fs::copy_file(EXAMPLES / name, temp_.path() / name);
  }

  Outcome run(const char* program, const std::string& args) {
    return test_support::run_command_in(temp_.path(), program, args);
  }

  test_support::ScopedTempDir temp_;
};

// Splits at tabs. Two adjacent tabs give an empty field, but a tab at the end of the line adds
// none, and an empty line gives no fields at all.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  for (std::string part; std::getline(stream, part, '\t');) parts.push_back(part);
  return parts;
}

// Pins the figures to their last digit, so any change in the order of the floating-point sums may
// show up here.
TEST_F(ExactProgram, TheDefaultSettingGivesItsKnownFigures) {
  const Outcome o = run(VANTREL_EXACT_BIN, "");
  ASSERT_EQ(0, o.status) << o.err;
  EXPECT_EQ("", o.err);
  // The whole text is compared, which also fixes the names, their order and the padding. p_give_up
  // prints as 0 because eleven overruns at about 1.5e-48 each have a chance far below the smallest
  // double.
  EXPECT_EQ(
      "mean              37.79992107624625\n"
      "sd                2.6650648017403102\n"
      "stderr            0.015386758806925648\n"
      "rms_stdev         3.393825324354789\n"
      "first_index_mean  63.235568484588796\n"
      "first_index_sd    8.870174519423365\n"
      "length_mean       36.112983909065576\n"
      "length_sd         7.086757143899919\n"
      "end_index_mean    98.34855239365422\n"
      "end_index_sd      11.352031264989598\n"
      "p_overrun         1.4512747861061574e-48\n"
      "p_give_up         0\n",
      o.out);

  // The long form of the same setting, as a tab-separated line; seed,
  // stdev_cutoff_value, save_separately_flag and display_opt change nothing.
  const Outcome tsv = run(VANTREL_EXACT_BIN,
                          "--tsv 20 12 30000 36 4 2 2 2 1 2.5 1 0 99 1 test_pfn_coeffs_pfn1.txt");
  ASSERT_EQ(0, tsv.status) << tsv.err;
  const std::vector<std::string> lines = lines_of(tsv.out);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(
      "mean\tsd\tstderr\trms_stdev\tfirst_index_mean\tfirst_index_sd\tlength_mean\t"
      "length_sd\tend_index_mean\tend_index_sd\tp_overrun\tp_give_up",
      lines[0]);
  const std::vector<std::string> row = fields(lines[1]);
  ASSERT_EQ(12u, row.size());
  char rounded[64];
  // Fields 0, 1 and 8 are mean, sd and end_index_mean. Rounding them gives a coarser check that
  // still holds if only the last digits move; the mean is then compared in full.
  std::snprintf(rounded, sizeof rounded, "%.4f %.4f %.2f", std::strtod(row[0].c_str(), nullptr),
                std::strtod(row[1].c_str(), nullptr), std::strtod(row[8].c_str(), nullptr));
  EXPECT_EQ("37.7999 2.6651 98.35", std::string(rounded));
  EXPECT_EQ("37.79992107624625", row[0]);
}

// Checks the chain against the sampling program. At 30000 runs the standard error is about 2.665 /
// sqrt(30000) = 0.0154, so the two means may lie some 0.06 apart.
TEST_F(ExactProgram, TheDefaultSimulationLiesWithinFourStandardErrors) {
  const Outcome sim = run(VANTREL_BIN,
                          "20 12 30000 36 4 2 2 2 1 6 0 4 7777777 1 "
                          "test_pfn_coeffs_pfn1.txt");
  ASSERT_EQ(0, sim.status) << sim.err;
  std::vector<std::string> row;
  // If several lines begin with 999.99 the last one is kept; if none does, row stays empty and the
  // size check below fails before fields 7 and 8 are read.
  for (const std::string& line : lines_of(sim.out))
    if (line.rfind("999.99\t", 0) == 0) row = fields(line);
  ASSERT_GT(row.size(), 10u) << sim.out;
  const double mean = std::strtod(row[7].c_str(), nullptr);
  const double stderr_of_mean = std::strtod(row[8].c_str(), nullptr);
  const Outcome exact = run(VANTREL_EXACT_BIN, "--tsv");
  ASSERT_EQ(0, exact.status) << exact.err;
  // at() throws when the line or field is missing, which fails the test instead of reading past
  // the end.
  const double exact_mean = std::strtod(fields(lines_of(exact.out).at(1)).at(0).c_str(), nullptr);
  EXPECT_LT(std::fabs(mean - exact_mean), 4 * stderr_of_mean) << mean << " " << exact_mean;
}

TEST_F(ExactProgram, AnswersForEveryFunctionOfTheCatalogue) {
  // Each example file with its function, through the simulator's loader and
  // catalogue; shorter runs (4 + 4 changepoints) keep the chains small.
  int answered = 0;
  // The files are read from the examples directory itself, so a new example is covered without
  // being added to SetUp.
  for (const auto& entry : fs::directory_iterator(EXAMPLES)) {
    const std::string name = entry.path().filename().string();
    int pfn_opt = 0;
    // The function's number comes from the file name: test_pfn_coeffs_pfn2.txt gives 2, which is
    // passed on as the ninth argument. Files with other names are skipped.
    if (std::sscanf(name.c_str(), "test_pfn_coeffs_pfn%d", &pfn_opt) != 1) continue;
    const Outcome o =
        run(VANTREL_EXACT_BIN, "--tsv 4 4 30000 36 4 2 2 2 " + std::to_string(pfn_opt) +
                                   " 6 0 3 1 1 '" + entry.path().string() + "'");
    EXPECT_EQ(0, o.status) << name << ": " << o.err;
    ASSERT_EQ(2u, lines_of(o.out).size()) << name;
    EXPECT_TRUE(std::isfinite(std::strtod(fields(lines_of(o.out)[1]).at(0).c_str(), nullptr)))
        << name;
    ++answered;
  }
  // Without this the test would pass if no file name matched.
  EXPECT_GT(answered, 0);
}

TEST_F(ExactProgram, RefusesWhatItCannotAnswer) {
  // With these coefficients no run can halt; the last case below relies on that.
  temp_.write_file("always.txt", "1 2\n0 100\n");
  // The cases follow the stages of run: parsing, parameter checks, loading, selection of the
  // function, then the chain. The fifth loads its file without trouble and fails only because
  // function 4 cannot be set up from it.
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      // vantrel's own checks and messages.
      {"1 2 3", "\n\nUsage:\n\nvantrel-exact\n"},
      {"20 13 30000 36 4 2 2 2 1 6 0 3 1 1 test_pfn_coeffs_pfn1.txt",
       "error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)\n"},
      {"20 12 30000 36 4 2 2 7 1 6 0 3 1 1 test_pfn_coeffs_pfn1.txt",
       "\nParameter problems in main().  Early exit.\n\n"},
      {"20 12 30000 36 4 2 2 2 1 6 0 3 1 1 missing.txt",
       "\n\nProblems loading pfn coefficient file. Early exit\n"},
      {"20 12 30000 36 4 2 2 2 4 6 0 3 1 1 test_pfn_coeffs_pfn1.txt",
       "Problems in initialize_pfn().  Early exit.\n\n"},
      // Its own.
      {"20 12 30000 36 4 2 2 2 1 6 0 3 1 1 test_pfn_coeffs_pfn1.txt results.txt",
       "vantrel-exact: results_filename is not taken: the figures go to standard output\n"},
      {"20 12 30000 36 4 2 2 2 1 6 0 3 1 1 always.txt",
       "vantrel-exact: no run can halt: every run reaches the trial limit of 384\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(VANTREL_EXACT_BIN, c.args);
    EXPECT_EQ(1, o.status) << c.args;
    EXPECT_EQ("", o.out) << c.args;
    // The message may stand anywhere in the error text, since vantrel's own code can print more
    // around it.
    EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.args << "\n" << o.err;
  }
}

// Covers the column layout, the default seed, independence from the number of threads, and the
// refusal of bad options.
TEST_F(ExactProgram, SimulatesBothPassesOnItsOwnGenerator) {
  // Seed 3 on two threads here must give the same bytes as the seed argument 3 on five threads
  // below, which checks both promises with one comparison.
  const Outcome o = run(VANTREL_EXACT_BIN, "--tsv --simulate 2000 --seed 3 --threads 2");
  ASSERT_EQ(0, o.status) << o.err;
  const std::vector<std::string> lines = lines_of(o.out);
  ASSERT_EQ(2u, lines.size());
  std::string names;
  for (const char* prefix : {"", "cutoff_"})
    for (const char* name :
         {"mean", "sd", "stderr", "rms_stdev", "first_index_mean", "first_index_sd", "length_mean",
          "length_sd", "end_index_mean", "end_index_sd", "p_overrun", "p_give_up", "min", "max"})
      names += std::string(prefix) + name + "\t";
  EXPECT_EQ(names + "generator", lines[0]);
  const std::vector<std::string> row = fields(lines[1]);
  // Two passes of 12 figures plus min and max make 28 columns, and the generator's name is the
  // 29th, at index 28.
  ASSERT_EQ(29u, row.size());
  EXPECT_EQ("splitmix64 counter hash", row[28]);
  // The seed argument is the default stream seed.
  EXPECT_EQ(o.out, run(VANTREL_EXACT_BIN, "--tsv --simulate 2000 --threads 5 3").out);

  // The first three break an option's range or number format, the fourth lacks --simulate, and the
  // last is a misspelt --tsv.
  const struct {
    const char* args;
    const char* err;
  } refused[] = {
      {"--simulate 0", "vantrel-exact: --simulate needs a whole number from 1 to"},
      {"--simulate 10x", "vantrel-exact: --simulate needs a whole number from 1 to"},
      {"--simulate 10 --threads 0", "vantrel-exact: --threads needs a whole number from 1 to"},
      {"--seed 4", "vantrel-exact: --seed and --threads go with --simulate\n"},
      {"--tvs", "vantrel-exact: unknown option --tvs (see vantrel-exact --help)\n"},
  };
  for (const auto& c : refused) {
    const Outcome bad = run(VANTREL_EXACT_BIN, c.args);
    EXPECT_EQ(1, bad.status) << c.args;
    // These messages are the program's own and must come first in the error text, hence position 0
    // rather than a search.
    EXPECT_EQ(0u, bad.err.find(c.err)) << c.args << "\n" << bad.err;
    EXPECT_EQ("", bad.out) << c.args;
  }
}

TEST_F(ExactProgram, HelpsAndGivesTheVersion) {
  const Outcome help = run(VANTREL_EXACT_BIN, "--help");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("cutoff pass")) << help.out;
  const Outcome version = run(VANTREL_EXACT_BIN, "--version");
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("vantrel-exact 1.00\n", version.out);
}

}  // namespace
}  // namespace vantrel
