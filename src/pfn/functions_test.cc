#include "pfn/functions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"
#include "pfn/registers.h"
#include "pfn/select.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

std::string four_places(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

class Evaluators : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_pfn_registers();
    NameBuf expt_name;
    init_expt_opt(2, perfect_performance, chance_performance, expt_name);
  }

  // Load a set through the selection, as the program does.
  void select(int pfn_opt, const std::vector<double>& vector) {
    PfnCoeffs pfn_coeffs = {};
    for (std::size_t idx = 0; idx < vector.size(); ++idx) pfn_coeffs[idx] = vector[idx];
    PfnArr pfn_arr;
    NameBuf pfn_name;
    ASSERT_NE(nullptr, initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name));
  }
};

TEST_F(Evaluators, PolynomialsAreUnclamped) {
  struct Case {
    PsychometricFn fn;
    double c3, c2, c1, c0;
    double X, want;
  };
  const Case cases[] = {
      {pfn1, 0, 0, 0, 42, -10, 42},  // slope 0: the intercept everywhere
      {pfn1, 0, 0, 0, 42, 36, 42},     {pfn1, 0, 0, 1, 0, 150, 150},  // not clamped to 100
      {pfn1, 0, 0, -2.5, 165, 36, 75}, {pfn2, 0, 0.5, -3, 10, 4, 6},  // 8 - 12 + 10
      {pfn2, 0, 0.5, -3, 10, -2, 18},                                 // 2 + 6 + 10
      {pfn3, 1, -2, 3, -4, 2, 2},                                     // 8 - 8 + 6 - 4
      {pfn3, 1, -2, 3, -4, -1, -10},                                  // -1 - 2 - 3 - 4
      {pfn3, 1, -2, 3, -4, 3, 14},                                    // 27 - 18 + 9 - 4
  };
  for (const Case& c : cases) {
    c3 = c.c3;
    c2 = c.c2;
    c1 = c.c1;
    c0 = c.c0;
    EXPECT_EQ(c.want, c.fn(c.X)) << "X = " << c.X << ", c0 = " << c.c0;
  }
}

// The leading term is the coefficient times the power of X: one rounding of
// the exact product. Each level's power has at most 11 significant bits and
// a coefficient 53, so long double (64 bits or more) holds the product
// exactly and rounding it to double gives the term. At every level of the
// table, (c*X)*X rounds twice and lands one bit away.
TEST_F(Evaluators, QuadraticAndCubicMultiplyTheWholePower) {
  static_assert(LDBL_MANT_DIG >= 64, "the exact products need 64 bits");
  struct Case {
    int degree;
    double coeff, X;
  };
  const Case cases[] = {
      {2, -0.02, 7},     {2, -0.02, 9},     {2, -0.02, 35}, {2, -0.02, 36}, {2, 0.002, 9},
      {2, 0.002, 18},    {2, 0.1, 3},       {2, 0.1, 24},   {2, -0.3, 7},   {2, 0.7, 12},
      {3, 0.1, 9},       {3, 0.1, 11},      {3, 0.1, 36},   {3, -0.7, 7},   {3, -0.7, 28},
      {3, 0.000145, 11}, {3, 0.000145, 44},
  };
  for (const Case& c : cases) {
    const long double power = c.degree == 2 ? static_cast<long double>(c.X) * c.X
                                            : static_cast<long double>(c.X) * c.X * c.X;
    const double want = static_cast<double>(c.coeff * power);
    double rounded_twice = c.coeff * c.X;
    for (int factor = 1; factor < c.degree; ++factor) rounded_twice *= c.X;
    ASSERT_NE(want, rounded_twice) << c.coeff << " at " << c.X << ": orders agree";

    c3 = c.degree == 3 ? c.coeff : 0;
    c2 = c.degree == 2 ? c.coeff : 0;
    c1 = 0;
    c0 = 0;
    EXPECT_EQ(want, c.degree == 2 ? pfn2(c.X) : pfn3(c.X)) << c.coeff << " at " << c.X;
  }
}

// Where the power overflows, a zero coefficient makes 0 * inf: the value is
// NaN, not the constant term.
TEST_F(Evaluators, OverflowingPowerWithZeroCoefficientIsNan) {
  c3 = 0;
  c2 = 0;
  c1 = 0;
  c0 = 70;
  EXPECT_TRUE(std::isnan(pfn3(1e103))) << pfn3(1e103);  // X3 = inf, X2 = 1e206
  EXPECT_EQ(70, pfn3(1e102));
  EXPECT_TRUE(std::isnan(pfn2(1e155))) << pfn2(1e155);  // X2 = inf
  EXPECT_EQ(70, pfn2(1e150));
}

