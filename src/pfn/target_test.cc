/*
 * Checks the tracked percentage, the search for its level and the finished command-line program,
 * against values worked out by hand. The first tests call tracked_percent and find_target_level
 * directly, on example coefficient files and on small functions of known shape. The later ones run
 * the program in a temporary directory and compare its exit status, standard output and standard
 * error. Cases mostly sit in tables walked by a loop, with the case's text or number added to the
 * failure message. Tests that load a file in process set up the shared performance values and
 * registers afresh for each case.
 */
#include "pfn/target.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "helpers.h"
#include "pfn/coeff_file.h"
#include "pfn/pfn_test_util.h"
#include "pfn/registers.h"
#include "pfn/select.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

using test_support::EXAMPLES_DIR;

// Both signs of a rule must give the same percentage, since the sign only swaps the directions.
// The numbers refused lie next to valid ones: 1 and 5 around 2 to 4, and 998 below 999.
TEST(TrackedPercent, IsWhereNCorrectInARowIsAsLikelyAsNot) {
  // 2^(-1/2), 2^(-1/3), 2^(-1/4) in percent.
  const struct {
    int adaptive_opt;
    double percent;
  } cases[] = {{2, 70.710678118654752}, {-2, 70.710678118654752}, {999, 70.710678118654752},
               {3, 79.370052598409974}, {-3, 79.370052598409974}, {4, 84.089641525371454},
               {-4, 84.089641525371454}};
  for (const auto& c : cases) {
    // No rule tracks -1 percent, so a call that returned 0 without storing a result would fail the
    // comparison below.
    double percent = -1;
    ASSERT_EQ(0, tracked_percent(c.adaptive_opt, percent)) << c.adaptive_opt;
    EXPECT_NEAR(c.percent, percent, 1e-12) << c.adaptive_opt;
  }
  for (int not_a_rule : {0, 1, 5, -5, 998}) {
    double percent = -1;
    EXPECT_EQ(-1, tracked_percent(not_a_rule, percent)) << not_a_rule;
    // A refused number must leave percent as it was.
    EXPECT_EQ(-1, percent) << not_a_rule;
  }
}

// The example files, loaded and selected as the simulator does it.
TEST(FindTargetLevel, MatchesHandWorkedCrossingsOfTheExamples) {
  const struct {
    const char* file;
    int coeff_set_idx, pfn_opt, adaptive_opt;
    double starting_level, level, tolerance;
  } cases[] = {
      // 165 - 2.5 X = 70.7107: X = 94.2893 / 2.5; rule 3: 85.6299 / 2.5.
      {"test_pfn_coeffs_pfn1.txt", 1, 1, 2, 36, 37.715728752538100, 1e-12},
      {"test_pfn_coeffs_pfn1.txt", 1, 1, 3, 36, 34.251978960636010, 1e-12},
      // 150 - 2 X = 70.7107: X = 79.2893 / 2.
      {"test_pfn_coeffs_pfn1.txt", 2, 1, 2, 36, 39.644660940672624, 1e-12},
      // 0.002 X^2 - 0.78 X + 29.2893 = 0: X = (0.78 -+ sqrt(0.374085)) / 0.004,
      // the root nearer the starting level.
      {"test_pfn_coeffs_pfn2.txt", 1, 2, 2, 36, 42.093691891644410, 1e-11},
      {"test_pfn_coeffs_pfn2.txt", 1, 2, 2, 300, 347.906308108355600, 1e-10},
      // Segment 111 - X (36 to 61) for 70.71; segment 120 - 1.25 X (16 to 36)
      // for 79.37: X = 40.6299 / 1.25.
      {"test_pfn_coeffs_pfn5.txt", 1, 5, 2, 36, 40.289321881345250, 1e-12},
      {"test_pfn_coeffs_pfn5.txt", 1, 5, 3, 36, 32.503957921272010, 1e-12},
      // 50 + 50 Phi(z) = 70.7107: Phi(z) = 0.414214, z = -0.217525, X = 36 + 6 z;
      // falling, Phi(z) = 0.585786 and z = +0.217525.
      {"test_pfn_coeffs_pfn6_rising.txt", 1, 6, -2, 36, 34.699684342657330, 1e-8},
      {"test_pfn_coeffs_pfn6_falling.txt", 1, 6, 2, 36, 37.300315657342670, 1e-8},
  };
  for (const auto& c : cases) {
    // What this resets outlives one pass of the loop, and the cases use different files and
    // functions, so each starts from the same state.
    reset_pfn_registers();
    NameBuf expt_name;
    // The 2 makes chance performance 50 percent, which the expected levels of the cumulative
    // Gaussian rest on: 50 + 50 Phi(z).
    init_expt_opt(2, perfect_performance, chance_performance, expt_name);
    PfnCoeffs pfn_coeffs = {};
    PfnArr pfn_arr = {};
    NameBuf pfn_name = "";
    // The joined path is a temporary that lasts until the end of the full expression, so the
    // pointer from c_str() is valid throughout the load.
    ASSERT_EQ(0, load_pfn_coeffs(c.pfn_opt, pfn_coeffs, (EXAMPLES_DIR / c.file).c_str(),
                                 c.coeff_set_idx, nullptr))
        << c.file;
    const PsychometricFn pfn = initialize_pfn(c.pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name);
    // An ASSERT rather than an EXPECT, because the search below would call a null pointer.
    ASSERT_NE(nullptr, pfn) << c.file;
    double percent = 0, level = 0;
    ASSERT_EQ(0, tracked_percent(c.adaptive_opt, percent));
    ASSERT_EQ(0, find_target_level(pfn, percent, c.starting_level, level)) << c.file;
    EXPECT_NEAR(c.level, level, c.tolerance) << c.file << " rule " << c.adaptive_opt;
  }
}

