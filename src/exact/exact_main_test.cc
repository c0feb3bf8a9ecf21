// vantrel-exact as a program, beside vantrel itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::read_text;

// Joined to a run only as a quoted path: the programs work in the test's temporary directory,
// where SetUp copies just the files of functions 1 and 2.
const fs::path EXAMPLES = fs::path(VANTREL_SOURCE_DIR) / "examples";

using Outcome = test_support::CommandOutput;

// GoogleTest builds a new fixture for each test, so a file one test writes, such as always.txt, is
// not in the directory another test runs in. Output is checked through run(), then split with
// lines_of and fields.
class ExactProgram : public ::testing::Test {
 protected:
  // The copies let the argument strings below name these two files without a directory. copy_file
  // throws if a source is absent or the target already exists, which fails the test before its
  // body runs.
  void SetUp() override {
    for (const char* name : {"test_pfn_coeffs_pfn1.txt", "test_pfn_coeffs_pfn2.txt"})
      fs::copy_file(EXAMPLES / name, temp_.path() / name);
  }

  // The arguments are one string, so callers put single quotes around paths and around stops that
  // hold | or &, characters a shell would take for its own.
  Outcome run(const char* program, const std::string& args) {
    return test_support::run_command_in(temp_.path(), program, args);
  }

  test_support::ScopedTempDir temp_;
};

// Splits at tabs and keeps empty cells between them, but getline yields nothing after a last tab:
// "a\t\tb" gives three parts, "a\t" one and an empty line none. A caller must therefore check the
// size before it indexes.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  for (std::string part; std::getline(stream, part, '\t');) parts.push_back(part);
  return parts;
}

TEST_F(ExactProgram, TheDefaultSettingGivesItsKnownFigures) {
  const Outcome o = run(VANTREL_EXACT_BIN, "");
  ASSERT_EQ(0, o.status) << o.err;
  EXPECT_EQ("", o.err);
  // The whole report is compared as text, so a change in the last digit of one figure, in the
  // order of the rows or in the padding of the names fails here. Update these numbers only when
  // the computation is meant to change.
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
  // ASSERT rather than EXPECT, since lines[0] and lines[1] are read next and a shorter answer
  // would be indexed out of range.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(
      "mean\tsd\tstderr\trms_stdev\tfirst_index_mean\tfirst_index_sd\tlength_mean\t"
      "length_sd\tend_index_mean\tend_index_sd\tp_overrun\tp_give_up",
      lines[0]);
  const std::vector<std::string> row = fields(lines[1]);
  ASSERT_EQ(12u, row.size());
  char rounded[64];
  // Cell 8 is end_index_mean, counted from 0 in the header above. Rounding gives 37.79992 as
  // 37.7999, 2.66506 as 2.6651 and 98.34855 as 98.35, a coarse check beside the one on the full
  // digits of the mean.
  std::snprintf(rounded, sizeof rounded, "%.4f %.4f %.2f", std::strtod(row[0].c_str(), nullptr),
                std::strtod(row[1].c_str(), nullptr), std::strtod(row[8].c_str(), nullptr));
  EXPECT_EQ("37.7999 2.6651 98.35", std::string(rounded));
  EXPECT_EQ("37.79992107624625", row[0]);
}

TEST_F(ExactProgram, TheDefaultSimulationLiesWithinFourStandardErrors) {
  // Same design as the exact default, with a fixed seed of 7777777, so the result repeats from one
  // test run to the next instead of failing now and then by chance.
  const Outcome sim = run(VANTREL_BIN,
                          "20 12 30000 36 4 2 2 2 1 6 0 4 7777777 1 "
                          "test_pfn_coeffs_pfn1.txt");
  ASSERT_EQ(0, sim.status) << sim.err;
  std::vector<std::string> row;
  // The last line that starts with 999.99 and a tab wins. If there is none, row stays empty and
  // the size check below stops the test and shows what the simulator printed.
  for (const std::string& line : lines_of(sim.out))
    if (line.rfind("999.99\t", 0) == 0) row = fields(line);
  ASSERT_GT(row.size(), 10u) << sim.out;
  const double mean = std::strtod(row[7].c_str(), nullptr);
  const double stderr_of_mean = std::strtod(row[8].c_str(), nullptr);
  const Outcome exact = run(VANTREL_EXACT_BIN, "--tsv");
  ASSERT_EQ(0, exact.status) << exact.err;
  const double exact_mean = std::strtod(fields(lines_of(exact.out).at(1)).at(0).c_str(), nullptr);
  // The band comes from the simulator's own standard error. For scale, the exact sd of 2.665 over
  // the square root of 30000 runs is 0.0154, so the two means may differ by about 0.06.
  EXPECT_LT(std::fabs(mean - exact_mean), 4 * stderr_of_mean) << mean << " " << exact_mean;
}

