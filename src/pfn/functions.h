#pragma once
// The psychometric functions of the catalogue: percent correct at level X,
// read from the coefficient registers. None clamps its value except pfn6;
// pfn31 to pfn33 stay between chance and 100 (1 - lambda) by their form.
// Each is called once per trial and only reads registers and does
// arithmetic.
//
// Example: with c1 = -2.5 and c0 = 165, pfn1(36) is 75 and pfn1(80) is -35.

namespace vantrel {

double pfn1(double X);  ///< linear: c1*X + c0
/// Quadratic and cubic: the powers X2 = X*X and X3 = X2*X are formed first,
/// then c2*X2 + c1*X + c0 and c3*X3 + c2*X2 + c1*X + c0, summed left to
/// right. Example: c3 = 0, c0 = 70: pfn3(1e103) is NaN, as X3 is infinite.
double pfn2(double X);
double pfn3(double X);

/// Piecewise-linear, 1 to 20 segments: segment i is m(i)*X + c(i) for
/// levels above k(i-1) up to and including k(i). The breakpoints k0 to
/// k(pfn5_num_segments - 2) are compared in order; the first not below X
/// wins, and every level left over (above the last loaded breakpoint too)
/// takes the last loaded segment. Example: segments (30, 0, 80) and
/// (90, -1, 110): 30 -> 80, 30.5 -> 79.5, 95 -> 15.
double pfn5(double X);

/// Cumulative Gaussian from chance to perfect performance: z = (X - m0)/c0;
/// for |z| < 4, chance + k1*Phi(z) (k0 >= 0, rising) or chance +
/// k1*(1 - Phi(z)) (k0 < 0, falling); outside, chance or perfect as the
/// side and direction say. Example, m0 30, c0 2, rising, 2IFC: 22 -> 50,
/// 30 -> 75, 32 -> 92.0672, 38 -> 100.
double pfn6(double X);

/// Piecewise polynomial of degree d: m0*X + c0 up to k0, m1*X + c1 up to k1,
/// c10 + c11*X + ... + c(10+d)*X^d up to k10, m2*X + c2 up to k2, then
/// m3*X + c3 (k3 never compared). Powers of X are formed once per call,
/// each as the previous one times X; the sum runs from the constant term up.
double pfn12(double X);  ///< d = 2
double pfn13(double X);  ///< d = 3
double pfn14(double X);  ///< d = 4
double pfn15(double X);  ///< d = 5
double pfn16(double X);  ///< d = 6
double pfn22(double X);  ///< d = 12

/// Observers with a guess and a lapse rate: chance + k1 * F(X), with m0 the
/// threshold alpha, c0 the slope beta and k1 the amplitude perfect - chance
/// - 100 lambda (k0 holds lambda itself). With beta < 0 each falls with the
/// level from 100 (1 - lambda) toward chance, with beta > 0 it rises.
/// Example, alpha 37, beta -0.2, lambda 0.02, 2IFC (k1 48): pfn31(37) is 74.
double pfn31(double X);  ///< logistic: F = 1 / (1 + exp(-beta (X - alpha)))
/// Weibull: F = 1 - exp(-(X / alpha)^beta) for X > 0; at X <= 0 its limit
/// at 0, F = 0 for beta > 0 and 1 for beta < 0.
double pfn32(double X);
/// Gumbel, the Weibull on a log axis: F = 1 - exp(-10^(beta (X - alpha))),
/// with 10^(beta (X - alpha)) formed as exp(c1 (X - alpha)), c1 = beta ln 10.
double pfn33(double X);

/// Standard normal CDF: 0.5 * (1 + erf(z / 1.414213562)).
double cumul_Z_norm(double z);

}  // namespace vantrel