// Functions with known shapes, searched for 50 percent from level 0.
double flat_at_40(double) { return 40; }
// The value is still 30 at 10 itself and 50 is never taken, so only the change of sign can reveal
// the crossing.
double steps_from_30_to_80_at_10(double X) { return X <= 10 ? 30 : 80; }
// Crosses one level inside the half width of 1000, and the next function one level outside it.
double rises_to_50_at_999(double X) { return 50 + (X - 999); }
double rises_to_50_at_1001(double X) { return 50 + (X - 1001); }
double hits_50_at_0(double X) { return 50 + X; }
// 100 at level 0, falling to 50 at 0.501 above and at 0.502 below: both
// sides are bracketed on the same step of the scan, and above is nearer.
double tent_501_502(double X) { return X >= 0 ? 100 - 50 * X / 0.501 : 100 + 50 * X / 0.502; }
// Reaches 50 at -0.5 and 0.5, which are both scan points, 128 steps of 1/256 from 0, so neither
// side is nearer.
double tent_even(double X) { return 100 - 100 * std::fabs(X); }

// Each case searches for 50 percent from level 0. In the tent with unequal sides the crossings lie
// at 0.501 * 256 = 128.3 and 0.502 * 256 = 128.5 steps, both between scan points 128 and 129, so
// only bisection can tell which is nearer.
TEST(FindTargetLevel, EdgesOfTheSearch) {
  const struct {
    const char* name;
    PsychometricFn pfn;
    int result;
    double level;
  } cases[] = {
      {"never reaches it", flat_at_40, -1, -7},
      {"a jump across it, at the jump (the side nearer 50)", steps_from_30_to_80_at_10, 0,
       std::nextafter(10.0, 11.0)},
      {"just inside the range", rises_to_50_at_999, 0, 999},
      {"just outside the range", rises_to_50_at_1001, -1, -7},
      {"exactly at the starting level", hits_50_at_0, 0, 0},
      {"the nearer of two crossings on one scan step", tent_501_502, 0, 0.501},
      {"the lower of two crossings as near", tent_even, 0, -0.5},
  };
  for (const auto& c : cases) {
    // The failing cases expect -7 back, which shows that level is untouched when nothing is found.
    double level = -7;
    EXPECT_EQ(c.result, find_target_level(c.pfn, 50, 0, level)) << c.name;
    EXPECT_NEAR(c.level, level, 1e-13) << c.name;
  }
}