TEST_F(ExactProgram, AnswersForEveryFunctionOfTheCatalogue) {
  // Each example file with its function, through the simulator's loader and
  // catalogue; shorter runs (4 + 4 changepoints) keep the chains small.
  int answered = 0;
  for (const auto& entry : fs::directory_iterator(EXAMPLES)) {
    const std::string name = entry.path().filename().string();
    int pfn_opt = 0;
    // The number in the file name selects the function: test_pfn_coeffs_pfn31.txt gives 31. A name
    // that does not fit converts nothing, sscanf does not return 1, and the file is passed over.
    if (std::sscanf(name.c_str(), "test_pfn_coeffs_pfn%d", &pfn_opt) != 1) continue;
    const Outcome o =
        run(VANTREL_EXACT_BIN, "--tsv 4 4 30000 36 4 2 2 2 " + std::to_string(pfn_opt) +
                                   " 6 0 3 1 1 '" + entry.path().string() + "'");
    EXPECT_EQ(0, o.status) << name << ": " << o.err;
    ASSERT_EQ(2u, lines_of(o.out).size()) << name;
    // strtod reads the words nan and inf as those values, so a mean that came out of the chain
    // undefined or infinite fails here even though the program exited with 0.
    EXPECT_TRUE(std::isfinite(std::strtod(fields(lines_of(o.out)[1]).at(0).c_str(), nullptr)))
        << name;
    ++answered;
  }
  // Without this the test would pass on an examples directory where no name matched, because the
  // loop would have checked nothing.
  EXPECT_GT(answered, 0);
}

TEST_F(ExactProgram, RefusesWhatItCannotAnswer) {
  // Coefficients under which no run comes to a halt, needed by the last case of the table. The
  // file lies in the directory the program runs in, so the bare name finds it.
  temp_.write_file("always.txt", "1 2\n0 100\n");
  // Most cases spoil a single argument of the valid default line: 13 for 12 in second place, 7 for
  // 2 in eighth, function 4 for 1 in ninth, a file that does not exist, or one argument too many
  // at the end.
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
    // The text may stand anywhere in stderr, because other output may come before the messages
    // shared with vantrel. The tests of the program's own option messages ask for them at the very
    // start instead.
    EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.args << "\n" << o.err;
  }
}

TEST_F(ExactProgram, SimulatesBothPassesOnItsOwnGenerator) {
  // The last run of this kind below gives seed 3 as a lone positional argument and uses 5 threads
  // instead of 2. Its output must be identical, so a result may depend on the seed but not on how
  // the runs are shared out among threads.
  const Outcome o = run(VANTREL_EXACT_BIN, "--tsv --simulate 2000 --seed 3 --threads 2");
  ASSERT_EQ(0, o.status) << o.err;
  const std::vector<std::string> lines = lines_of(o.out);
  ASSERT_EQ(2u, lines.size());
  // Builds the expected header in the order print_simulated writes it: the twelve exact fields,
  // then min and max, first for the unlimited pass without a prefix and then for the cutoff pass.
  // Each name ends in a tab because generator follows as the last column.
  std::string names;
  for (const char* prefix : {"", "cutoff_"})
    for (const char* name :
         {"mean", "sd", "stderr", "rms_stdev", "first_index_mean", "first_index_sd", "length_mean",
          "length_sd", "end_index_mean", "end_index_sd", "p_overrun", "p_give_up", "min", "max"})
      names += std::string(prefix) + name + "\t";
  EXPECT_EQ(names + "generator", lines[0]);
  const std::vector<std::string> row = fields(lines[1]);
  // Two passes of 14 columns and the generator make 29, so the generator's name is cell 28.
  ASSERT_EQ(29u, row.size());
  EXPECT_EQ("splitmix64 counter hash", row[28]);
  // The seed argument is the default stream seed.
  EXPECT_EQ(o.out, run(VANTREL_EXACT_BIN, "--tsv --simulate 2000 --threads 5 3").out);

  // The first three messages are cut off before the upper limit, so that limit can change without
  // touching the test. The case 10x shows that a number followed by other characters is refused
  // rather than read as 10.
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
    // Position 0 means that stderr begins with the message; find would return npos if it were
    // absent.
    EXPECT_EQ(0u, bad.err.find(c.err)) << c.args << "\n" << bad.err;
    EXPECT_EQ("", bad.out) << c.args;
  }
}

