/*
 * Checks the simulated figures against the exact chain, their independence of the thread count,
 * and the random streams they are drawn from. The first two tests share one quadratic setting
 * loaded from the example files. The seeds are fixed, so the statistical bounds give the same
 * verdict on every run of an unchanged program.
 */
#include "exact/simulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "cli/params.h"
#include "exact/counter_draws.h"
#include "exact/setting.h"

namespace vantrel {
namespace {

// The quadratic example with rule 3U1D, where the program's own generator
// puts the mean about 0.13 levels (14 of its standard errors over 20
// seeds) above the exact one.
ExactSetting quadratic_rule_3() {
  Params params;
  params.adaptive_opt = 3;
  params.pfn_opt = 2;
  params.pfn_coefficient_filename =
      (std::filesystem::path(VANTREL_SOURCE_DIR) / "examples" / "test_pfn_coeffs_pfn2.txt")
          .string();
  ExactSetting setting;
  // A fatal ASSERT works only in a function returning void, so a failed load is recorded here and
  // the helper still returns its setting.
  EXPECT_EQ(0, load_exact_setting(params, setting));
  return setting;
}

TEST(SimulateRuns, AgreesWithTheChainWhereTheProgramsGeneratorDoesNot) {
  const ExactSetting setting = quadratic_rule_3();
  ExactFigures exact;
  ASSERT_EQ(0, exact_figures(setting, exact));
  const std::int64_t n = 30000;
  SimulatedFigures simulated;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, n, 1, 4, simulated));
  const ExactFigures& f = simulated.unlimited.figures;
  EXPECT_EQ(n, simulated.unlimited.n);
  // The bound is four standard errors of a mean over n runs; the next one uses sd / sqrt(2n), the
  // standard error of an sd for normally distributed values.
  EXPECT_LT(std::fabs(f.mean - exact.mean), 4 * exact.sd / std::sqrt(n)) << f.mean;
  EXPECT_LT(std::fabs(f.sd - exact.sd), 4 * exact.sd / std::sqrt(2.0 * n)) << f.sd;
  EXPECT_LT(std::fabs(f.end_index_mean - exact.end_index_mean),
            4 * exact.end_index_sd / std::sqrt(n));
  EXPECT_LE(simulated.unlimited.min, f.mean);
  EXPECT_GE(simulated.unlimited.max, f.mean);
  EXPECT_LT(simulated.cutoff.n, n);  // some runs spread wider than 6 levels
}

TEST(SimulateRuns, GivesTheSameFiguresWhateverTheThreads) {
  const ExactSetting setting = quadratic_rule_3();
  SimulatedFigures one, many;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 9, 1, one));
  // 5000 runs make five blocks, the last of 904 runs, so the seven threads asked for come down to
  // five workers.
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 9, 7, many));
  for (const auto& [a, b] :
       {std::pair{&one.unlimited, &many.unlimited}, std::pair{&one.cutoff, &many.cutoff}}) {
    EXPECT_EQ(a->n, b->n);
    // Compared for exact equality, since the fixed summing order promises the same bits and not
    // just close values.
    EXPECT_EQ(a->figures.mean, b->figures.mean);
    EXPECT_EQ(a->figures.sd, b->figures.sd);
    EXPECT_EQ(a->figures.rms_stdev, b->figures.rms_stdev);
    EXPECT_EQ(a->figures.end_index_sd, b->figures.end_index_sd);
    EXPECT_EQ(a->min, b->min);
    EXPECT_EQ(a->max, b->max);
  }
  SimulatedFigures other_seed;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 10, 7, other_seed));
  // Without this, a simulation that ignored its seed would pass the comparisons above.
  EXPECT_NE(one.unlimited.figures.mean, other_seed.unlimited.figures.mean);
}

TEST(CounterDraws, StreamsAreUniformAndKeyedBySeedAndRun) {
  // Mean and variance of 2^31 equally likely values 0 .. 2^31 - 1, against
  // 100000 draws spread over 1000 streams.
  const double top = 2147483648.0;
  double sum = 0, squares = 0;
  const int n = 100000;
  for (int run = 0; run < 1000; ++run) {
    CounterDraws draws = counter_stream(42, run);
    for (int i = 0; i < n / 1000; ++i) {
      const double d = draw(draws);
      ASSERT_GE(d, 0);
      ASSERT_LT(d, top);
      sum += d;
      squares += d * d;
    }
  }
  const double mean = sum / n, variance = squares / n - mean * mean;
  // The sd of a uniform spread over a width w is w / sqrt(12). For 100000 draws the variance has a
  // relative standard error of about 0.3 percent, well inside the 2 percent allowed below.
  const double sd = top / std::sqrt(12.0);
  EXPECT_LT(std::fabs(mean - top / 2), 4 * sd / std::sqrt(n));
  EXPECT_NEAR(sd * sd, variance, 0.02 * sd * sd);

  CounterDraws a = counter_stream(42, 7), b = counter_stream(42, 7);
  // One stream differs from a in the run alone and the other in the seed alone, so both parts of
  // the key are tested separately.
  CounterDraws c = counter_stream(42, 8), d = counter_stream(43, 7);
  const std::int32_t first = draw(a);
  EXPECT_EQ(first, draw(b));
  EXPECT_NE(first, draw(c));
  EXPECT_NE(first, draw(d));
}

}  // namespace
}  // namespace vantrel
