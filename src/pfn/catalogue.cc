#include "pfn/catalogue.h"

#include "pfn/functions.h"

namespace vantrel {
namespace {

template <PsychometricFn kPfn>
constexpr CatalogueEntry entry(int pfn_opt, const char* name, int num_coeffs) {
  return {pfn_opt, kPfn, name, num_coeffs, run_block_calling<kPfn>};
}

}  // namespace

const CatalogueEntry PFN_CATALOGUE[PFN_CATALOGUE_LEN] = {
    entry<pfn1>(1, "linear", 2),
    entry<pfn2>(2, "quadratic", 3),
    entry<pfn3>(3, "cubic", 4),
    entry<pfn5>(5, "piecewise-linear", 0),
    entry<pfn6>(6, "Gaussian_cdf", 3),
    entry<pfn12>(12, "linear_and_polynomial_degree_2", 16),
    entry<pfn13>(13, "linear_and_polynomial_degree_3", 17),
    entry<pfn14>(14, "linear_and_polynomial_degree_4", 18),
    entry<pfn15>(15, "linear_and_polynomial_degree_5", 19),
    entry<pfn16>(16, "linear_and_polynomial_degree_6", 20),
    entry<pfn22>(22, "linear_and_polynomial_degree_12", 26),
    entry<pfn31>(31, "logistic", 3),
    entry<pfn32>(32, "weibull", 3),
    entry<pfn33>(33, "gumbel", 3),
};

const CatalogueEntry* find_pfn(int pfn_opt) {
  for (const CatalogueEntry& candidate : PFN_CATALOGUE)
    if (candidate.pfn_opt == pfn_opt) return &candidate;
  return nullptr;
}

RunBlockFn run_block_for(PsychometricFn pfn) {
  for (const CatalogueEntry& candidate : PFN_CATALOGUE)
    if (candidate.pfn == pfn) return candidate.run;
  return run_block;
}

}  // namespace vantrel