// The named columns of a --tsv answer, by name.
std::map<std::string, std::string> named_row(const Outcome& o) {
  std::map<std::string, std::string> row;
  const std::vector<std::string> lines = lines_of(o.out);
  // An answer that is not one header and one row gives an empty map. Looking up a column with []
  // then yields an empty string, so a comparison with the expected text fails without reading out
  // of range.
  if (lines.size() != 2) return row;
  const std::vector<std::string> names = fields(lines[0]), cells = fields(lines[1]);
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
  return row;
}

TEST_F(ExactProgram, NamedOptionsOfTheDefaultGiveThePositionalFigures) {
  const Outcome positional = run(VANTREL_EXACT_BIN, "--tsv");
  ASSERT_EQ(0, positional.status) << positional.err;
  const std::vector<std::string> names = fields(lines_of(positional.out).at(0));
  const std::vector<std::string> cells = fields(lines_of(positional.out).at(1));
  // The first form spells the design out: the 20 and 12 changepoints of the positional line become
  // a stop at 32 with the first 20 skipped, which leaves 12 for the estimate. The other two name
  // only a few options, so the rest must fall back on the same defaults.
  for (const char* named : {
           "--tsv --rule 2down1up --steps 4*20,2 --stop changepoints=32 --estimate "
           "skip-changepoints=20 --observer linear:intercept=165,slope=-2.5 --alternatives 2 "
           "--start 36",
           "--tsv --rule 2down1up",
           "--tsv --count consecutive --harder higher --limit 384 --runs 30000",
       }) {
    const Outcome o = run(VANTREL_EXACT_BIN, named);
    ASSERT_EQ(0, o.status) << named << "\n" << o.err;
    std::map<std::string, std::string> row = named_row(o);
    EXPECT_EQ("exact", row["method"]) << named;
    // Compared by column name, since the named form also reports columns the positional one lacks,
    // such as method. The cells are compared as text, so the figures must agree to the last
    // printed digit and not just closely.
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(cells[i], row[names[i]]) << named << ": " << names[i];
  }
}

TEST_F(ExactProgram, NamedAndPositionalSimulationsDrawTheSameRuns) {
  // Both runs ask for the same three figures because their default columns differ, and the outputs
  // are compared whole. Only the second sets a thread count, which must leave the figures alone.
  const Outcome positional =
      run(VANTREL_EXACT_BIN, "--tsv --simulate 2000 --seed 3 --figures mean,sd,end_index_mean");
  const Outcome named = run(VANTREL_EXACT_BIN,
                            "--tsv --simulate 2000 --seed 3 --threads 4 --rule 2down1up "
                            "--figures mean,sd,end_index_mean");
  ASSERT_EQ(0, positional.status) << positional.err;
  ASSERT_EQ(0, named.status) << named.err;
  EXPECT_EQ(positional.out, named.out);
}

