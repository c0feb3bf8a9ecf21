// Whole invocations on the observers with a lapse rate, each with its
// example file: everything the program prints, compared with what it must
// print (the seconds taken read as 0).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "helpers.h"
#include "pfn/pfn_test_util.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using Output = test_support::CommandOutput;

// Run vantrel with args in a fresh folder holding a copy of the example file.
Output run_on_example(const std::string& file, const std::string& args) {
  // The program leaves its seed file in its working folder, so each call gets a folder of its own
  // and one test cannot meet the files of another.
  test_support::ScopedTempDir dir;
  // The name is kept because a results row repeats the file name as it was given: the rows below
  // hold test_pfn_coeffs_pfn32.txt with no folder in front.
  fs::copy_file(test_support::EXAMPLES_DIR / file, dir.path() / file);
  // The file name goes after args, so args must stop at the set number. With nothing after the
  // file name there is no results file, and rows come out on standard output.
  Output got = test_support::run_command_in(dir.path(), VANTREL_BIN, args + " " + file);
  // The elapsed time is the one part that a fixed start seed does not settle, so with it set to 0
  // the whole text can be compared.
  got.out = test_support::whole_seconds_as_zero(got.out);
  return got;
}

const std::string HEADER = std::string(test_support::EXPECTED_RESULTS_HEADER) + "\n";

// The default staircase on the logistic without lapses, with its report.
TEST(LapseObservers, LogisticReport) {
  // The arguments begin with 20 non-counting and 12 main changepoints, 30000 runs, starting level
  // 36 and starting step size 4. Further on, 31 picks the logistic, 6 is the stdev cutoff, 3 the
  // display option, 7777777 the start seed and 1 the coefficient set.
  const Output got =
      run_on_example("test_pfn_coeffs_pfn31.txt", "20 12 30000 36 4 2 2 2 31 6 0 3 7777777 1");
  EXPECT_EQ(0, got.status);
  // The warning about runs that repeat earlier runs goes to standard error, so an empty text also
  // shows that it was not given for these 30000 runs.
  EXPECT_EQ("", got.err);
  // The figures can be checked by hand. 29022 of 30000 runs is 96.74%, and stderr is stdev over
  // the square root of n: 3.2246 / 173.2 = 0.0186. Indexes count from one and the last trial is
  // included, so the mean end is 65.02 + 36.57 - 1 = 100.59. Both summaries show the same seeds
  // because the cutoff pass selects among the runs already made.
  EXPECT_EQ(
      "\n"
      "no. of coefficients =  3  (stored in pfn_coeffs[0])\n"
      "pfn_coeffs[ 0] =       3.000000\n"
      "pfn_coeffs[ 1] =      37.000000\n"
      "pfn_coeffs[ 2] =      -0.200000\n"
      "pfn_coeffs[ 3] =       0.000000\n"
      "\n"
      "pfn[31] chosen: logistic:  alpha = 37.0000,  beta = -0.2000,  lambda = 0.0000,  guess = 0.5000\n"
      "\n"
      "---------------------------------------------------\n"
      "global summary:\n"
      "start_seed =    7777777,  end_seed =  437842069\n"
      "expt_opt = 2,   adaptive_opt =  2,   pfn_opt =31\n"
      "expt:   2IFC, adaptive rule: 2U1D,   pfn: logistic\n"
      "non-counting changepoints:  20 per run\n"
      "        main changepoints:  12 per run\n"
      "\n"
      "      stdev cutoff = 999.99\n"
      "    starting_level = 36.00\n"
      "starting_step_size =  4.00\n"
      "   final_step_size =  2.00\n"
      "\n"
      "n = 30000 runs\n"
      "across runs:   mean = 39.1842,  stderr = 0.0186,  stdev = 3.2246,   min = 28.1667,  max = 62.3333\n"
      "\n"
      "within runs:  rms(stdev_per_run) = 3.6206\n"
      "\n"
      "first index:   mean =  65.02,  stdev =   9.49      (main changepoints start trial-no.)\n"
      "     length:   mean =  36.57,  stdev =   7.28      (run length for last 12 changepoints)\n"
      "  end index:   mean = 100.59,  stdev =  12.08      (total run length, from first trial to last)\n"
      "  end index:    min =     59,    max =    164      (total run length, min and max)\n"
      "(In collation above: index vals starting at one, not zero)\n"
      "\n"
      "---------------------------------------------------\n"
      "---------------------------------------------------\n"
      "global summary:\n"
      "start_seed =    7777777,  end_seed =  437842069\n"
      "expt_opt = 2,   adaptive_opt =  2,   pfn_opt =31\n"
      "expt:   2IFC, adaptive rule: 2U1D,   pfn: logistic\n"
      "non-counting changepoints:  20 per run\n"
      "        main changepoints:  12 per run\n"
      "\n"
      "      stdev cutoff =  6.00\n"
      "    starting_level = 36.00\n"
      "starting_step_size =  4.00\n"
      "   final_step_size =  2.00\n"
      "\n"
      "n = 29022 runs\n"
      "across runs:   mean = 39.0972,  stderr = 0.0185,  stdev = 3.1501,   min = 28.1667,  max = 62.3333\n"
      "\n"
      "within runs:  rms(stdev_per_run) = 3.4488\n"
      "\n"
      "first index:   mean =  64.96,  stdev =   9.48      (main changepoints start trial-no.)\n"
      "     length:   mean =  36.28,  stdev =   7.09      (run length for last 12 changepoints)\n"
      "  end index:   mean = 100.24,  stdev =  11.90      (total run length, from first trial to last)\n"
      "  end index:    min =     59,    max =    164      (total run length, min and max)\n"
      "(In collation above: index vals starting at one, not zero)\n"
      "\n"
      "There were 29022 runs out of 30000 (or 96.74% of blocks) with stdevs less than 6.00\n"
      "\n"
      "---------------------------------------------------\n"
      "\n"
      "Time taken = 0 seconds\n"
      "All done\n",
      got.out);
}

