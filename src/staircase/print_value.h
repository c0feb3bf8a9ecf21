#pragma once
// Numbers printed alike on every platform. The same seed must print the same
// bytes on x86-64, aarch64 and 32-bit x86, so arithmetic rounds every double
// operation to double (no wider intermediates, as the x87 unit keeps), and a
// NaN prints without the sign the hardware happened to give it: x86 makes
// 0/0 a NaN with the sign bit set, which the C library prints as "-nan",
// aarch64 a positive one, "nan".

#include <cfloat>
#include <cmath>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
// On 32-bit x86 compile with -msse2 -mfpmath=sse (CMakeLists.txt does).
#error "vantrel needs double arithmetic without wider intermediates (FLT_EVAL_METHOD 0)"
#endif

namespace vantrel {

/// The value to hand to a printf conversion: a NaN of either sign becomes
/// the positive NaN, which prints "nan"; every other value, infinities
/// included, is unchanged.
///
/// Example: "%5.2f" prints 0.0/0.0 as "  nan" (not " -nan"), -1/0.0 as " -inf".
inline double print_value(double value) { return std::isnan(value) ? std::fabs(value) : value; }

}  // namespace vantrel