TEST_F(ExactProgram, PicksAndRoundsTheFiguresAsAsked) {
  // Four significant digits turn 37.79992 into 37.8, with no trailing zero, and 1.45127e-48 into
  // 1.451e-48. The target follows from the rule: two correct answers in a row have probability one
  // half at 70.71 %, and 165 - 2.5 x = 70.71 gives x = 37.72.
  const Outcome report = run(VANTREL_EXACT_BIN,
                             "--digits 4 --figures method,mean,p_overrun,target_level "
                             "--rule 2down1up");
  ASSERT_EQ(0, report.status) << report.err;
  EXPECT_EQ(
      "method        exact\n"
      "mean          37.8\n"
      "p_overrun     1.451e-48\n"
      "target_level  37.72\n",
      report.out);
  // The columns come in the order asked for, sd before mean, not in the fixed order of the full
  // report. With no --digits the figures keep their shortest full form.
  const Outcome tsv = run(VANTREL_EXACT_BIN, "--tsv --figures sd,mean");
  ASSERT_EQ(0, tsv.status) << tsv.err;
  EXPECT_EQ("sd\tmean\n2.6650648017403102\t37.79992107624625\n", tsv.out);
  // target_pc is refused here because no named design option is given: it is a column of the named
  // form, as target_level is in the report above. The second message is matched only up to the
  // first few allowed names.
  for (const auto& [args, err] : {
           std::pair<const char*, const char*>{"--digits 0",
                                               "vantrel-exact: --digits needs a "
                                               "whole number from 1 to 17, not 0\n"},
           {"--figures mean,target_pc",
            "vantrel-exact: --figures mean,target_pc: allowed: names from mean,sd,stderr,"},
       }) {
    const Outcome bad = run(VANTREL_EXACT_BIN, args);
    EXPECT_EQ(1, bad.status) << args;
    EXPECT_EQ(0u, bad.err.find(err)) << args << "\n" << bad.err;
  }
}

TEST_F(ExactProgram, InlineObserversGiveTheCataloguesFigures) {
  // Function 31 to 33 with set 2 of their example files (alpha 37, lapse
  // 0.02) against the same observer given inline.
  const struct {
    int function;
    const char* inline_form;
  } cases[] = {
      {31, "logistic:alpha=37,beta=-0.2,lapse=0.02"},
      {32, "weibull:alpha=37,beta=-5,lapse=0.02"},
      {33, "gumbel:alpha=37,beta=-0.06,lapse=0.02"},
  };
  for (const auto& c : cases) {
    const std::string file =
        (EXAMPLES / ("test_pfn_coeffs_pfn" + std::to_string(c.function) + ".txt")).string();
    // Everything but the function, the set (2, just before the file) and the file equals the
    // default design, so the named runs below need only --observer to describe the same
    // experiment.
    const Outcome positional =
        run(VANTREL_EXACT_BIN, "--tsv 20 12 30000 36 4 2 2 2 " + std::to_string(c.function) +
                                   " 6 0 3 1 2 '" + file + "'");
    ASSERT_EQ(0, positional.status) << positional.err;
    const std::vector<std::string> names = fields(lines_of(positional.out).at(0));
    const std::vector<std::string> cells = fields(lines_of(positional.out).at(1));
    // The observer is given once by its parameters and once through the catalogue with its file.
    // Both must reproduce the positional cells digit for digit, which ties the inline formulas to
    // the catalogue's functions.
    for (const std::string& observer :
         {std::string(c.inline_form),
          "catalogue:function=" + std::to_string(c.function) + ",set=2,file=" + file}) {
      const Outcome o = run(VANTREL_EXACT_BIN, "--tsv --observer '" + observer + "'");
      ASSERT_EQ(0, o.status) << observer << "\n" << o.err;
      std::map<std::string, std::string> row = named_row(o);
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(cells[i], row[names[i]]) << observer << ": " << names[i];
    }
  }
}

