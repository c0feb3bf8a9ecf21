#include "stats/collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

constexpr int FIRST_MAIN = 20;
constexpr int LAST_MAIN = 31;
constexpr int N_MAIN = 12;

/// What the collation reads of one run; trials count from zero.
struct RunShape {
  double mean;
  double stdev;
  int first_trial;
  int last_trial;
};

/// The summaries of the runs, in order.
class Runs {
 public:
  explicit Runs(const std::vector<RunShape>& runs) {
    for (const RunShape& run : runs)
      summaries_.push_back({.mean = run.mean,
                            .stdev = run.stdev,
                            .first_main_trial = run.first_trial,
                            .last_main_trial = run.last_trial});
  }
  const RunSummary* runs() const { return summaries_.data(); }
  int n_runs() const { return static_cast<int>(summaries_.size()); }

 private:
  std::vector<RunSummary> summaries_;
};

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Five runs. C's stdev equals the cutoff 6; D (NaN) and E (+inf) never pass,
// and their means would show in min and max if they did.
//   run  mean  stdev  first index  end index  length   (indices from one)
//   A    30    2      41           96         56
//   B    34    4      31           80         50
//   C    20    6      51           120        70
const std::vector<RunShape> FIVE_RUNS = {
    {30, 2, 40, 95},          {34, 4, 30, 79}, {20, 6, 50, 119}, {-500, NOT_A_NUMBER, 0, 383},
    {1000, INFINITE, 10, 20},
};

const double LINEAR_COEFFS[] = {3, 0.5, -1.25, 2.0 / 3};

// The invocation every case collates for, cutoff 6.
CollationSettings settings_for(const Runs& runs) {
  return {.max_num_conds = 1,
          .max_num_repeats = runs.n_runs(),
          .first_main_reversal_idx = FIRST_MAIN,
          .last_main_reversal_idx = LAST_MAIN,
          .num_reversals_used = N_MAIN,
          .stdev_cutoff_value = 6,
          .starting_level = 50,
          .starting_step_size = 4,
          .final_step_size = 2,
          .start_seed = 12345L,
          .end_seed = 987654321L,
          .expt_opt = 1,
          .adaptive_opt = 2,
          .pfn_opt = 3,
          .expt_name = "2IFC",
          .adaptive_name = "2U1D",
          .pfn_name = "linear",
          .pfn_coefficient_filename = "coeffs/lin.txt",
          .coeff_set_idx = 7,
          .pfn_coeffs = LINEAR_COEFFS};
}

struct Outputs {
  std::string out1;
  std::string out2;
};

enum class Presented { as_report, as_row };

// Both passes, each presented as asked: out1 the unlimited pass, out2 the
// cutoff pass ("" when it is skipped).
Outputs collate(const Runs& runs, double cutoff, Presented presented,
                const double* pfn_coeffs = LINEAR_COEFFS,
                const char* pfn_coefficient_filename = "coeffs/lin.txt") {
  CollationSettings settings = settings_for(runs);
  settings.stdev_cutoff_value = cutoff;
  settings.pfn_coeffs = pfn_coeffs;
  settings.pfn_coefficient_filename = pfn_coefficient_filename;
  Collation collation;
  collate_reversal_arrs(runs.runs(), settings, collation);
  Outputs got;
  std::string* const outs[2] = {&got.out1, &got.out2};
  for (int pass = 0; pass < collation.n_passes; ++pass)
    format_pass(settings, collation, pass, presented == Presented::as_report, *outs[pass]);
  return got;
}

const char* const REPORT_HEAD =
    "---------------------------------------------------\n"
    "global summary:\n"
    "start_seed =      12345,  end_seed =  987654321\n"
    "expt_opt = 1,   adaptive_opt =  2,   pfn_opt = 3\n"
    "expt:   2IFC, adaptive rule: 2U1D,   pfn: linear\n"
    "non-counting changepoints:  20 per run\n"
    "        main changepoints:  12 per run\n\n";

const char* const REPORT_TAIL = "\n---------------------------------------------------\n";

// Unlimited pass over A, B, C (n = 3):
//   means 30, 34, 20: sum 84, mean 28; sum_sq 2456, (2456 - 3*784)/2 = 52,
//   stdev sqrt 52 = 7.21110, stderr sqrt(52/3) = 4.16333
//   rms stdev sqrt((4 + 16 + 36)/3) = sqrt 18.667 = 4.32049
//   first 41, 31, 51: mean 41, (5243 - 3*1681)/2 = 100, stdev 10
//   length 56, 50, 70: mean 58.667, (10536 - 30976/3)/2 = 105.333, stdev 10.263
//   end 96, 80, 120: mean 98.667, (30016 - 87616/3)/2 = 405.333, stdev 20.133
const char* const UNLIMITED_BODY =
    "      stdev cutoff = 999.99\n"
    "    starting_level = 50.00\n"
    "starting_step_size =  4.00\n"
    "   final_step_size =  2.00\n"
    "\nn = 3 runs\n"
    "across runs:   mean = 28.0000,  stderr = 4.1633,  stdev = 7.2111,   min = 20.0000,  "
    "max = 34.0000\n"
    "\nwithin runs:  rms(stdev_per_run) = 4.3205\n\n"
    "first index:   mean =  41.00,  stdev =  10.00      (main changepoints start trial-no.)\n"
    "     length:   mean =  58.67,  stdev =  10.26      (run length for last 12 changepoints)\n"
    "  end index:   mean =  98.67,  stdev =  20.13      (total run length, from first trial "
    "to last)\n"
    "  end index:    min =     80,    max =    120      (total run length, min and max)\n"
    "(In collation above: index vals starting at one, not zero)\n";