using Invocation = test_support::CommandOutput;

// The program runs inside dir, so a bare file name in args means a file written there, and
// messages quote that short name.
Invocation run_target(const test_support::ScopedTempDir& dir, const std::string& args) {
  return test_support::run_command_in(dir.path(), VANTREL_TARGET_BIN, args);
}

// Covers the whole path from arguments to printed line, including both spellings of the option,
// negative rules and starting levels too small for a normal double.
TEST(VantrelTarget, PrintsPercentAndLevelOnOneLine) {
  test_support::ScopedTempDir dir;
  const std::string ex = EXAMPLES_DIR.string() + "/";
  const struct {
    const char* args;
    double percent, level, tolerance;
  } cases[] = {
      {"2 1 1 test_pfn_coeffs_pfn1.txt 36", 70.710678118654752, 37.715728752538100, 1e-12},
      {"-3 1 1 test_pfn_coeffs_pfn1.txt 36", 79.370052598409974, 34.251978960636010, 1e-12},
      // A subnormal starting level is finite, and so is one that rounds to 0.
      {"2 1 1 test_pfn_coeffs_pfn1.txt 1e-320", 70.710678118654752, 37.715728752538100, 1e-12},
      {"2 1 1 test_pfn_coeffs_pfn1.txt -1e-400", 70.710678118654752, 37.715728752538100, 1e-12},
      // 4IFC: 25 + 75 Phi(z) = 70.7107, Phi(z) = 0.609476, z = 0.277862.
      {"--expt_opt 4 -2 6 1 test_pfn_coeffs_pfn6_rising.txt 36", 70.710678118654752,
       37.667716863577470, 1e-8},
      {"--expt-opt 4 -2 6 1 test_pfn_coeffs_pfn6_rising.txt 36", 70.710678118654752,
       37.667716863577470, 1e-8},
      // 50 + (50 - 100 lambda) F = 70.7107 with the lapse: F = 20.7107 / 48
      // (lambda 0.02) or / 45 (0.05). Logistic: 37 + 5 ln(1/F - 1); Weibull:
      // 37 (-ln(1 - F))^(-1/5); Gumbel: 37 - log10(-ln(1 - F)) / 0.06.
      {"2 31 2 test_pfn_coeffs_pfn31.txt 36", 70.710678118654752, 38.37923033694846, 1e-10},
      {"2 32 3 test_pfn_coeffs_pfn32.txt 36", 70.710678118654752, 40.75654910146544, 1e-10},
      {"2 33 2 test_pfn_coeffs_pfn33.txt 36", 70.710678118654752, 41.1362993846914, 1e-10},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    // Replacing zero characters inserts the examples directory in front of the file name. This
    // relies on "test_" first occurring in args where the file name starts.
    args.replace(args.find("test_"), 0, ex);
    const Invocation r = run_target(dir, args);
    ASSERT_EQ(0, r.status) << c.args << r.err;
    EXPECT_EQ("", r.err) << c.args;
    // Asserted before the line is taken apart: without a tab, find below would return npos and the
    // pointer passed to strtod would be wrong.
    ASSERT_EQ(1, test_support::count_of(r.out, "\t")) << r.out;
    ASSERT_TRUE(r.out.ends_with("\n")) << r.out;
    ASSERT_EQ(1, test_support::count_of(r.out, "\n")) << r.out;
    // strtod stops at the tab, so this reads the percentage alone.
    EXPECT_NEAR(c.percent, std::strtod(r.out.c_str(), nullptr), 1e-12) << c.args;
    // Starts at the tab, which strtod skips as white space, and so reads the level.
    EXPECT_NEAR(c.level, std::strtod(r.out.c_str() + r.out.find('\t'), nullptr), c.tolerance)
        << c.args;
  }
}