TEST(CumulZNorm, StandardNormalTable) {
  // Values of a printed table of the standard normal distribution.
  const struct {
    double z;
    const char* want;
  } cases[] = {{0, "0.5000"},         {1, "0.8413"},  {-1, "0.1587"}, {1.959964, "0.9750"},
               {-1.959964, "0.0250"}, {-4, "0.0000"}, {10, "1.0000"}};
  for (const auto& c : cases) EXPECT_EQ(c.want, four_places(cumul_Z_norm(c.z))) << c.z;
  EXPECT_EQ(0.5, cumul_Z_norm(0));
}

TEST_F(Evaluators, GaussianSaturatesOutsideItsWindow) {
  // Midpoint 30, spread 2: the window |z| < 4 is 22 < X < 38. Chance 50,
  // amplitude 50. From a normal table: Phi(1) = 0.841345, Phi(-4) = 3.17e-5,
  // so 50 + 50 Phi(1) = 92.0672, 50 + 50 Phi(-1) = 57.9328, and just inside
  // the window's edges 50 + 50 Phi(-4) = 50.0016 and 50 + 50 Phi(4) = 99.9984.
  struct Case {
    double direction, spread, X;
    const char* want;
  };
  const Case cases[] = {
      {1, 2, 22, "50.0000"},    {1, 2, 22.0000001, "50.0016"},  {1, 2, 28, "57.9328"},
      {1, 2, 30, "75.0000"},    {1, 2, 32, "92.0672"},          {1, 2, 37.9999999, "99.9984"},
      {1, 2, 38, "100.0000"},   {1, 2, 0, "50.0000"},           {1, 2, 90, "100.0000"},
      {-1, 2, 22, "100.0000"},  {-1, 2, 22.0000001, "99.9984"}, {-1, 2, 28, "92.0672"},
      {-1, 2, 30, "75.0000"},   {-1, 2, 32, "57.9328"},         {-1, 2, 37.9999999, "50.0016"},
      {-1, 2, 38, "50.0000"},   {-1, 2, 0, "100.0000"},         {-1, 2, 90, "50.0000"},
      {0, 2, 22, "50.0000"},    {0, 2, 32, "92.0672"},    // direction 0 rises
      {-250, 2, 32, "57.9328"},                           // only the sign counts
      {1, -2, 32, "57.9328"},   {1, -2, 22, "100.0000"},  // negative spread: falls
      {-1, -2, 32, "92.0672"},  {-1, -2, 38, "100.0000"},
  };
  for (const Case& c : cases) {
    m0 = 30;
    c0 = c.spread;
    k0 = c.direction;
    k1 = 50;
    EXPECT_EQ(c.want, four_places(pfn6(c.X)))
        << "direction " << c.direction << ", spread " << c.spread << ", X " << c.X;
  }
}

TEST_F(Evaluators, PiecewiseLinearBreakpointsBelongToTheSegmentBelow) {
  struct Case {
    const char* label;
    std::vector<double> vector;
    double X, want;
  };
  // Twenty segments: breakpoint 10 (i + 1) for i < 19, a stray k19 of -5,
  // slope 0 and intercept i, so the value names the segment.
  std::vector<double> twenty = {60};
  for (int segment = 0; segment < 20; ++segment) {
    twenty.push_back(segment < 19 ? 10.0 * (segment + 1) : -5);
    twenty.push_back(0);
    twenty.push_back(segment);
  }
  const std::vector<double> two = {6, 30, 0, 80, 90, -1, 110};
  const std::vector<double> one = {3, 50, -1, 100};
  const std::vector<double> unordered = {9, 50, 0, 1, 30, 0, 2, 70, 0, 3};
  const Case cases[] = {
      {"two segments, at the first breakpoint", two, 30, 80},
      {"two segments, just above it", two, 30.5, 79.5},  // 110 - 30.5
      {"two segments, far below", two, -1000, 80},
      {"two segments, at the last breakpoint", two, 90, 20},
      {"two segments, above the last breakpoint", two, 95, 15},  // still 110 - X
      {"one segment, above its breakpoint", one, 80, 20},
      {"one segment, below it", one, 0, 100},
      {"twenty segments, at k0", twenty, 10, 0},
      {"twenty segments, above k0", twenty, 10.5, 1},
      {"twenty segments, at k18", twenty, 190, 18},
      {"twenty segments, above k18, whatever k19 holds", twenty, 190.5, 19},
      {"twenty segments, far above", twenty, 1e6, 19},
      {"unordered breakpoints, first match wins", unordered, 40, 1},
      {"unordered breakpoints, past the middle one", unordered, 60, 3},
      {"unordered breakpoints, above all", unordered, 80, 3},
  };
  for (const Case& c : cases) {
    reset_pfn_registers();
    select(5, c.vector);
    EXPECT_EQ(c.want, pfn5(c.X)) << c.label;
  }
}

