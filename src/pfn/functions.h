#pragma once
// The psychometric functions of the catalogue: percent correct at level X,
// read from the coefficient registers. None clamps its value except pfn6.

namespace vantrel {

double pfn1(double X);   ///< linear: c1*X + c0
double pfn2(double X);   ///< quadratic: c2*X^2 + c1*X + c0
double pfn3(double X);   ///< cubic: c3*X^3 + c2*X^2 + c1*X + c0
double pfn5(double X);   ///< piecewise-linear, up to 20 segments
double pfn6(double X);   ///< cumulative Gaussian from chance to perfect
double pfn12(double X);  ///< linear segments around a degree-2 polynomial
double pfn13(double X);  ///< ... degree 3
double pfn14(double X);  ///< ... degree 4
double pfn15(double X);  ///< ... degree 5
double pfn16(double X);  ///< ... degree 6
double pfn22(double X);  ///< ... degree 12

/// Standard normal CDF: 0.5 * (1 + erf(z / 1.414213562)).
double cumul_Z_norm(double z);

}  // namespace vantrel
