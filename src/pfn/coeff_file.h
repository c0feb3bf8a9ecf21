#pragma once
// The coefficient file: optional "#" comment lines at the very start, a
// header "n_rows n_cols", then n_rows sets of n_cols numbers each, spread over
// lines in any way. One set is loaded into the coefficient vector.
//
// Example: "# c\n2 2\n0.5 30\n0.8 20\n" with coeff_set_idx 2 loads
// pfn_coeffs = {2, 0.8, 20}.

#include <cstdio>

namespace vantrel {

/// Widest coefficient set: 20 piecewise-linear segments of three values.
inline constexpr int MAX_PFN_COEFFS = 60;

/// Element 0 the count (a whole-valued double), then the values.
using PfnCoeffs = double[MAX_PFN_COEFFS + 1];

/// Whether a " %lf" read consumes ch when ch is the first character after
/// the white space it skips: a sign, a digit, the decimal point, or the
/// first letter of "inf", "infinity" or "nan" (the C locale, in which the
/// program runs). A read that meets any other character stops there.
bool can_begin_number(int ch);

/// The count held in element 0: trunc(pfn_coeffs[0] + 1e-9).
int pfn_coeff_count(const double* pfn_coeffs);

/// Load set coeff_set_idx (from 1) of the file into pfn_coeffs and list it
/// on listing (nullptr: not listed). Returns 0, or -1 after its message on
/// standard error (none when the file's status cannot be read for a reason
/// other than its absence). A missing file's message is followed by a line
/// naming it and the folder it was looked for in: "Error: no coefficient
/// file NAME in the folder FOLDER", FOLDER absolute where the working
/// folder's path can be had. Sets wider than MAX_PFN_COEFFS are refused
/// before any is read. Once the file is open, element 0 is 0 until the load
/// succeeds; elements beyond the count are never written. pfn_opt is not
/// used.
[[nodiscard]] int load_pfn_coeffs(int pfn_opt, PfnCoeffs& pfn_coeffs,
                                  const char* pfn_coefficient_filename, int coeff_set_idx,
                                  std::FILE* listing);

}  // namespace vantrel