TEST_F(Evaluators, PiecewisePolynomialOfEachDegree) {
  // Linear segments: up to -10 the value -1, up to 0 the value -2, after the
  // polynomial up to 20 the value -3, above that -4 (k3 = 5 never compared).
  // The polynomial, up to k10 = 10, has coefficients 1, 2, ..., d + 1 from
  // the constant term up: at 2 it is sum (j+1) 2^j = d 2^(d+1) + 1, at 10
  // the digits d+1 ... 2 1 (with carries for d = 12).
  struct Case {
    int pfn_opt;
    PsychometricFn fn;
    double at_2, at_10;
  };
  const Case cases[] = {
      {12, pfn12, 17, 321},     {13, pfn13, 49, 4321},     {14, pfn14, 129, 54321},
      {15, pfn15, 321, 654321}, {16, pfn16, 769, 7654321}, {22, pfn22, 98305, 14320987654321.0},
  };
  for (const Case& c : cases) {
    const int degree = c.pfn_opt == 22 ? 12 : c.pfn_opt - 10;
    std::vector<double> vector = {0, -10, 0, -1, 0, 0, -2, 20, 0, -3, 5, 0, -4, 10};
    for (int power = 0; power <= degree; ++power) vector.push_back(power + 1);
    vector[0] = static_cast<double>(vector.size() - 1);
    reset_pfn_registers();
    select(c.pfn_opt, vector);
    EXPECT_EQ(-1, c.fn(-10)) << c.pfn_opt << ": k0 belongs to segment 0";
    EXPECT_EQ(-2, c.fn(-9)) << c.pfn_opt;
    EXPECT_EQ(-2, c.fn(0)) << c.pfn_opt << ": k1 belongs to segment 1";
    EXPECT_EQ(c.at_2, c.fn(2)) << c.pfn_opt;
    EXPECT_EQ(c.at_10, c.fn(10)) << c.pfn_opt << ": k10 is on the polynomial";
    EXPECT_EQ(-3, c.fn(10.5)) << c.pfn_opt;
    EXPECT_EQ(-3, c.fn(20)) << c.pfn_opt;
    EXPECT_EQ(-4, c.fn(25)) << c.pfn_opt;
  }
}

TEST_F(Evaluators, PolynomialNeverAppliesWhenK10IsNotAboveK1) {
  // k1 = 20, k10 = 15, k2 = 40: levels in (20, 40] take segment 2 (value 4).
  select(12, {16, 10, 0, 1, 20, 0, 2, 40, 0, 4, 999, 0, 5, 15, 100, -1, 0.01});
  EXPECT_EQ(2, pfn12(15));
  EXPECT_EQ(2, pfn12(20));
  EXPECT_EQ(4, pfn12(20.5));
  EXPECT_EQ(4, pfn12(40));
  EXPECT_EQ(5, pfn12(41));
}

TEST_F(Evaluators, PolynomialSumAtALevel) {
  // 100 - 25 + 0.01 * 625 = 81.25
  select(12, {16, 10, 0, 1, 20, 0, 2, 40, 0, 4, 999, 0, 5, 30, 100, -1, 0.01});
  EXPECT_EQ("81.2500", four_places(pfn12(25)));
  EXPECT_EQ("79.0000", four_places(pfn12(30)));  // 100 - 30 + 9, at k10
}

