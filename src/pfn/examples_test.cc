// The coefficient files shipped in examples/ make sensible simulated
// observers in a two-interval experiment: between chance (50) and 100 over
// the levels a staircase reaches (0 to 80), near 75 at the default starting
// level 36, and moving with the level in the direction their rule expects.

#include <gtest/gtest.h>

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

TEST(ExampleCoefficientFiles, MakeSensibleObservers) {
  struct Case {
    const char* file;
    int coeff_set_idx, pfn_opt;
    bool rising;                         // rule -2 when rising, rule 2 when falling
    double lowest_level, highest_level;  // where [chance, 100] is checked
    double at_36;
  };
  const Case cases[] = {
      // The default, 165 - 2.5 X, leaves [50, 100] outside levels 26 to 46.
      {"test_pfn_coeffs_pfn1.txt", 1, 1, false, 26, 46, 75},
      {"test_pfn_coeffs_pfn1.txt", 2, 1, false, 25, 50, 78},     // 150 - 2 X
      {"test_pfn_coeffs_pfn2.txt", 1, 2, false, 0, 80, 74.512},  // 100 - 28.08 + 2.592
      {"test_pfn_coeffs_pfn3.txt", 1, 3, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn5.txt", 1, 5, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn6_rising.txt", 1, 6, true, 0, 80, 75},
      {"test_pfn_coeffs_pfn6_falling.txt", 1, 6, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn12.txt", 1, 12, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn13.txt", 1, 13, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn14.txt", 1, 14, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn15.txt", 1, 15, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn16.txt", 1, 16, false, 0, 80, 75},
      {"test_pfn_coeffs_pfn22.txt", 1, 22, false, 0, 80, 75},
      // Threshold 37, without lapses (set 1) and with lambda 0.05 (set 3):
      // 50 + (50 - 5) F(36).
      {"test_pfn_coeffs_pfn31.txt", 1, 31, false, 0, 80, 77.4916998656239},
      {"test_pfn_coeffs_pfn31.txt", 3, 31, false, 0, 80, 74.7425298790615},
      {"test_pfn_coeffs_pfn32.txt", 1, 32, false, 0, 80, 84.1177721461508},
      {"test_pfn_coeffs_pfn32.txt", 3, 32, false, 0, 80, 80.7059949315357},
      {"test_pfn_coeffs_pfn33.txt", 1, 33, false, 0, 80, 84.1389029619491},
      {"test_pfn_coeffs_pfn33.txt", 3, 33, false, 0, 80, 80.7250126657542},
  };
  NameBuf expt_name;
  init_expt_opt(2, perfect_performance, chance_performance, expt_name);
  for (const Case& c : cases) {
    reset_pfn_registers();
    PfnCoeffs pfn_coeffs;
    PfnArr pfn_arr;
    NameBuf pfn_name;
    PsychometricFn fn = nullptr;
    {
      test_support::CapturedStream out(stdout);
      const std::string path = (EXAMPLES_DIR / c.file).string();
      ASSERT_EQ(0, load_pfn_coeffs(c.pfn_opt, pfn_coeffs, path.c_str(), c.coeff_set_idx, stdout))
          << c.file;
      fn = initialize_pfn(c.pfn_opt, pfn_arr, pfn_coeffs, stdout, pfn_name);
    }
    ASSERT_NE(nullptr, fn) << c.file;
    EXPECT_NEAR(c.at_36, fn(36), 1e-9) << c.file;
    double previous = fn(c.lowest_level);
    for (double level = c.lowest_level; level <= c.highest_level; level += 0.5) {
      const double percent_correct = fn(level);
      EXPECT_GE(percent_correct, 50 - 1e-9) << c.file << " at " << level;
      EXPECT_LE(percent_correct, 100 + 1e-9) << c.file << " at " << level;
      if (c.rising) {
        EXPECT_GE(percent_correct, previous - 1e-9) << c.file << " at " << level;
      } else {
        EXPECT_LE(percent_correct, previous + 1e-9) << c.file << " at " << level;
      }
      previous = percent_correct;
    }
  }
}

}  // namespace
}  // namespace vantrel
