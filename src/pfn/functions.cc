#include "pfn/functions.h"

#include <cmath>

#include "pfn/registers.h"
#include "staircase/rules.h"

// Every evaluator runs once per trial: it reads registers and does
// arithmetic, nothing else. Expressions are written in the order they are
// evaluated, left to right. The polynomials form the powers of X first and
// multiply each by its coefficient: c2*(X*X) and (c2*X)*X differ in the last
// bit, and only the first gives 0*inf = NaN where X*X overflows.

namespace vantrel {

double pfn1(double X) { return c1 * X + c0; }

double pfn2(double X) {
  const double X2 = X * X;
  return c2 * X2 + c1 * X + c0;
}

double pfn3(double X) {
  const double X2 = X * X;
  const double X3 = X2 * X;
  return c3 * X3 + c2 * X2 + c1 * X + c0;
}

double cumul_Z_norm(double z) { return 0.5 * (1 + std::erf(z / 1.414213562)); }

// m0 midpoint, c0 spread, k0 direction (negative: falling), k1 amplitude.
// Inside |z| < 4 the curve; outside it saturates at chance or perfect.
double pfn6(double X) {
  const double z = (X - m0) / c0;
  const bool inside = std::fabs(z) < 4;
  if (k0 < 0) {
    if (inside) return chance_performance + k1 * (1 - cumul_Z_norm(z));
    return z < 0 ? perfect_performance : chance_performance;
  }
  if (inside) return chance_performance + k1 * cumul_Z_norm(z);
  return z < 0 ? chance_performance : perfect_performance;
}

// Guess and lapse rate: m0 threshold, c0 slope, k1 amplitude from chance up
// to 100 (1 - lambda). F is formed first, then scaled, as the formula reads.
double pfn31(double X) {
  const double F = 1 / (1 + std::exp(-c0 * (X - m0)));
  return chance_performance + k1 * F;
}

// Below the origin the Weibull's power is undefined; it keeps its limit at 0.
double pfn32(double X) {
  if (X <= 0) return c0 > 0 ? chance_performance : chance_performance + k1;
  const double F = 1 - std::exp(-std::pow(X / m0, c0));
  return chance_performance + k1 * F;
}

// 10^(beta (X - alpha)) as exp(c1 (X - alpha)), c1 = beta ln 10 loaded with
// the set: one exp in place of a pow, which costs about twice as much.
double pfn33(double X) {
  const double F = 1 - std::exp(-std::exp(c1 * (X - m0)));
  return chance_performance + k1 * F;
}

// Segment i covers the levels above k(i-1) up to and including k(i); the
// first segment whose breakpoint is not below X wins. The last loaded
// segment's breakpoint is not compared: it takes every level left over.
double pfn5(double X) {
  const int last_segment = pfn5_num_segments - 1;
  for (int segment = 0; segment < last_segment; ++segment)
    if (X <= *K_REGS[segment]) return *M_REGS[segment] * X + *C_REGS[segment];
  return *M_REGS[last_segment] * X + *C_REGS[last_segment];
}

// Piecewise polynomial of degree D: linear segments 0 and 1 up to k1, the
// polynomial c10 + c11*X + ... + c(10+D)*X^D up to k10, then linear
// segments 2 and 3 (k3 never compared). The terms are added from the
// constant up, and each power of X is the previous one times X.
template <int D>
double piecewise_polynomial(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    double sum = c10 + c11 * X;
    double power = X;
    for (int j = 2; j <= D; ++j) {
      power *= X;
      sum += *C_REGS[10 + j] * power;
    }
    return sum;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn12(double X) { return piecewise_polynomial<2>(X); }
double pfn13(double X) { return piecewise_polynomial<3>(X); }
double pfn14(double X) { return piecewise_polynomial<4>(X); }
double pfn15(double X) { return piecewise_polynomial<5>(X); }
double pfn16(double X) { return piecewise_polynomial<6>(X); }
double pfn22(double X) { return piecewise_polynomial<12>(X); }

}  // namespace vantrel