// Hand-worked values of the functions with a lapse rate, in 2IFC (chance 50)
// with lambda 0.02: the amplitude is 100 - 50 - 2 = 48, so F = 1/4, 1/2, 3/4
// and 1 - 1/e give 62, 74, 86 and 80.3418, and the curve runs from chance to
// the lapse ceiling 98. The levels are where F takes those values:
//  - logistic, alpha 37, beta -1: F = 1 / (1 + exp(X - 37)), 3/4 at 37 - ln 3;
//  - Weibull, alpha 37, beta -2: F = 1 - exp(-(37 / X)^2), 1/2 where
//    (37 / X)^2 = ln 2, X = 37 / sqrt(ln 2) = 44.44; 3/4 at 37 / sqrt(ln 4);
//  - Gumbel, alpha 37, beta -1: F = 1 - exp(-10^(37 - X)), 1/2 at
//    37 - log10(ln 2), 3/4 at 37 - log10(ln 4).
// With beta positive the same curves rise: F(X) becomes 1 - F of the
// mirrored level for the logistic, and the Weibull's and Gumbel's F at the
// level where the falling one had 1 - exp(-ln 2) = 1/2.
TEST_F(Evaluators, LapseFunctionsHandWorked) {
  const double ln2 = std::log(2.0), ln3 = std::log(3.0), ln4 = std::log(4.0);
  struct Case {
    int pfn_opt;
    double beta, X, want;
  };
  const Case cases[] = {
      {31, -1, 37, 74},
      {31, -1, 37 - ln3, 86},
      {31, -1, 37 + ln3, 62},
      {31, -1, -1e300, 98},  // the lapse ceiling
      {31, -1, 1e300, 50},
      {31, 1, 37, 74},  // rising
      {31, 1, 37 + ln3, 86},
      {31, 1, 37 - ln3, 62},
      {31, 1, -1e300, 50},
      {31, 1, 1e300, 98},
      {32, -2, 37, 50 + 48 * (1 - std::exp(-1.0))},
      {32, -2, 37 / std::sqrt(ln2), 74},
      {32, -2, 37 / std::sqrt(ln4), 86},
      {32, -2, 1e300, 50},
      {32, -2, 1e-300, 98},  // the limit at 0, also for every level below
      {32, -2, 0, 98},
      {32, -2, -5, 98},
      {32, -2, -1e300, 98},
      {32, 2, 37, 50 + 48 * (1 - std::exp(-1.0))},
      {32, 2, 37 * std::sqrt(ln2), 74},
      {32, 2, 37 * std::sqrt(ln4), 86},
      {32, 2, 1e300, 98},
      {32, 2, 0, 50},
      {32, 2, -5, 50},
      {33, -1, 37, 50 + 48 * (1 - std::exp(-1.0))},
      {33, -1, 37 - std::log10(ln2), 74},
      {33, -1, 37 - std::log10(ln4), 86},
      {33, -1, -1e300, 98},
      {33, -1, 1e300, 50},
      {33, 1, 37 + std::log10(ln2), 74},
      {33, 1, 37 + std::log10(ln4), 86},
      {33, 1, -1e300, 50},
      {33, 1, 1e300, 98},
  };
  for (const Case& c : cases) {
    select(c.pfn_opt, {3, 37, c.beta, 0.02});
    const PsychometricFn fn = c.pfn_opt == 31 ? pfn31 : c.pfn_opt == 32 ? pfn32 : pfn33;
    EXPECT_NEAR(c.want, fn(c.X), 1e-9)
        << "pfn_opt " << c.pfn_opt << ", beta " << c.beta << ", X " << c.X;
  }
}

// The Gumbel's 10^(beta (X - alpha)) is computed as exp(c (X - alpha)) with
// c = beta ln 10 rounded to a double once, not as pow(10, beta (X - alpha)):
// the two differ in the last bit at some levels, enough to change the
// percent correct, and so a trial whose draw falls between. Level 28 of the
// example set (alpha 37, beta -0.06, lambda 0) is such a level: the value
// is the exponential form's to the bit.
TEST_F(Evaluators, GumbelIsTheExponentialOfBetaTimesLnTen) {
  select(33, {3, 37, -0.06, 0});
  const double X = 28;
  const double c = -0.06 * std::log(10.0);
  const double exp_form = 50 + 50 * (1 - std::exp(-std::exp(c * (X - 37))));
  const double pow_form = 50 + 50 * (1 - std::exp(-std::pow(10.0, -0.06 * (X - 37))));
  ASSERT_NE(exp_form, pow_form) << "level 28 no longer tells the two forms apart";
  EXPECT_EQ(exp_form, pfn33(X));
}

// Without lapses the curves reach 100; the guess rate follows the
// experiment type: in 4IFC (chance 25) with lambda 0.05 the logistic runs
// from 25 to 95 and is 25 + 70 / 2 = 60 at alpha.
TEST_F(Evaluators, LapseFunctionsSpanChanceToTheCeiling) {
  select(31, {3, 37, -1, 0});
  EXPECT_EQ(100, pfn31(-1e300));
  EXPECT_EQ(75, pfn31(37));
  NameBuf expt_name;
  init_expt_opt(4, perfect_performance, chance_performance, expt_name);
  select(31, {3, 37, -1, 0.05});
  EXPECT_EQ(95, pfn31(-1e300));
  EXPECT_EQ(60, pfn31(37));
  EXPECT_EQ(25, pfn31(1e300));
}

}  // namespace
}  // namespace vantrel
