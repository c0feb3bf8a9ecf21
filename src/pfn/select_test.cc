/*
 * Runs function selection by number and compares its effects: the returned evaluator, the loaded
 * registers, the name, the listing and the error text. Most tests go through the helper select,
 * which captures both standard streams around a single initialize_pfn call and packs the outcome
 * into a Selection. The registers, pfn5_num_segments and the chance and perfect levels are globals
 * that outlive a call. The fixture therefore sets them afresh before each test, and loops that
 * compare the full register text of accepted sets reset the registers again for each case.
 */
#include "pfn/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "helpers.h"
#include "pfn/functions.h"
#include "pfn/registers.h"
#include "pfn_test_util.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

// What one selection left behind. The field registers is the text from loaded_registers, which
// reads the globals after the call, so it can also show registers loaded by an earlier call and
// not reset since. Its values are printed with %g, that is to six significant digits: -0.06 ln 10
// appears as -0.138155.
struct Selection {
  PsychometricFn fn = nullptr;
  std::string out, err, name, registers;
};

// vector: the coefficient vector itself, element 0 the count; the
// description goes to standard output when describe is set.
Selection select(int pfn_opt, const std::vector<double>& vector, bool describe) {
  // Zeroed first, so a test may give the count alone: {59} stands for a set that claims 59 values,
  // all of them 0.
  PfnCoeffs pfn_coeffs = {};
  // std::copy does not check the destination, so a test vector, count included, must fit into
  // PfnCoeffs.
  std::copy(vector.begin(), vector.end(), pfn_coeffs);
  PfnArr pfn_arr = {};
  // A marker that no function is named: if it is still there afterwards, the selection returned
  // before it wrote a name.
  NameBuf pfn_name = "junk";
  Selection got;
  // Both captures start before the call and are kept apart, so a test can tell the listing from an
  // error message.
  test_support::CapturedStream out(stdout);
  test_support::CapturedStream err(stderr);
  got.fn = initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, describe ? stdout : nullptr, pfn_name);
  got.err = err.text();
  got.out = out.text();
  got.name = pfn_name;
  got.registers = test_support::loaded_registers();
  return got;
}

// Starts each test with unset registers and a two-alternative experiment, chance 50 and perfect
// 100. The experiment type has to be set before a selection, because the amplitude k1 of functions
// 6 and 31 to 33 is computed from these two levels while the set is loaded.
class InitializePfn : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_pfn_registers();
    NameBuf expt_name;
    init_expt_opt(2, perfect_performance, chance_performance, expt_name);
  }
};

