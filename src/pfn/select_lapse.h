#pragma once
// Selection of the observers with a guess and a lapse rate: the logistic
// (pfn_opt 31), Weibull (32) and Gumbel (33), each from a set of three values
// alpha beta lambda. Percent correct is chance + (perfect - chance -
// 100 lambda) F(X): the guess rate is chance / 100, from the experiment type.

#include <cstdio>

#include "pfn/catalogue.h"
#include "pfn/coeff_file.h"

namespace vantrel {

/// Check the set of entry's function and load it: m0 = alpha, c0 = beta,
/// k0 = lambda, k1 = perfect - chance - 100 lambda, and for the Gumbel
/// c1 = beta ln 10; when listing is not nullptr the one-line description
/// goes there. Returns false after a one-line message
/// on standard error, registers untouched, when the count is not 3, a value
/// is not finite, beta is 0, alpha is not above 0 (Weibull), or lambda lies
/// outside [0, 1 - chance / 100).
/// REQUIRES: init_expt_opt has set chance and perfect performance.
///
/// Example: logistic {3, 37, -0.2, 0.02} in 2IFC loads k1 = 48 and describes
/// "pfn[31] chosen: logistic:  alpha = 37.0000,  beta = -0.2000,  lambda =
/// 0.0200,  guess = 0.5000\n".
bool select_lapse_function(const CatalogueEntry& entry, const PfnCoeffs& pfn_coeffs, int count,
                           std::FILE* listing);

}  // namespace vantrel
