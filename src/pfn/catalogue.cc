#include "pfn/catalogue.h"

#include "pfn/functions.h"

namespace vantrel {
namespace {

// Rules by the correct answers they need, for branch_free_rules. Measured
// as whole invocations of 30000 runs from level 36, each function's example
// set, the two trials alternated: the trial without a branch took 0.92 to
// 0.96 of the time under rules 2 and -2 for the functions marked so, 0.99
// to 1.02 for the cubic and the degree 4 polynomial, and more for every
// function under rules 3 and 4 and for the Gaussian and degree 12 ones; 1.24
// to 1.39 under rule 2 for the functions with a lapse rate (31 to 33), whose
// exponentials take long.
constexpr unsigned RULES_2 = 1U << 2;
constexpr unsigned NO_RULES = 0;

template <PsychometricFn kPfn>
constexpr CatalogueEntry entry(int pfn_opt, const char* name, int num_coeffs,
                               unsigned branch_free_rules) {
  return {pfn_opt, kPfn, name, num_coeffs, run_block_calling<kPfn>, branch_free_rules};
}

}  // namespace

const CatalogueEntry PFN_CATALOGUE[PFN_CATALOGUE_LEN] = {
    entry<pfn1>(1, "linear", 2, RULES_2),
    entry<pfn2>(2, "quadratic", 3, RULES_2),
    entry<pfn3>(3, "cubic", 4, NO_RULES),
    entry<pfn5>(5, "piecewise-linear", 0, RULES_2),
    entry<pfn6>(6, "Gaussian_cdf", 3, NO_RULES),
    entry<pfn12>(12, "linear_and_polynomial_degree_2", 16, RULES_2),
    entry<pfn13>(13, "linear_and_polynomial_degree_3", 17, RULES_2),
    entry<pfn14>(14, "linear_and_polynomial_degree_4", 18, NO_RULES),
    entry<pfn15>(15, "linear_and_polynomial_degree_5", 19, RULES_2),
    entry<pfn16>(16, "linear_and_polynomial_degree_6", 20, RULES_2),
    entry<pfn22>(22, "linear_and_polynomial_degree_12", 26, NO_RULES),
    entry<pfn31>(31, "logistic", 3, NO_RULES),
    entry<pfn32>(32, "weibull", 3, NO_RULES),
    entry<pfn33>(33, "gumbel", 3, NO_RULES),
};

const CatalogueEntry* find_pfn(int pfn_opt) {
  for (const CatalogueEntry& candidate : PFN_CATALOGUE)
    if (candidate.pfn_opt == pfn_opt) return &candidate;
  return nullptr;
}

bool branch_free_pays(PsychometricFn pfn, int num_correct_needed) {
  if (num_correct_needed < 0 || num_correct_needed > 31) return false;
  for (const CatalogueEntry& candidate : PFN_CATALOGUE)
    if (candidate.pfn == pfn) return (candidate.branch_free_rules >> num_correct_needed) & 1U;
  return false;
}

RunBlockFn run_block_for(PsychometricFn pfn) {
  for (const CatalogueEntry& candidate : PFN_CATALOGUE)
    if (candidate.pfn == pfn) return candidate.run;
  return run_block;
}

}  // namespace vantrel