TEST_F(ExactProgram, EachSpellingWorksAsWritten) {
  // Each spelling once, exactly as a user types it, on a short design.
  const std::string base = "--tsv --observer logistic:alpha=0,beta=1,lapse=0 --start 2 ";
  // The inner single quotes belong to the command line: without them a shell would read | as a
  // pipe and & as a request to run in the background.
  const char* spellings[] = {
      "--rule 1down1up --alternatives 3 --step 0.5 --stop trials=40",
      "--rule 3down1up --step 0.5 --stop changepoints=8 --estimate skip-changepoints=2",
      "--rule 1down2up --alternatives 4 --count since --step 0.5 --stop changepoints=8 --estimate skip-changepoints=2",
      "--rule 2down2up --alternatives 3 --count consecutive --step 0.5 --stop changepoints=8 --estimate "
      "skip-changepoints=2",
      "--rule 3down2up --harder lower --step 0.5 --stop changepoints=8 --estimate last-changepoints=4",
      "--rule 2down1up --up-down-ratio 0.5488 --step 0.5 --stop trials=40 --estimate last-trials=20",
      "--steps 1*2,0.5 --stop changepoints=8 --estimate peaks-valleys=2",
      "--fast-start --step 0.5 --stop changepoints=8 --estimate skip-changepoints=2",
      "--bounds -1,3 --bounds-mode clamp --step 0.5 --stop trials=40 --estimate "
      "trials-after-changepoint=2",
      "--bounds -1,3 --bounds-mode track --step 0.5 --stop trials=40 --estimate last-trials=10",
      "--step 0.5 --stop 'changepoints=8|trials=40' --estimate trials-after-changepoint=0",
      "--step 0.5 --stop 'changepoints=8&trials=40' --estimate peaks-valleys=0 --limit 200",
  };
  for (const char* spelling : spellings) {
    const Outcome o = run(VANTREL_EXACT_BIN, base + spelling);
    ASSERT_EQ(0, o.status) << spelling << "\n" << o.err;
    std::map<std::string, std::string> row = named_row(o);
    // Guards against an exact design quietly becoming a simulated one: the figures would still be
    // finite, and only this column would tell.
    EXPECT_EQ("exact", row["method"]) << spelling;
    for (const char* column : {"mean", "sd", "end_index_mean", "p_overrun", "p_noest",
                               "target_level", "bias", "rmse", "pc_trials_mean"})
      EXPECT_TRUE(std::isfinite(std::strtod(row[column].c_str(), nullptr)))
          << spelling << ": " << column << " " << row[column];
  }
  // The median and the fit are simulated, by default from 30000 runs of
  // seed 7777777; the same seed gives the same bytes on any number of threads.
  const struct {
    const char* spelling;
    const char* method;
  } simulated[] = {
      {"--estimate median --step 0.5 --stop changepoints=8",
       "simulated 30000 runs, seed 7777777; the median is not a sum the chain can carry"},
      {"--estimate ml-fit --step 0.5 --stop trials=30 --simulate 2000 --seed 5 --threads 3",
       "simulated 2000 runs, seed 5"},
  };
  for (const auto& c : simulated) {
    const Outcome o = run(VANTREL_EXACT_BIN, base + c.spelling);
    ASSERT_EQ(0, o.status) << c.spelling << "\n" << o.err;
    std::map<std::string, std::string> row = named_row(o);
    // The method states the number of runs and the seed, so the answer can be repeated. In these
    // two cases the reason for simulating is added where --simulate was not given, and left out
    // where it was.
    EXPECT_EQ(c.method, row["method"]) << c.spelling;
    EXPECT_TRUE(std::isfinite(std::strtod(row["mean_se"].c_str(), nullptr))) << c.spelling;
    // For the fit this puts --threads on the line twice, 3 and then 2. The line must still be
    // accepted and give the same bytes.
    EXPECT_EQ(o.out, run(VANTREL_EXACT_BIN, base + c.spelling + " --threads 2").out);
  }

  // A weighted 1-down/1-up rule with ratio 3 tracks 75 %.
  const Outcome kaernbach =
      run(VANTREL_EXACT_BIN,
          "--tsv --rule 1down1up --up-down-ratio 3 --observer logistic:alpha=0,beta=1,lapse=0 "
          "--alternatives 2 --start 0 --step 0.5 --stop trials=300");
  ASSERT_EQ(0, kaernbach.status) << kaernbach.err;
  std::map<std::string, std::string> row = named_row(kaernbach);
  // With an up step three times the down step, the level is in balance where p = 3 (1 - p), so p =
  // 3/4. At the starting level 0 the logistic is one half and the guess rate is 1/2, hence 0.5 +
  // 0.5 * 0.5 = 0.75: the run starts on its target.
  EXPECT_EQ("75", row["target_pc"]);
  // A stop at 300 trials comes before the default limit of 384, so the figure is exactly 0 and can
  // be compared as text.
  EXPECT_EQ("0", row["p_overrun"]);
  // The mean over a finite run lies slightly off the target, so it is compared with its own value
  // of 75.007 and not with 75.
  EXPECT_NEAR(75.007, std::strtod(row["pc_trials_mean"].c_str(), nullptr), 0.002);
}