// Cutoff pass at 6 over A and B (n = 2; C's stdev of 6 is not below 6):
//   means 30, 34: mean 32, (2056 - 2*1024)/1 = 8, stdev 2.82843, stderr 2
//   rms stdev sqrt((4 + 16)/2) = 3.16228
//   first 41, 31: mean 36, (2642 - 2592) = 50, stdev 7.0711
//   length 56, 50: mean 53, (5636 - 5618) = 18, stdev 4.2426
//   end 96, 80: mean 88, (15616 - 15488) = 128, stdev 11.3137
//   2 of the 3 unlimited runs: 66.67%
const char* const CUTOFF_BODY =
    "      stdev cutoff =  6.00\n"
    "    starting_level = 50.00\n"
    "starting_step_size =  4.00\n"
    "   final_step_size =  2.00\n"
    "\nn = 2 runs\n"
    "across runs:   mean = 32.0000,  stderr = 2.0000,  stdev = 2.8284,   min = 30.0000,  "
    "max = 34.0000\n"
    "\nwithin runs:  rms(stdev_per_run) = 3.1623\n\n"
    "first index:   mean =  36.00,  stdev =   7.07      (main changepoints start trial-no.)\n"
    "     length:   mean =  53.00,  stdev =   4.24      (run length for last 12 changepoints)\n"
    "  end index:   mean =  88.00,  stdev =  11.31      (total run length, from first trial "
    "to last)\n"
    "  end index:    min =     80,    max =     96      (total run length, min and max)\n"
    "(In collation above: index vals starting at one, not zero)\n"
    "\nThere were 2 runs out of 3 (or 66.67% of blocks) with stdevs less than 6.00\n";

const std::string UNLIMITED_REPORT = std::string(REPORT_HEAD) + UNLIMITED_BODY + REPORT_TAIL;
const std::string CUTOFF_REPORT = std::string(REPORT_HEAD) + CUTOFF_BODY + REPORT_TAIL;

TEST(CollateReversalArrs, TextReportsForBothPasses) {
  const Runs runs(FIVE_RUNS);
  const Outputs got = collate(runs, 6, Presented::as_report);
  EXPECT_EQ(UNLIMITED_REPORT, got.out1);
  EXPECT_EQ(CUTOFF_REPORT, got.out2);
}

TEST(CollateReversalArrs, CutoffAtTheUnlimitedValueRunsBothPassesAndAboveItOne) {
  const Runs runs(FIVE_RUNS);
  // At 999.99 the second pass accepts the same three runs; only its report
  // has the percentage line.
  const std::string both_line20 =
      std::string(REPORT_HEAD) + UNLIMITED_BODY +
      "\nThere were 3 runs out of 3 (or 100.00% of blocks) with stdevs less than 999.99\n" +
      REPORT_TAIL;
  const Outputs at_limit = collate(runs, 999.99, Presented::as_report);
  EXPECT_EQ(UNLIMITED_REPORT, at_limit.out1);
  EXPECT_EQ(both_line20, at_limit.out2);

  const Outputs above = collate(runs, 1000, Presented::as_report);
  EXPECT_EQ(UNLIMITED_REPORT, above.out1);
  EXPECT_EQ("", above.out2);

  const Outputs rows_above = collate(runs, 1000, Presented::as_row);
  EXPECT_EQ(1, std::count(rows_above.out1.begin(), rows_above.out1.end(), '\n'));
  EXPECT_EQ("", rows_above.out2);
}