// The call must rebuild the whole table and not just look up the requested slot, so all 40 entries
// are compared although only function 1 is selected.
TEST_F(InitializePfn, FillsTheCatalogue) {
  PfnCoeffs pfn_coeffs = {2, -2.5, 165};
  PfnArr pfn_arr;
  for (PsychometricFn& slot : pfn_arr) slot = pfn1;  // stale entries are cleared
  NameBuf pfn_name = "junk";
  test_support::CapturedStream out(stdout);
  EXPECT_EQ(pfn1, initialize_pfn(1, pfn_arr, pfn_coeffs, nullptr, pfn_name));
  out.text();
  // Ten slots to a row, so the position gives the number: pfn12 is the third entry of the second
  // row, slot 12.
  const PsychometricFn expected[PFN_ARR_LEN] = {
      nullptr, pfn1,    pfn2,  pfn3,    nullptr, pfn5,    pfn6,    nullptr, nullptr, nullptr,
      nullptr, nullptr, pfn12, pfn13,   pfn14,   pfn15,   pfn16,   nullptr, nullptr, nullptr,
      nullptr, nullptr, pfn22, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, pfn31,   pfn32, pfn33,   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  for (int slot = 0; slot < PFN_ARR_LEN; ++slot) EXPECT_EQ(expected[slot], pfn_arr[slot]) << slot;
}

TEST_F(InitializePfn, EmptySlotsAndNumbersOutsideTheCatalogueAreRefused) {
  // 0 and 39 are the first and last slots, both empty; 40 and -1 lie just outside the table. The
  // others border the filled slots: 4 sits between 3 and 5, 11 and 17 enclose 12 to 16, 21 and 23
  // enclose 22, 30 and 34 enclose 31 to 33.
  for (int pfn_opt : {0, 4, 7, 11, 17, 21, 23, 30, 34, 39, 40, -1}) {
    // The set itself would suit function 1, so only the number can cause the refusal.
    const Selection got = select(pfn_opt, {2, -2.5, 165}, true);
    EXPECT_EQ(nullptr, got.fn) << pfn_opt;
    // The wording is the same for an empty slot and for an index outside the table; the index
    // appears there only as text.
    const std::string message = "Error in initialize_pfn;  pfn_opt = " + std::to_string(pfn_opt) +
                                ",  pfn_arr[" + std::to_string(pfn_opt) + "] = NULL. \n\n";
    EXPECT_EQ(message, got.err) << pfn_opt;
    // Not even the opening line feed: the number is checked before the listing begins, whereas a
    // refused set leaves at least one line feed.
    EXPECT_EQ("", got.out) << pfn_opt;
    EXPECT_EQ("junk", got.name) << pfn_opt;
    EXPECT_EQ("", got.registers) << pfn_opt;
  }
}

TEST_F(InitializePfn, LoadsRegistersAndDescribesTheFunction) {
  struct Case {
    const char* label;
    int pfn_opt;
    // The order of the values depends on the function. Polynomials 1 to 3 list the highest power
    // first, so {2, -2.5, 165} gives c1 = -2.5 and c0 = 165. Piecewise functions list triplets k,
    // m, c; the mixed ones follow four triplets with k10 and then the polynomial from its constant
    // term up, so in the degree 2 case 52 goes to k10 and 1.5 to c10.
    std::vector<double> vector;
    PsychometricFn fn;
    const char* name;
    const char* out;
    // Lists the complete set of loaded registers, so it also proves that no other register was
    // touched.
    const char* registers;
  };
  // clang-format off
  const Case cases[] = {
      {"linear", 1, {2, -2.5, 165}, pfn1, "linear",
       "\npfn[1] chosen: linear:  slope = -2.5000,  intercept = 165.0000\n\n", "c0=165 c1=-2.5"},
      {"linear, a third value ignored", 1, {3, 2, 5, 9}, pfn1, "linear",
       "\npfn[1] chosen: linear:  slope = 2.0000,  intercept = 5.0000\n\n", "c0=5 c1=2"},
      {"quadratic", 2, {3, 0.002, -0.78, 100}, pfn2, "quadratic",
       "\npfn[2] chosen: quadratic:  c2 = 0.0020,  c1 = -0.7800,  c0 = 100.0000\n\n",
       "c0=100 c1=-0.78 c2=0.002"},
      {"cubic", 3, {4, 1, -2, 3, -4}, pfn3, "cubic",
       "\npfn[3] chosen: cubic:  c3 = 1.0000,   c2 = -2.0000,  c1 = 3.0000,  c0 = -4.0000\n\n",
       "c0=-4 c1=3 c2=-2 c3=1"},
      {"piecewise-linear, two segments", 5, {6, 30, 0, 80, 90, -1, 110}, pfn5,
       "piecewise-linear",
       "\n"
       "pfn[5] chosen: piecewise-linear,  num_segments =  2,  total num_coeffs =  6\n"
       "linear segment  0:    k =   30.0000,    m =    0.0000,   c =   80.0000\n"
       "linear segment  1:    k =   90.0000,    m =   -1.0000,   c =  110.0000\n"
       "\n"
       "\n",
       "c0=80 c1=110 k0=30 k1=90 m0=0 m1=-1"},
      // k1, the amplitude, is perfect 100 minus chance 50.
      {"Gaussian, never described", 6, {3, 36, 6, -1}, pfn6, "Gaussian_cdf", "\n\n",
       "c0=6 k0=-1 k1=50 m0=36"},
      {"piecewise polynomial of degree 2", 12,
       {16, 10, 0, 100, 20, -0.5, 105, 60, -0.25, 65, 1000, 0, 50, 52, 1.5, -0.25, 0.125}, pfn12,
       "linear_and_polynomial_degree_2",
       "\n"
       "pfn[12] chosen: piecewise linear and polynomial of degree 2\n"
       "  linear segment 0:    k =   10.0000,    m =    0.0000,   c =  100.0000\n"
       "  linear segment 1:    k =   20.0000,    m =   -0.5000,   c =  105.0000\n"
       "polynomial segment:  c0 = 1.5000, c1 = -0.2500, c2 = 0.1250,\n"
       "  linear segment 2:    k =   60.0000,    m =   -0.2500,   c =   65.0000\n"
       "  linear segment 3:    k = 1000.0000,    m =    0.0000,   c =   50.0000\n"
       "\n",
       "c0=100 c1=105 c2=65 c3=50 c10=1.5 c11=-0.25 c12=0.125 "
       "k0=10 k1=20 k2=60 k3=1000 k10=52 m0=0 m1=-0.5 m2=-0.25 m3=0"},
      {"piecewise polynomial of degree 12", 22,
       {26, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
        -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13},
       pfn22, "linear_and_polynomial_degree_12",
       "\n"
       "pfn[22] chosen: piecewise linear and polynomial of degree 12\n"
       "  linear segment 0:    k =    1.0000,    m =    2.0000,   c =    3.0000\n"
       "  linear segment 1:    k =    4.0000,    m =    5.0000,   c =    6.0000\n"
       "polynomial segment:  c0 = -1.0000, c1 = -2.0000, c2 = -3.0000, c3 = -4.0000,"
       " c4 = -5.0000, c5 = -6.0000, c6 = -7.0000, c7 = -8.0000, c8 = -9.0000,"
       " c9 = -10.0000, c10 = -11.0000, c11 = -12.0000, c12 = -13.0000,\n"
       "  linear segment 2:    k =    7.0000,    m =    8.0000,   c =    9.0000\n"
       "  linear segment 3:    k =   10.0000,    m =   11.0000,   c =   12.0000\n"
       "\n",
       "c0=3 c1=6 c2=9 c3=12 c10=-1 c11=-2 c12=-3 c13=-4 c14=-5 c15=-6 c16=-7 c17=-8 c18=-9 "
       "c19=-10 c20=-11 c21=-12 c22=-13 k0=1 k1=4 k2=7 k3=10 k10=13 m0=2 m1=5 m2=8 m3=11"},
      // k1, the amplitude, is perfect 100 minus chance 50 minus 100 lambda.
      {"logistic", 31, {3, 37, -0.2, 0.02}, pfn31, "logistic",
       "\npfn[31] chosen: logistic:  alpha = 37.0000,  beta = -0.2000,  lambda = 0.0200,  "
       "guess = 0.5000\n\n",
       "c0=-0.2 k0=0.02 k1=48 m0=37"},
      {"Weibull, rising", 32, {3, 37, 5, 0}, pfn32, "weibull",
       "\npfn[32] chosen: weibull:  alpha = 37.0000,  beta = 5.0000,  lambda = 0.0000,  "
       "guess = 0.5000\n\n",
       "c0=5 k0=0 k1=50 m0=37"},
      {"Gumbel, lambda just below its ceiling", 33, {3, -2.5, -0.06, 0.49}, pfn33, "gumbel",
       "\npfn[33] chosen: gumbel:  alpha = -2.5000,  beta = -0.0600,  lambda = 0.4900,  "
       "guess = 0.5000\n\n",
       "c0=-0.06 c1=-0.138155 k0=0.49 k1=1 m0=-2.5"},  // c1 = -0.06 ln 10
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case must show only its own registers: c2 and c3 of the cubic, for instance, have no
    // place in the text of the piecewise-linear set that follows it.
    reset_pfn_registers();
    const Selection got = select(c.pfn_opt, c.vector, true);
    EXPECT_EQ(c.fn, got.fn) << c.label;
    EXPECT_EQ("", got.err) << c.label;
    // Compared character by character, so uneven spacing, such as the three blanks after the
    // cubic's c3, is part of the expected output.
    EXPECT_EQ(c.out, got.out) << c.label;
    EXPECT_EQ(c.name, got.name) << c.label;
    EXPECT_EQ(c.registers, got.registers) << c.label;
  }
}

// Without a listing stream the description disappears, but loading must go on as before, hence the
// register text is checked along with the empty output.
TEST_F(InitializePfn, QuietSelectionPrintsNothing) {
  struct Case {
    int pfn_opt;
    std::vector<double> vector;
    const char* registers;
  };
  // The logistic's k1 is 100 - 50 - 100 * 0.05 = 45. In the set for function 12 each value equals
  // its position, so the text shows where each position lands: 13 in k10, 14 to 16 in c10 to c12.
  const Case cases[] = {
      {1, {2, -2.5, 165}, "c0=165 c1=-2.5"},
      {5, {3, 50, -1, 100}, "c0=100 k0=50 m0=-1"},
      {6, {3, 36, 6, 1}, "c0=6 k0=1 k1=50 m0=36"},
      {31, {3, 37, -0.2, 0.05}, "c0=-0.2 k0=0.05 k1=45 m0=37"},
      {12,
       {16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "c0=3 c1=6 c2=9 c3=12 c10=14 c11=15 c12=16 k0=1 k1=4 k2=7 k3=10 k10=13 m0=2 m1=5 m2=8 "
       "m3=11"},
  };
  for (const Case& c : cases) {
    reset_pfn_registers();
    const Selection got = select(c.pfn_opt, c.vector, false);
    EXPECT_NE(nullptr, got.fn) << c.pfn_opt;
    EXPECT_EQ("", got.out) << c.pfn_opt;
    EXPECT_EQ("", got.err) << c.pfn_opt;
    EXPECT_EQ(c.registers, got.registers) << c.pfn_opt;
  }
}

// A mixed set of degree d has d + 14 values: four triplets, k10 and d + 1 polynomial coefficients.
// That is 16 for degree 2 and 26 for degree 12, where the function number 22 no longer equals d +
// 10.
TEST_F(InitializePfn, NamesEachDegreeOfThePiecewisePolynomial) {
  const struct {
    int pfn_opt, count;
    PsychometricFn fn;
    const char* name;
  } cases[] = {
      {12, 16, pfn12, "linear_and_polynomial_degree_2"},
      {13, 17, pfn13, "linear_and_polynomial_degree_3"},
      {14, 18, pfn14, "linear_and_polynomial_degree_4"},
      {15, 19, pfn15, "linear_and_polynomial_degree_5"},
      {16, 20, pfn16, "linear_and_polynomial_degree_6"},
      {22, 26, pfn22, "linear_and_polynomial_degree_12"},
  };
  for (const auto& c : cases) {
    // One element more than the count, since element 0 holds the count. The value 1.0 everywhere
    // makes a loaded register easy to tell from UNSET_COEFF.
    std::vector<double> vector(c.count + 1, 1.0);
    vector[0] = c.count;
    // The registers are not reset between these cases, so keep the degrees ascending: a set of
    // degree 2 run after one of degree 6 could find c13 still at 1.0 and fail the check for an
    // unset register.
    const Selection got = select(c.pfn_opt, vector, false);
    EXPECT_EQ(c.fn, got.fn) << c.pfn_opt;
    EXPECT_EQ(c.name, got.name) << c.pfn_opt;
    // The highest coefficient loaded is c(10 + degree); the next stays unset.
    const int degree = c.count - 14;
    EXPECT_EQ(1.0, *C_REGS[10 + degree]) << c.pfn_opt;
    // Degree 12 fills c22, the last register of the family; index 11 + 12 = 23 would read past the
    // end of C_REGS.
    if (degree < 12) {
      EXPECT_EQ(UNSET_COEFF, *C_REGS[11 + degree]) << c.pfn_opt;
    }
  }
}

// A refused set must leave no trace in the registers. How far the call got shows in the output and
// in the name, and both differ between the families of functions.
TEST_F(InitializePfn, RefusesSetsItCannotEvaluate) {
  struct Case {
    const char* label;
    int pfn_opt;
    // For the piecewise-linear function 59 is not a multiple of 3, and 63 would be 21 triplets,
    // one more than MAX_PFN5_SEGMENTS.
    std::vector<double> vector;
    // One line feed means the call stopped after opening the listing; two mean that it also closed
    // it, as the piecewise-linear refusal does.
    const char* out;
    // Empty for the piecewise-linear function, which refuses silently. The implied degree in the
    // mixed messages is the count minus 14, so 17 values give 3 and an empty set gives -14. The
    // signs of -0.0 and -NAN are not printed, while that of -INFINITY is.
    const char* err;
    // The function's own name where it is written before the count is checked (1, 2, 3, 5 and 6),
    // otherwise the untouched marker from select.
    const char* name;
  };
  // clang-format off
  const Case cases[] = {
      {"linear, one value", 1, {1, 5}, "\n",
       "Error in initialize_pfn;  pfn_opt = 1 needs 2 coefficients, the set has 1.\n\n", "linear"},
      {"linear, empty set", 1, {0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 1 needs 2 coefficients, the set has 0.\n\n", "linear"},
      {"quadratic, two values", 2, {2, 1, 2}, "\n",
       "Error in initialize_pfn;  pfn_opt = 2 needs 3 coefficients, the set has 2.\n\n",
       "quadratic"},
      {"cubic, three values", 3, {3, 1, 2, 3}, "\n",
       "Error in initialize_pfn;  pfn_opt = 3 needs 4 coefficients, the set has 3.\n\n", "cubic"},
      {"Gaussian, two values", 6, {2, 36, 6}, "\n",
       "Error in initialize_pfn;  pfn_opt = 6 needs 3 coefficients, the set has 2.\n\n",
       "Gaussian_cdf"},
      {"piecewise-linear, no values", 5, {0}, "\n\n", "", "piecewise-linear"},
      {"piecewise-linear, 4 values", 5, {4, 1, 2, 3, 4}, "\n\n", "", "piecewise-linear"},
      {"piecewise-linear, 59 values", 5, {59}, "\n\n", "", "piecewise-linear"},
      {"piecewise-linear, 63 values", 5, {63}, "\n\n", "", "piecewise-linear"},
      {"degree 2 with 17 values", 12, {17}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 12 (implied degree = 2),\n"
       "  num_coeffs = 17 (implied degree = 3), \n",
       "junk"},
      {"degree 6 with 19 values", 16, {19}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 16 (implied degree = 6),\n"
       "  num_coeffs = 19 (implied degree = 5), \n",
       "junk"},
      {"degree 3 with no values", 13, {0}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 13 (implied degree = 3),\n"
       "  num_coeffs =  0 (implied degree = -14), \n",
       "junk"},
      {"degree 12 with 16 values", 22, {16}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 22 (implied degree = 12),\n"
       "  num_coeffs = 16 (implied degree = 2), \n",
       "junk"},
      {"degree 12 with 25 values", 22, {25}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 22 (implied degree = 12),\n"
       "  num_coeffs = 25 (implied degree = 11), \n",
       "junk"},
      {"logistic, two values", 31, {2, 37, -0.2}, "\n",
       "Error in initialize_pfn;  pfn_opt = 31 needs 3 coefficients (alpha beta lambda), the "
       "set has 2.\n\n",
       "junk"},
      {"Gumbel, four values", 33, {4, 37, -0.06, 0, 1}, "\n",
       "Error in initialize_pfn;  pfn_opt = 33 needs 3 coefficients (alpha beta lambda), the "
       "set has 4.\n\n",
       "junk"},
      {"logistic, beta 0", 31, {3, 37, 0, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 31 needs a beta other than 0, the set has beta = "
       "0.\n\n",
       "junk"},
      {"Gumbel, beta -0", 33, {3, 37, -0.0, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 33 needs a beta other than 0, the set has beta = "
       "0.\n\n",
       "junk"},
      {"Weibull, alpha 0", 32, {3, 0, -5, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 32 needs an alpha above 0, the set has alpha = "
       "0.\n\n",
       "junk"},
      {"Weibull, alpha below 0", 32, {3, -37, -5, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 32 needs an alpha above 0, the set has alpha = "
       "-37.\n\n",
       "junk"},
      {"logistic, lambda at its ceiling", 31, {3, 37, -0.2, 0.5}, "\n",
       "Error in initialize_pfn;  pfn_opt = 31 needs a lambda from 0 to below 0.5 "
       "(1 - chance/100), the set has lambda = 0.5.\n\n",
       "junk"},
      {"Weibull, lambda below 0", 32, {3, 37, -5, -0.01}, "\n",
       "Error in initialize_pfn;  pfn_opt = 32 needs a lambda from 0 to below 0.5 "
       "(1 - chance/100), the set has lambda = -0.01.\n\n",
       "junk"},
      {"logistic, alpha not a number", 31, {3, NAN, -0.2, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 31 needs finite alpha, beta and lambda, the set has "
       "alpha = nan, beta = -0.2, lambda = 0.\n\n",
       "junk"},
      {"Weibull, beta infinite", 32, {3, 37, -INFINITY, 0}, "\n",
       "Error in initialize_pfn;  pfn_opt = 32 needs finite alpha, beta and lambda, the set has "
       "alpha = 37, beta = -inf, lambda = 0.\n\n",
       "junk"},
      {"Gumbel, lambda not a number", 33, {3, 37, -0.06, -NAN}, "\n",
       "Error in initialize_pfn;  pfn_opt = 33 needs finite alpha, beta and lambda, the set has "
       "alpha = 37, beta = -0.06, lambda = nan.\n\n",
       "junk"},
      {"degree 12 with 27 values", 22, {27}, "\n",
       "Error in initialize_pfn for piecewise linear and polynomial mix:\n"
       "  pfn_opt    = 22 (implied degree = 12),\n"
       "  num_coeffs = 27 (implied degree = 13), \n",
       "junk"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // There is deliberately no reset in this loop: a register loaded by a refused set would show
    // up in the check below.
    const Selection got = select(c.pfn_opt, c.vector, true);
    EXPECT_EQ(nullptr, got.fn) << c.label;
    EXPECT_EQ(c.out, got.out) << c.label;
    EXPECT_EQ(c.err, got.err) << c.label;
    EXPECT_EQ(c.name, got.name) << c.label;
    EXPECT_EQ("", got.registers) << c.label;
    // pfn5 uses this number to decide how many breakpoints to compare, so a refused count must not
    // reach it; it stays at the value the fixture's reset gave it.
    EXPECT_EQ(MAX_PFN5_SEGMENTS, pfn5_num_segments) << c.label;
  }
}

TEST_F(InitializePfn, GaussianAmplitudeFollowsTheExperimentType) {
  NameBuf expt_name;
  // Has to come before the selection. pfn6 reads chance_performance at each call but takes the
  // amplitude from k1 as loaded, so changing the type afterwards would mix the two: chance 33.3
  // with k1 = 50 would level off near 83.3 inside the window and then jump to 100.
  init_expt_opt(3, perfect_performance, chance_performance, expt_name);
  const Selection got = select(6, {3, 36, 6, 1}, true);
  EXPECT_EQ(pfn6, got.fn);
  // 100 - 100/3
  EXPECT_EQ("c0=6 k0=1 k1=66.6667 m0=36", got.registers);
}

// In 3IFC the guess rate is 1/3 and the lapse may go up to 1 - 1/3.
TEST_F(InitializePfn, LapseCeilingAndGuessRateFollowTheExperimentType) {
  NameBuf expt_name;
  init_expt_opt(3, perfect_performance, chance_performance, expt_name);
  // A lambda of 0.6 is above the two-alternative ceiling of 0.5, so its acceptance shows that the
  // limit is taken from the current chance level.
  const Selection fits = select(31, {3, 37, -0.2, 0.6}, 1);
  EXPECT_EQ(pfn31, fits.fn);
  EXPECT_EQ(
      "\npfn[31] chosen: logistic:  alpha = 37.0000,  beta = -0.2000,  lambda = 0.6000,  "
      "guess = 0.3333\n\n",
      fits.out);
  EXPECT_EQ("c0=-0.2 k0=0.6 k1=6.66667 m0=37", fits.registers);  // 100 - 100/3 - 60
  // The accepted set above loaded four registers; without this reset the empty register text
  // expected below could not be attributed to the refused call.
  reset_pfn_registers();
  const Selection refused = select(31, {3, 37, -0.2, 0.67}, 1);
  EXPECT_EQ(nullptr, refused.fn);
  EXPECT_EQ(
      "Error in initialize_pfn;  pfn_opt = 31 needs a lambda from 0 to below 0.666667 "
      "(1 - chance/100), the set has lambda = 0.67.\n\n",
      refused.err);
  EXPECT_EQ("", refused.registers);
  // The largest double below the ceiling leaves 100 - chance - 100 lambda,
  // in double arithmetic, at 0: a flat curve, refused like the ceiling.
  reset_pfn_registers();
  const double ceiling = 1 - chance_performance / 100;
  // The next representable double towards 0, so it passes a plain comparison with the ceiling.
  const double just_below = std::nextafter(ceiling, 0.0);
  ASSERT_LT(just_below, ceiling);
  // Makes sure the case really is the one intended: if rounding left even a tiny amplitude here,
  // the refusal expected next would not be justified.
  ASSERT_EQ(0, 100 - 100.0 / 3 - 100 * just_below);
  // With k1 at 0 the term k1 * F vanishes and the curve is chance at each level, so the amplitude
  // has to be examined as well as lambda.
  const Selection flat = select(31, {3, 37, -0.2, just_below}, 1);
  EXPECT_EQ(nullptr, flat.fn);
  // Limit and lambda look identical in the message because they differ only far beyond the six
  // digits printed.
  EXPECT_EQ(
      "Error in initialize_pfn;  pfn_opt = 31 needs a lambda from 0 to below 0.666667 "
      "(1 - chance/100), the set has lambda = 0.666667.\n\n",
      flat.err);
}

}  // namespace
}  // namespace vantrel
