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
#include <cstdlib>
#include <cstring>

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

/// The shortest decimal text that reads back as value, as std::to_chars
/// writes it with no format given, built from printf and strtod alone for
/// C++ libraries whose to_chars takes no double (the WebAssembly build's):
/// the fewest significant digits that read back, the nearest such digits to
/// value, then fixed or scientific notation, whichever is shorter (fixed on
/// a tie; a whole number in fixed notation with all its exact digits);
/// "nan", "inf", "-inf", "-0" as to_chars writes them. Writes at most 32
/// characters, and may write a terminator after them; returns the end.
///
/// Example: 0.1 gives "0.1", 1e21 "1e+21", 100000 "1e+05", 1e-7 "1e-07",
/// 2^70 "1180591620717411303424".
inline char* write_shortest_portable(char* text, double value) {
  char* out = text;
  if (std::signbit(value) && !std::isnan(value)) *out++ = '-';
  const double magnitude = std::fabs(value);
  const char* word = std::isnan(value)   ? "nan"
                     : std::isinf(value) ? "inf"
                     : magnitude == 0    ? "0"
                                         : "";
  if (*word) {
    while (*word) *out++ = *word++;
    return out;
  }
  // The digits: printf's correctly rounded P digits for the smallest P that
  // reads back, or else one unit either side of them in the last digit (at
  // a power of two the interval that reads back is lopsided). Whether some
  // P digits read back only grows with P (17 always do), so P is found by
  // halving the range.
  char digits[24] = "";
  int exponent = 0;
  const auto digits_at = [&](int precision) {
    char scientific[40];
    std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, magnitude);
    unsigned long long mantissa = 0;
    for (const char* c = scientific; *c != 'e'; ++c)
      if (*c != '.') mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
    const int printed_exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    const unsigned long long candidates[3] = {mantissa, mantissa + 1, mantissa - 1};
    for (const unsigned long long candidate : candidates) {
      char trial[48];
      std::snprintf(trial, sizeof trial, "%llue%d", candidate, printed_exponent - (precision - 1));
      if (candidate == 0 || std::strtod(trial, nullptr) != magnitude) continue;
      const int length = std::snprintf(digits, sizeof digits, "%llu", candidate);
      exponent = printed_exponent + (length - precision);  // 9.99 + 1 in the last digit is 10.0
      return true;
    }
    return false;
  };
  int fewest = 1, most = 17;
  while (fewest < most) {
    const int middle = (fewest + most) / 2;
    if (digits_at(middle))
      most = middle;
    else
      fewest = middle + 1;
  }
  digits_at(fewest);
  int length = static_cast<int>(std::strlen(digits));
  while (length > 1 && digits[length - 1] == '0') --length;
  // digits[0].digits[1..] x 10^exponent: the two notations' lengths, then
  // the shorter written out.
  const int whole = exponent + 1;
  const int fixed_length =
      exponent < 0 ? 1 - exponent + length : (length > whole ? length + 1 : whole);
  char exponent_text[8];
  const int exponent_length =
      std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                    exponent < 0 ? -exponent : exponent);
  const int scientific_length = length + (length > 1 ? 1 : 0) + exponent_length;
  if (fixed_length <= scientific_length) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int zero = 1; zero < -exponent; ++zero) *out++ = '0';
      for (int i = 0; i < length; ++i) *out++ = digits[i];
    } else if (length <= whole) {
      // A whole number: its exact digits, as to_chars writes them.
      out += std::snprintf(out, 33, "%.0f", magnitude);
    } else {
      for (int i = 0; i < length; ++i) {
        if (i == whole) *out++ = '.';
        *out++ = digits[i];
      }
    }
  } else {
    *out++ = digits[0];
    if (length > 1) *out++ = '.';
    for (int i = 1; i < length; ++i) *out++ = digits[i];
    for (int i = 0; i < exponent_length; ++i) *out++ = exponent_text[i];
  }
  return out;
}

/// The shortest decimal text that reads back as value ("nan" for a NaN of
/// either sign, "inf", "-inf"): std::to_chars where the library has it for
/// doubles, else write_shortest_portable. Writes at most 32 characters and
/// no terminator; returns the end.
inline char* write_shortest(char* text, double value) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(text, text + 32, print_value(value)).ptr;
#else
  return write_shortest_portable(text, print_value(value));
#endif
}

/// Write value to out in the shortest decimal form that reads back as the
/// same double ("nan" for a NaN of either sign, "inf", "-inf"), for the
/// companion programs' machine-read figures. Returns fputs's result.
///
/// Example: 0.1 prints "0.1", 1e21 "1e+21", 37.5 "37.5".
inline int print_shortest(std::FILE* out, double value) {
  char text[64];
  *write_shortest(text, value) = '\0';
  return std::fputs(text, out);
}

}  // namespace vantrel
