#include "pfn/functions.h"

#include <cmath>

#include "pfn/registers.h"
#include "staircase/rules.h"

// Every evaluator runs once per trial: it reads registers and does
// arithmetic, nothing else. Expressions are written in the order they are
// evaluated, left to right, so c2*X*X is (c2*X)*X.

namespace vantrel {

double pfn1(double X) { return c1 * X + c0; }

double pfn2(double X) { return c2 * X * X + c1 * X + c0; }

double pfn3(double X) { return c3 * X * X * X + c2 * X * X + c1 * X + c0; }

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

// Segment i covers the levels above k(i-1) up to and including k(i); the
// first segment whose breakpoint is not below X wins. The last loaded
// segment's breakpoint is not compared: it takes every level left over.
double pfn5(double X) {
  const int last_segment = pfn5_num_segments - 1;
  for (int segment = 0; segment < last_segment; ++segment)
    if (X <= *K_REGS[segment]) return *M_REGS[segment] * X + *C_REGS[segment];
  return *M_REGS[last_segment] * X + *C_REGS[last_segment];
}

// Piecewise polynomial: linear segments 0 and 1 up to k1, the polynomial
// c10 + c11*X + ... up to k10, then linear segments 2 and 3 (k3 never
// compared). Each power of X is the previous one times X.

double pfn12(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    return c10 + c11 * X + c12 * X2;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn13(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    const double X3 = X2 * X;
    return c10 + c11 * X + c12 * X2 + c13 * X3;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn14(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    const double X3 = X2 * X;
    const double X4 = X3 * X;
    return c10 + c11 * X + c12 * X2 + c13 * X3 + c14 * X4;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn15(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    const double X3 = X2 * X;
    const double X4 = X3 * X;
    const double X5 = X4 * X;
    return c10 + c11 * X + c12 * X2 + c13 * X3 + c14 * X4 + c15 * X5;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn16(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    const double X3 = X2 * X;
    const double X4 = X3 * X;
    const double X5 = X4 * X;
    const double X6 = X5 * X;
    return c10 + c11 * X + c12 * X2 + c13 * X3 + c14 * X4 + c15 * X5 + c16 * X6;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

double pfn22(double X) {
  if (X <= k0) return m0 * X + c0;
  if (X <= k1) return m1 * X + c1;
  if (X <= k10) {
    const double X2 = X * X;
    const double X3 = X2 * X;
    const double X4 = X3 * X;
    const double X5 = X4 * X;
    const double X6 = X5 * X;
    const double X7 = X6 * X;
    const double X8 = X7 * X;
    const double X9 = X8 * X;
    const double X10 = X9 * X;
    const double X11 = X10 * X;
    const double X12 = X11 * X;
    return c10 + c11 * X + c12 * X2 + c13 * X3 + c14 * X4 + c15 * X5 + c16 * X6 + c17 * X7 +
           c18 * X8 + c19 * X9 + c20 * X10 + c21 * X11 + c22 * X12;
  }
  if (X <= k2) return m2 * X + c2;
  return m3 * X + c3;
}

}  // namespace vantrel
