#include "staircase/generator.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel {
namespace {

// The program's generator must give the C library's random() sequence draw
// for draw, including seeds that are negative as 32-bit values.
TEST(Generator, MatchesTheCLibrarySequence) {
  const std::int32_t seeds[] = {0,          1,           2,          7777777,
                                2147483647, -1,          -2147483647 - 1, 12345,
                                -7777777,   1804289383,  127773,     42};
  for (std::int32_t seed : seeds) {
    ::srandom(static_cast<unsigned>(seed));
    vantrel::srandom(seed);
    for (int draw = 0; draw < 100000; ++draw) {
      const long want = ::random();
      const std::int32_t got = vantrel::random();
      ASSERT_EQ(want, got) << "seed " << seed << " draw " << draw;
    }
  }
}

TEST(Generator, ZeroSeedIsTakenAsOne) {
  vantrel::srandom(1);
  const std::int32_t first = vantrel::random();
  vantrel::srandom(0);
  EXPECT_EQ(first, vantrel::random());
  EXPECT_EQ(1804289383, first);
}

TEST(Generator, UniformDrawIsPercentOfRandomMax) {
  vantrel::srandom(1);
  // 1804289383 * 100 / 2147483647
  EXPECT_DOUBLE_EQ(1804289383.0 * 100.0 / 2147483647.0, uniform_draw_percent());
}

}  // namespace
}  // namespace vantrel
