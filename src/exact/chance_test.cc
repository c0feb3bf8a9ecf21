#include "exact/chance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "staircase/generator.h"

namespace vantrel {
namespace {

TEST(DrawsAtOrBelow, CountsExactlyTheDrawsTheComparisonLetsThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double cutpoint;
    std::int64_t count;
    // clang-format off
  } ends[] = {{nan, 0}, {-inf, 0}, {-1e-300, 0}, {0.0, 1}, {-0.0, 1}, {50.0, 1073741824},
              {100.0, NUM_DRAW_VALUES}, {1e300, NUM_DRAW_VALUES}, {inf, NUM_DRAW_VALUES}};
  // clang-format on
  for (const auto& c : ends) EXPECT_EQ(c.count, draws_at_or_below(c.cutpoint)) << c.cutpoint;

  // Elsewhere: the percent of the last draw counted is at most the
  // cutpoint and that of the first draw left out above it, also for
  // cutpoints that are a draw's percent exactly or a double beside it.
  for (std::int32_t draw : {1, 2, 3, 12345, 1073741823, 1073741824, 2000000000, 2147483646}) {
    const double at = percent_of_draw(draw);
    for (double cutpoint : {at, std::nextafter(at, -1.0), std::nextafter(at, 200.0)}) {
      const std::int64_t n = draws_at_or_below(cutpoint);
      ASSERT_GT(n, 0);
      ASSERT_LT(n, NUM_DRAW_VALUES);
      EXPECT_LE(percent_of_draw(static_cast<std::int32_t>(n - 1)), cutpoint) << cutpoint;
      EXPECT_GT(percent_of_draw(static_cast<std::int32_t>(n)), cutpoint) << cutpoint;
    }
  }
  EXPECT_EQ(0.5, chance_correct(50.0));
  EXPECT_EQ(1.0, chance_correct(100.0));
  EXPECT_EQ(0.0, chance_correct(nan));
}

TEST(DrawsAtOrBelow, EqualsASearchOverEveryDraw) {
  // The count by halving the whole range of draws, for cutpoints spread
  // over 0 .. 100 and for the percents of draws and their neighbours.
  auto by_halving = [](double cutpoint) {
    auto counts = [cutpoint](std::int64_t d) {
      return cutpoint >= percent_of_draw(static_cast<std::int32_t>(d));
    };
    if (!counts(0)) return std::int64_t{0};
    if (counts(RANDOM_MAX)) return NUM_DRAW_VALUES;
    std::int64_t lo = 0, hi = RANDOM_MAX;
    while (hi - lo > 1) (counts(lo + (hi - lo) / 2) ? lo : hi) = lo + (hi - lo) / 2;
    return lo + 1;
  };
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double cutpoint = static_cast<double>(state >> 11) * 0x1.0p-53 * 100;
    const double at = percent_of_draw(static_cast<std::int32_t>(state >> 33));
    for (double c : {cutpoint, at, std::nextafter(at, -1.0), std::nextafter(at, 200.0)})
      ASSERT_EQ(by_halving(c), draws_at_or_below(c)) << c;
  }
}

}  // namespace
}  // namespace vantrel