TEST(CollateReversalArrs, ResultsRowsCarryThirtyFourFieldsAndTheCoefficients) {
  const Runs runs(FIVE_RUNS);
  // Unlimited: 3 of 5 runs is 60%. Row order: start, end, length.
  const std::string unlimited_fields =
      "999.99\t3\t5\t60.00\t50.0000\t4.0000\t2.0000\t28.0000\t4.1633\t7.2111\t20.0000"
      "\t34.0000\t4.3205\t20\t12\t41.00\t10.00\t98.67\t20.13\t58.67\t10.26\t80\t120"
      "\t12345\t987654321\t1\t2\t3\t2IFC\t2U1D\tlinear\tcoeffs/lin.txt\t7";
  // Cutoff 3 accepts only A (n = 1, 20% of 5): its values, stdevs 0/0, rms 2.
  const std::string single_fields =
      "3.00\t1\t5\t20.00\t50.0000\t4.0000\t2.0000\t30.0000\tnan\tnan\t30.0000"
      "\t30.0000\t2.0000\t20\t12\t41.00\tnan\t96.00\tnan\t56.00\tnan\t96\t96"
      "\t12345\t987654321\t1\t2\t3\t2IFC\t2U1D\tlinear\tcoeffs/lin.txt\t7";
  const double no_coeffs[] = {0};
  const double almost_three[] = {2.9999999999, 1, 2, 3, 4};
  struct Case {
    const char* name;
    const double* pfn_coeffs;
    const char* coeff_fields;  // field 34 onwards
  };
  const Case cases[] = {
      {"three coefficients", LINEAR_COEFFS, "\t3\t0.50000000\t-1.25000000\t0.66666667\n"},
      {"no coefficients", no_coeffs, "\t0\n"},
      {"count just below three", almost_three, "\t3\t1.00000000\t2.00000000\t3.00000000\n"},
  };
  for (const Case& c : cases) {
    const Outputs got = collate(runs, 3, Presented::as_row, c.pfn_coeffs);
    EXPECT_EQ(unlimited_fields + c.coeff_fields, got.out1) << c.name;
    EXPECT_EQ(single_fields + c.coeff_fields, got.out2) << c.name;
  }
}

TEST(CollateReversalArrs, ResultsRowKeepsAFileNameOfAnyLength) {
  const Runs runs(FIVE_RUNS);
  const std::string long_name(10000, 'f');
  const Outputs got = collate(runs, 6, Presented::as_row, LINEAR_COEFFS, long_name.c_str());
  EXPECT_NE(std::string::npos, got.out1.find("\tlinear\t" + long_name +
                                             "\t7\t3\t0.50000000\t-1.25000000\t0.66666667\n"));
}

TEST(CollateReversalArrs, NoAcceptedRunStillWritesTheReportAndTheRow) {
  // A call that accepts three runs first, so that line 20 shows the count
  // of this call's own unlimited pass, not a leftover.
  (void)collate(Runs(FIVE_RUNS), 6, Presented::as_report);
  const Runs runs({{-500, NOT_A_NUMBER, 0, 383}, {1000, INFINITE, 10, 20}});
  // n = 0: every mean and stdev is 0/0, extremes keep their starting values.
  const std::string nan_body =
      "\nn = 0 runs\n"
      "across runs:   mean =   nan,  stderr =  nan,  stdev =  nan,   "
      "min = 100000000000000000000.0000,  max = -100000000000000000000.0000\n"
      "\nwithin runs:  rms(stdev_per_run) =  nan\n\n"
      "first index:   mean =    nan,  stdev =    nan      (main changepoints start trial-no.)\n"
      "     length:   mean =    nan,  stdev =    nan      (run length for last 12 changepoints)\n"
      "  end index:   mean =    nan,  stdev =    nan      (total run length, from first trial "
      "to last)\n"
      "  end index:    min = 99999999,    max = -99999999      (total run length, min and max)\n"
      "(In collation above: index vals starting at one, not zero)\n";
  const std::string settings =
      "    starting_level = 50.00\n"
      "starting_step_size =  4.00\n"
      "   final_step_size =  2.00\n";
  const Outputs text = collate(runs, 6, Presented::as_report);
  EXPECT_EQ(std::string(REPORT_HEAD) + "      stdev cutoff = 999.99\n" + settings + nan_body +
                REPORT_TAIL,
            text.out1);
  EXPECT_EQ(std::string(REPORT_HEAD) + "      stdev cutoff =  6.00\n" + settings + nan_body +
                "\nThere were 0 runs out of 0 (or nan% of blocks) with stdevs less than "
                "6.00\n" +
                REPORT_TAIL,
            text.out2);

  const Outputs rows = collate(runs, 6, Presented::as_row, LINEAR_COEFFS);
  const std::string nan_fields =
      "\t0\t2\t0.00\t50.0000\t4.0000\t2.0000\tnan\tnan\tnan"
      "\t100000000000000000000.0000\t-100000000000000000000.0000\tnan\t20\t12"
      "\tnan\tnan\tnan\tnan\tnan\tnan\t99999999\t-99999999"
      "\t12345\t987654321\t1\t2\t3\t2IFC\t2U1D\tlinear\tcoeffs/lin.txt\t7"
      "\t3\t0.50000000\t-1.25000000\t0.66666667\n";
  EXPECT_EQ("999.99" + nan_fields, rows.out1);
  EXPECT_EQ("6.00" + nan_fields, rows.out2);
}

}  // namespace
}  // namespace vantrel
