/*
 * Holds write_shortest_portable to the exact text std::to_chars gives. Two small wrappers turn
 * each writer's output into a string; a table checks both against expected text, then a seeded
 * sweep compares them with each other.
 */
#include "staircase/print_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vantrel {
namespace {

std::string portable(double value) {
  char text[64];
  // Built from the returned end, so a terminator the writer leaves after the text is not counted.
  return std::string(text, write_shortest_portable(text, value));
}

std::string library(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(WriteShortestPortable, WritesWhatToCharsWritesOnHandPickedValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // The ties and edges matter here: 0.001 is five characters in either notation, so fixed wins,
  // while 0.0001 is shorter as 1e-04. 2^53 + 1 is no double, so its literal rounds to the value
  // ending in 992.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {100000, "1e+05"},
      {10000, "10000"},
      {1e-7, "1e-07"},
      {37.79992107624625, "37.79992107624625"},
      {1.4512747861061574e-48, "1.4512747861061574e-48"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {9007199254740993.0, "9007199254740992"},
      {123456789012345680000.0, "123456789012345683968"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {12345678.9, "12345678.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portable(c.value), c.text) << c.text;
    EXPECT_EQ(library(c.value), c.text) << c.text;
  }
  EXPECT_EQ(portable(std::nan("")), "nan");
}

// The WebAssembly build prints every figure through the portable form, so
// it must agree with the library's on every kind of double: random bit
// patterns (every exponent), powers of two (where the interval that reads
// back is lopsided), short decimals and whole numbers.
TEST(WriteShortestPortable, WritesWhatToCharsWritesOnAMillionValues) {
  std::mt19937_64 random(20270104);
  int differences = 0;
  auto check = [&](double value) {
    // library() skips print_value, so a negative NaN could keep a sign that the portable form
    // drops.
    if (std::isnan(value)) return;
    const std::string expected = library(value);
    const std::string got = portable(value);
    // Every mismatch is counted, but only the first ten are reported.
    if (got != expected && ++differences <= 10) ADD_FAILURE() << expected << " written " << got;
  };
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    check(value);
  }
  // From the smallest subnormal, whose lower neighbour is 0, to the largest power of two.
  for (int e = -1074; e <= 1023; ++e) {
    check(std::ldexp(1.0, e));
    check(std::nextafter(std::ldexp(1.0, e), 0.0));
    check(std::nextafter(std::ldexp(1.0, e), std::numeric_limits<double>::infinity()));
  }
  std::uniform_int_distribution<int> digits(0, 999999), exponents(-30, 30);
  for (int i = 0; i < 300000; ++i) {
    check(digits(random) * std::pow(10.0, exponents(random)));
    // The random shift varies the magnitude, from 64-bit numbers down to single digits.
    check(static_cast<double>(random() >> (random() % 64)));
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace vantrel
