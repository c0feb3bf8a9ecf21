#pragma once
// Numbers printed alike on every platform. The same seed must print the same
// bytes on x86-64, aarch64 and 32-bit x86, so arithmetic rounds every double
// operation to double (no wider intermediates, as the x87 unit keeps), and a
// NaN prints without the sign the hardware happened to give it: x86 makes
// 0/0 a NaN with the sign bit set, which the C library prints as "-nan",
// aarch64 a positive one, "nan".

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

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

/// Write value to out in the shortest decimal form that reads back as the
/// same double ("nan" for a NaN of either sign, "inf", "-inf"), for the
/// companion programs' machine-read figures. Returns fputs's result.
///
/// Example: 0.1 prints "0.1", 1e21 "1e+21", 37.5 "37.5".
inline int print_shortest(std::FILE* out, double value) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, print_value(value));
  *end.ptr = '\0';
  return std::fputs(text, out);
}

}  // namespace vantrel