// The whole of standard error is compared, so where loading or selection reports its own error,
// that text must come first and the program's line after it. Standard output must stay empty.
TEST(VantrelTarget, RefusesWithAMessageAndStatusOne) {
  test_support::ScopedTempDir dir;
  // Slope 0 and constant 50: a valid function that stays at 50 percent and so never reaches 70.71.
  // Cases about bad arguments use the same file.
  dir.write_file("flat.txt", "1 2\n0 50\n");
  // A lapse of 0.2 tops the curve at 80 percent, below what rule 4 tracks.
  dir.write_file("lapses.txt", "1 3\n37 -0.2 0.2\n");
  // The set itself loads; its alpha of 0 is refused only when the function is selected, which
  // exercises the null check after initialize_pfn.
  dir.write_file("weibull_at_0.txt", "1 3\n0 -5 0\n");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"4 31 1 lapses.txt 36",
       "vantrel-target: logistic (pfn_opt 31, set 1 of lapses.txt) never reaches 84.0896 "
       "percent correct between levels -964 and 1036\n"},
      {"2 32 1 weibull_at_0.txt 36",
       "Error in initialize_pfn;  pfn_opt = 32 needs an alpha above 0, the set has alpha = "
       "0.\n\n"
       "vantrel-target: no function pfn_opt 32 for set 1 of weibull_at_0.txt\n"},
      {"2 1 1 flat.txt 36",
       "vantrel-target: linear (pfn_opt 1, set 1 of flat.txt) never reaches 70.7107 percent "
       "correct between levels -964 and 1036\n"},
      {"5 1 1 flat.txt 36",
       "vantrel-target: adaptive_opt 5 is not a rule (2, -2, 3, -3, 4, -4 or 999)\n"},
      {"2 1 1 flat.txt 36x", "vantrel-target: starting_level 36x is not a finite number\n"},
      {"2 1 1 flat.txt 1e999", "vantrel-target: starting_level 1e999 is not a finite number\n"},
      {"2 1 2 flat.txt 36",
       "Error in load_pfn_coeffs: coefficient-set index out of range.\n\n"
       "vantrel-target: cannot load coefficient set 2 of flat.txt\n"},
      {"2 4 1 flat.txt 36",
       "Error in initialize_pfn;  pfn_opt = 4,  pfn_arr[4] = NULL. \n\n"
       "vantrel-target: no function pfn_opt 4 for set 1 of flat.txt\n"},
      {"--expt_opt 1 2 1 1 flat.txt 36",
       "vantrel-target: --expt_opt 1 is not a whole number of 2 or more\n"},
      {"--expt-opt 1x 2 1 1 flat.txt 36",
       "vantrel-target: --expt-opt 1x is not a whole number of 2 or more\n"},
  };
  for (const auto& c : cases) {
    const Invocation r = run_target(dir, c.args);
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ("", r.out) << c.args;
    EXPECT_EQ(c.err, r.err) << c.args;
  }
  // Four arguments where five are needed. Only the beginning of the text is compared, so the rest
  // of the usage can change without breaking this.
  const Invocation usage = run_target(dir, "2 1 1 flat.txt");
  EXPECT_EQ(1, usage.status);
  EXPECT_TRUE(usage.err.starts_with("usage: vantrel-target")) << usage.err;
}

// Both requests must succeed and write to standard output. The search for "within 1000 levels"
// checks that the constant was formatted into the help, and the version line has to be changed
// here along with VANTREL_VERSION.
TEST(VantrelTarget, HelpAndVersion) {
  test_support::ScopedTempDir dir;
  const Invocation help = run_target(dir, "--help");
  EXPECT_EQ(0, help.status);
  EXPECT_TRUE(help.out.starts_with("usage: vantrel-target")) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("within 1000 levels")) << help.out;
  const Invocation version = run_target(dir, "--version");
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("vantrel-target 1.00\n", version.out);
}

}  // namespace
}  // namespace vantrel