TEST_F(ExactProgram, RefusesBadNamedValuesInOneLine) {
  // Several limits depend on another option. Four alternatives allow a lapse below 1 - 1/4 = 0.75,
  // so 0.75 itself is refused; a stop at 10 changepoints lets at most 9 be skipped, so that one is
  // left to average; and bounds of 40 to 50 clash with the default start of 36, which the message
  // names although it was not typed.
  const struct {
    const char* args;
    // A text that ends in a newline pins the message to its end; the others are beginnings, which
    // leave the list of allowed values free to grow. A leading newline marks a message from the
    // loader and selects the looser search in the loop below.
    const char* err;
  } cases[] = {
      {"--rule 2dwn1up",
       "vantrel-exact: --rule 2dwn1up: allowed: NdownMup, N and M whole numbers from 1 to 16 "
       "(1down1up, 2down1up, 3down2up, ...)\n"},
      {"--rule 0down1up", "vantrel-exact: --rule 0down1up: allowed: NdownMup"},
      {"--count often", "vantrel-exact: --count often: allowed: since or consecutive\n"},
      {"--harder up", "vantrel-exact: --harder up: allowed: higher or lower\n"},
      {"--up-down-ratio -1", "vantrel-exact: --up-down-ratio -1: allowed: a number above 0"},
      {"--up-down-ratio 1/0",
       "vantrel-exact: --up-down-ratio 1/0: allowed: a number above 0, "
       "at most 1000, or A/B (1/0.2845)\n"},
      {"--start nan", "vantrel-exact: --start nan: allowed: a number from -1e9 to 1e9\n"},
      {"--step 0", "vantrel-exact: --step 0: allowed: a number above 0, at most 1e9\n"},
      {"--steps 1e308*2", "vantrel-exact: --steps 1e308*2: allowed: steps above 0 and at most 1e9"},
      {"--steps 4*0,2", "vantrel-exact: --steps 4*0,2: allowed: steps above 0 and at most 1e9"},
      {"--steps 4,,2", "vantrel-exact: --steps 4,,2: allowed: steps above 0"},
      {"--step 1 --steps 1,2", "vantrel-exact: --step and --steps: give one of the two\n"},
      {"--alternatives 1",
       "vantrel-exact: --alternatives 1: allowed: a whole number of alternatives from 2 to 100 "
       "(the guess rate is 1/N)\n"},
      {"--limit 0",
       "vantrel-exact: --limit 0: allowed: a whole number of trials from 1 to 100000\n"},
      {"--bounds 3,1",
       "vantrel-exact: --bounds 3,1: allowed: LO,HI, two numbers from -1e9 to 1e9, "
       "LO below HI\n"},
      {"--bounds-mode track", "vantrel-exact: --bounds-mode goes with --bounds LO,HI\n"},
      {"--bounds 40,50", "vantrel-exact: --start 36: allowed: a level inside --bounds 40,50\n"},
      {"--stop trials=0",
       "vantrel-exact: --stop trials=0: allowed: changepoints=N (N from 1 to "
       "10000), trials=T (T from 1 to 100000), 'changepoints=N|trials=T' "
       "(either) or 'changepoints=N&trials=T' (both)\n"},
      {"--stop 'changepoints=3|trials=9&trials=4'",
       "vantrel-exact: --stop "
       "changepoints=3|trials=9&trials=4: allowed:"},
      {"--stop trials=500 --limit 400",
       "vantrel-exact: --stop trials=500 needs --limit 500 or more, not 400\n"},
      {"--estimate mean", "vantrel-exact: --estimate mean: allowed: skip-changepoints=K"},
      {"--estimate last-trials=0", "vantrel-exact: --estimate last-trials=0: allowed:"},
      {"--stop changepoints=10 --estimate skip-changepoints=10",
       "vantrel-exact: --estimate skip-changepoints=10: allowed: K at most 9 with --stop "
       "changepoints=10\n"},
      {"--observer logistic:alpha=0",
       "vantrel-exact: --observer logistic:alpha=0: allowed: "
       "logistic:alpha=A,beta=B[,lapse=L]"},
      {"--observer logistic:alpha=0,beta=0",
       "vantrel-exact: --observer "
       "logistic:alpha=0,beta=0: allowed:"},
      {"--observer weibull:alpha=0,beta=2", "vantrel-exact: --observer weibull:alpha=0,beta=2:"},
      {"--observer probit:alpha=0,beta=1", "vantrel-exact: --observer probit:alpha=0,beta=1:"},
      {"--alternatives 4 --observer logistic:alpha=0,beta=1,lapse=0.75",
       "vantrel-exact: --observer logistic:alpha=0,beta=1,lapse=0.75: allowed: a lapse from 0 to "
       "below 1 - 1/alternatives (0.75)\n"},
      {"--observer linear:intercept=70,slope=0",
       "vantrel-exact: --observer linear:intercept=70,slope=0: allowed: a slope other than 0, or "
       "--harder higher|lower to say which way is harder\n"},
      {"--rule", "vantrel-exact: --rule needs a value (see vantrel-exact --help)\n"},
      {"--rule 2down1up 20",
       "vantrel-exact: 20: named options and vantrel's positional "
       "arguments do not mix\n"},
      {"--rule 2down1up --seed 3",
       "vantrel-exact: --seed and --threads go with --simulate or an "
       "estimate the simulation answers\n"},
      {"--exact --estimate median",
       "vantrel-exact: --exact: the median is not a sum the chain can carry\n"},
      {"--exact --simulate 10 --rule 2down1up",
       "vantrel-exact: --exact and --simulate: give one of the two\n"},
      {"--observer catalogue:function=1,file=missing.txt",
       "vantrel-exact: --observer catalogue: missing.txt: No such file or directory\n"},
      {"--observer catalogue:function=2,file=test_pfn_coeffs_pfn1.txt",
       "\nProblems in initialize_pfn().  Early exit.\n\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(VANTREL_EXACT_BIN, c.args);
    EXPECT_EQ(1, o.status) << c.args;
    EXPECT_EQ("", o.out) << c.args;
    // The loader's messages are vantrel's own, after its reason.
    if (c.err[0] == '\n') {
      EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.args << "\n" << o.err;
    } else {
      EXPECT_EQ(0u, o.err.find(c.err)) << c.args << "\n" << o.err;
    }
    if (o.err.rfind("vantrel-exact:", 0) == 0) {
      // The first newline must be the last character: for a message of 80 characters, position 79.
      // A second line, or a missing newline at the end, fails.
      EXPECT_EQ(o.err.size() - 1, o.err.find('\n')) << "one line: " << o.err;
    }
  }
}

TEST_F(ExactProgram, HelpsAndGivesTheVersion) {
  const Outcome help = run(VANTREL_EXACT_BIN, "--help");
  EXPECT_EQ(0, help.status);
  // Help is searched for pieces rather than compared whole, so its layout may change. The pieces
  // below include defaults such as 4*20,2 and 384, so changing a default in the help text means
  // changing it here as well.
  EXPECT_NE(std::string::npos, help.out.find("cutoff pass")) << help.out;
  // Every named option, with the default of each that has one.
  for (const char* named : {"--rule NdownMup",
                            "default 2down1up",
                            "--count since|consecutive",
                            "default since",
                            "--harder higher|lower",
                            "--fast-start",
                            "--start L",
                            "default 36",
                            "--step S",
                            "--steps S0,S1,...",
                            "default 4*20,2",
                            "--up-down-ratio R",
                            "(default 1)",
                            "--bounds LO,HI",
                            "--bounds-mode clamp|track",
                            "default clamp",
                            "--stop changepoints=N",
                            "default changepoints=32",
                            "--limit N",
                            "384",
                            "--estimate skip-changepoints=K",
                            "default K 20",
                            "--estimate median",
                            "--estimate ml-fit",
                            "--runs N",
                            "default 30000",
                            "--observer logistic:",
                            "--observer weibull:",
                            "--observer gumbel:",
                            "--observer gaussian:",
                            "default linear:intercept=165,slope=-2.5",
                            "--observer catalogue:",
                            "--alternatives N",
                            "(default 2",
                            "--figures"})
    EXPECT_NE(std::string::npos, help.out.find(named)) << named;
  const Outcome version = run(VANTREL_EXACT_BIN, "--version");
  EXPECT_EQ(0, version.status);
  // Compared whole, so raising the version number means changing this line too.
  EXPECT_EQ("vantrel-exact 1.00\n", version.out);
}

}  // namespace
}  // namespace vantrel