// The Weibull with lambda 0.02 (set 2), its rows on standard output.
TEST(LapseObservers, WeibullRows) {
  // Here 32 picks the Weibull, 4 is the display option that prints a header and rows in place of
  // the report, and the final 2 picks the coefficient set.
  const Output got =
      run_on_example("test_pfn_coeffs_pfn32.txt", "20 12 1000 36 4 2 2 2 32 6 0 4 7777777 2");
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
  // A row has 34 fixed fields, the last being the number of coefficients, then the coefficients:
  // 34 + 3 = 37 fields here. The second row covers the 941 of 1000 runs within the cutoff of 6,
  // hence 94.10.
  EXPECT_EQ(
      std::string(
          "\n"
          "no. of coefficients =  3  (stored in pfn_coeffs[0])\n"
          "pfn_coeffs[ 0] =       3.000000\n"
          "pfn_coeffs[ 1] =      37.000000\n"
          "pfn_coeffs[ 2] =      -5.000000\n"
          "pfn_coeffs[ 3] =       0.020000\n"
          "\n"
          "pfn[32] chosen: weibull:  alpha = 37.0000,  beta = -5.0000,  lambda = 0.0200,  guess = 0.5000\n"
          "\n") +
          HEADER +
          "999.99\t1000\t1000\t100.00\t36.0000\t4.0000\t2.0000\t42.4887\t0.1304\t4.1246\t32.8333\t67.8333\t3.8663\t20\t12\t66.55\t9.88\t102.29\t12.18\t36.75\t7.34\t69\t154\t7777777\t1569565024\t2\t2\t32\t2IFC\t2U1D\tweibull\ttest_pfn_coeffs_pfn32.txt\t2\t3\t37.00000000\t-5.00000000\t0.02000000\n"
          "6.00\t941\t1000\t94.10\t36.0000\t4.0000\t2.0000\t42.2419\t0.1266\t3.8836\t32.8333\t67.8333\t3.5342\t20\t12\t66.44\t9.90\t101.66\t11.87\t36.22\t6.94\t69\t148\t7777777\t1569565024\t2\t2\t32\t2IFC\t2U1D\tweibull\ttest_pfn_coeffs_pfn32.txt\t2\t3\t37.00000000\t-5.00000000\t0.02000000\n"
          "\n"
          "Time taken = 0 seconds\n"
          "All done\n",
      got.out);
}

// The Gumbel with lambda 0.05 (set 3), its rows on standard output.
TEST(LapseObservers, GumbelRows) {
  const Output got =
      run_on_example("test_pfn_coeffs_pfn33.txt", "20 12 1000 36 4 2 2 2 33 6 0 4 7777777 3");
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
  // The cutoff drops runs by their inner spread, not by their mean: the lowest and highest run
  // means, 32.3333 and 58.8333, stay the same in both rows, while the longest run falls from 159
  // to 142 trials.
  EXPECT_EQ(
      std::string(
          "\n"
          "no. of coefficients =  3  (stored in pfn_coeffs[0])\n"
          "pfn_coeffs[ 0] =       3.000000\n"
          "pfn_coeffs[ 1] =      37.000000\n"
          "pfn_coeffs[ 2] =      -0.060000\n"
          "pfn_coeffs[ 3] =       0.050000\n"
          "\n"
          "pfn[33] chosen: gumbel:  alpha = 37.0000,  beta = -0.0600,  lambda = 0.0500,  guess = 0.5000\n"
          "\n") +
          HEADER +
          "999.99\t1000\t1000\t100.00\t36.0000\t4.0000\t2.0000\t41.2183\t0.1112\t3.5156\t32.3333\t58.8333\t3.5952\t20\t12\t66.19\t9.84\t101.54\t12.24\t36.35\t7.29\t70\t159\t7777777\t517928030\t2\t2\t33\t2IFC\t2U1D\tgumbel\ttest_pfn_coeffs_pfn33.txt\t3\t3\t37.00000000\t-0.06000000\t0.05000000\n"
          "6.00\t968\t1000\t96.80\t36.0000\t4.0000\t2.0000\t41.1768\t0.1111\t3.4578\t32.3333\t58.8333\t3.4283\t20\t12\t66.09\t9.79\t101.17\t11.92\t36.08\t7.10\t70\t142\t7777777\t517928030\t2\t2\t33\t2IFC\t2U1D\tgumbel\ttest_pfn_coeffs_pfn33.txt\t3\t3\t37.00000000\t-0.06000000\t0.05000000\n"
          "\n"
          "Time taken = 0 seconds\n"
          "All done\n",
      got.out);
}

}  // namespace
}  // namespace vantrel
