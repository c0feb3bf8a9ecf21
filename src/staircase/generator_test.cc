#include "staircase/generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vantrel {
namespace {

// Seeds for which a reseed is easiest to get wrong: 0 (taken as 1), the
// 32-bit edges, the multiples of 2^31 - 1 (all seeded words but the first
// are 0), -2^31 (its residue needs the modulus twice), and the multiples
// of 127773 around which a chain of Schrage steps changes its carry.
std::vector<std::int32_t> edge_seeds() {
  std::vector<std::int32_t> seeds = {
      0,          1,           -1,         2,           -2,
      2147483647, -2147483647, 2147483646, -2147483646, -2147483647 - 1,
      7777777,    -7777777,    1804289383, 16807,       -16807,
      1693882764};
  for (std::int32_t multiple = 127773; multiple <= 2147483647 - 127773; multiple += 127773)
    if (multiple % 2000000 < 127773 || multiple < 500000)
      for (std::int32_t near : {multiple - 1, multiple, multiple + 1}) {
        seeds.push_back(near);
        seeds.push_back(-near);
      }
  return seeds;
}

// Over a million seeds spread over all 2^32 values (an odd stride from
// -2^31), every small seed of either sign, and the edges above.
std::vector<std::int32_t> comparison_seeds() {
  std::vector<std::int32_t> seeds = edge_seeds();
  std::uint32_t spread = 0x80000000u;
  for (int i = 0; i < (1 << 20); ++i, spread += 4093u)
    seeds.push_back(static_cast<std::int32_t>(spread));
  for (std::int32_t small = -100000; small <= 100000; ++small) seeds.push_back(small);
  return seeds;
}

// The program's generator gives the C library's random() sequence draw for
// draw after every reseed, and so does a draw buffer seeded directly.
TEST(Generator, MatchesTheCLibraryAfterEveryReseed) {
  constexpr int DRAWS_PER_SEED = 8;
  const std::vector<std::int32_t> seeds = comparison_seeds();
  ASSERT_GE(seeds.size(), 1000000u);
  DrawBuffer buffer;
  for (std::int32_t seed : seeds) {
    ::srandom(static_cast<unsigned>(seed));
    vantrel::srandom(seed);
    seed_draws(seed, buffer);
    for (int i = 0; i < DRAWS_PER_SEED; ++i) {
      const long want = ::random();
      const std::int32_t got = vantrel::random();
      ASSERT_EQ(want, got) << "seed " << seed << " draw " << i;
      ASSERT_EQ(want, draw(buffer)) << "seed " << seed << " draw " << i << " from the buffer";
    }
  }
}

// Long after a reseed too, where the taps have wrapped round many times.
TEST(Generator, MatchesTheCLibraryOverLongSequences) {
  for (std::int32_t seed : {1, -1, 2147483647, -2147483647 - 1, 7777777}) {
    ::srandom(static_cast<unsigned>(seed));
    vantrel::srandom(seed);
    for (int draw = 0; draw < 100000; ++draw) {
      const long want = ::random();
      const std::int32_t got = vantrel::random();
      ASSERT_EQ(want, got) << "seed " << seed << " draw " << draw;
    }
  }
}

// The sequence a reseed computes, extended as the runs of other platforms
// extend it (without vector instructions) and in every length the vector
// path splits differently, is the one random() then draws.
TEST(Generator, SequenceExtendsAsTheDrawsGo) {
  for (std::int32_t seed : {1, -2147483647 - 1, 123456789}) {
    std::uint32_t vector_path[RESEED_SEQUENCE_LEN + 40];
    std::uint32_t portable_path[RESEED_SEQUENCE_LEN + 40];
    seed_sequence(seed, vector_path);
    seed_sequence(seed, portable_path);
    generator_detail::extend_sequence_portable(portable_path, 34, RESEED_SEQUENCE_LEN);
    int end = RESEED_SEQUENCE_LEN;
    for (int length : {1, 2, 3, 4, 5, 6, 7, 12}) {
      extend_sequence(vector_path, end, end + length);
      generator_detail::extend_sequence_portable(portable_path, end, end + length);
      end += length;
    }
    vantrel::srandom(seed);
    for (int k = 34; k < end; ++k)
      ASSERT_EQ(vector_path[k], portable_path[k]) << "seed " << seed << " word " << k;
    for (int k = RESEED_SEQUENCE_LEN; k < end; ++k)
      ASSERT_EQ(static_cast<std::int32_t>(vector_path[k] >> 1), vantrel::random())
          << "seed " << seed << " word " << k;
  }
}

// Draws from a buffer are the generator's next draws, from whatever point of
// its ring it stands at, and the generator goes on after them as it would
// have. The C library's random() is the reference.
TEST(Generator, DrawBufferTakesAndHandsBackTheSequence) {
  for (int skipped : {0, 1, 2, 28, 30, 31, 100}) {
    for (int n_draws : {0, 1, 3, 385, DrawBuffer::MAX_DRAWS}) {
      ::srandom(4242u);
      vantrel::srandom(4242);
      for (int i = 0; i < skipped; ++i) {
        (void)::random();
        (void)vantrel::random();
      }
      DrawBuffer buffer;
      take_draws(buffer);
      for (int i = 0; i < n_draws; ++i)
        ASSERT_EQ(::random(), draw(buffer)) << skipped << " skipped, draw " << i;
      return_draws(buffer);
      for (int i = 0; i < 40; ++i)
        ASSERT_EQ(::random(), vantrel::random())
            << skipped << " skipped, " << n_draws << " from the buffer, then draw " << i;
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

// The first draws after seed 1 (1804289383, 846930886, 1681692777) in
// percent of RANDOM_MAX, to the last bit: every printed digit of a run
// hangs on them.
TEST(Generator, UniformDrawIsPercentOfRandomMax) {
  vantrel::srandom(1);
  EXPECT_EQ(0x1.501338e480267p+6, uniform_draw_percent());  // 84.018771715470947
  EXPECT_EQ(0x1.3b819f97f7034p+5, uniform_draw_percent());  // 39.438292681909303
  EXPECT_EQ(0x1.393d5c4a927acp+6, uniform_draw_percent());  // 78.309922375860594
  EXPECT_EQ(100.0, percent_of_draw(RANDOM_MAX));
  EXPECT_EQ(0.0, percent_of_draw(0));
}

}  // namespace
}  // namespace vantrel
