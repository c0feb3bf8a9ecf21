/*
 * Checks a set of alpha, beta and lambda for the logistic, Weibull and Gumbel functions and loads
 * it. Every check comes before the first register is written, so a refusal leaves them all as they
 * were. The limits and the amplitude come from the global chance and perfect performance, which
 * must be set beforehand.
 */
#include "pfn/select_lapse.h"

#include <cmath>

#include "pfn/functions.h"
#include "pfn/registers.h"
#include "staircase/print_value.h"
#include "staircase/rules.h"

namespace vantrel {

namespace {

/// ln 10, to double precision: 10^u = exp(u ln 10).
inline constexpr double LN_10 = 2.302585092994045684;

}  // namespace

bool select_lapse_function(const CatalogueEntry& entry, const PfnCoeffs& pfn_coeffs, int count,
                           std::FILE* listing) {
  const int pfn_opt = entry.pfn_opt;
  if (count != entry.num_coeffs) {
    std::fprintf(stderr,
                 "Error in initialize_pfn;  pfn_opt = %d needs %d coefficients (alpha beta "
                 "lambda), the set has %d.\n\n",
                 pfn_opt, entry.num_coeffs, count);
    return false;
  }
  const double alpha = pfn_coeffs[1];
  const double beta = pfn_coeffs[2];
  const double lambda = pfn_coeffs[3];
  // The lapse ceiling keeps the top of the curve, 100 (1 - lambda), above
  // chance, so that the function moves with the level at all.
  const double lambda_limit = 1 - chance_performance / 100;
  // With perfect 100, chance 50 and lambda 0.49 this is 100 - 50 - 49 = 1.
  const double amplitude = perfect_performance - chance_performance - 100 * lambda;
  // Must come first: a NaN compares false, so it would pass the beta and alpha tests below.
  if (!std::isfinite(alpha) || !std::isfinite(beta) || !std::isfinite(lambda)) {
    std::fprintf(stderr,
                 "Error in initialize_pfn;  pfn_opt = %d needs finite alpha, beta and lambda, "
                 "the set has alpha = %g, beta = %g, lambda = %g.\n\n",
                 pfn_opt, print_value(alpha), print_value(beta), print_value(lambda));
    return false;
  }
  // Negative zero compares equal to 0 and is refused as well.
  if (beta == 0) {
    std::fprintf(stderr,
                 "Error in initialize_pfn;  pfn_opt = %d needs a beta other than 0, the set has "
                 "beta = 0.\n\n",
                 pfn_opt);
    return false;
  }
  if (entry.pfn == pfn32 && alpha <= 0) {
    std::fprintf(stderr,
                 "Error in initialize_pfn;  pfn_opt = %d needs an alpha above 0, the set has "
                 "alpha = %g.\n\n",
                 pfn_opt, alpha);
    return false;
  }
  // lambda_limit takes 100 as the top of the scale while amplitude uses perfect_performance, so
  // neither test stands in for the other.
  if (!(lambda >= 0 && lambda < lambda_limit && amplitude > 0)) {
    std::fprintf(stderr,
                 "Error in initialize_pfn;  pfn_opt = %d needs a lambda from 0 to below %g "
                 "(1 - chance/100), the set has lambda = %g.\n\n",
                 pfn_opt, lambda_limit, lambda);
    return false;
  }
  m0 = alpha;
  c0 = beta;
  k0 = lambda;
  k1 = amplitude;
  // Since 10^(beta x) = exp(beta ln 10 x), this is the factor for a natural exponential: beta
  // -0.06 gives about -0.138155.
  if (entry.pfn == pfn33) c1 = beta * LN_10;
  if (listing)
    std::fprintf(listing,
                 "pfn[%d] chosen: %s:  alpha = %.4f,  beta = %.4f,  lambda = %.4f,  guess = "
                 "%.4f\n",
                 pfn_opt, entry.name, alpha, beta, lambda, chance_performance / 100);
  return true;
}

}  // namespace vantrel
