#pragma once
// The function catalogue: every psychometric function the program offers,
// by pfn_opt, with its name, the coefficient count its set must have and
// the staircase run that calls it by name. Adding a function is one entry
// of PFN_CATALOGUE, plus its case in initialize_pfn, which loads its
// registers and describes it.
//
// Example: find_pfn(1) is {1, pfn1, "linear", 2, run_block_calling<pfn1>,
// rules needing two correct answers branch-free}; find_pfn(4) is nullptr.

#include "staircase/run_block.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// One function of the catalogue.
struct CatalogueEntry {
  int pfn_opt;         ///< its number on the command line, 0 to 39
  PsychometricFn pfn;  ///< the function
  const char* name;    ///< what initialize_pfn writes into pfn_name
  /// Coefficients its set needs: at least this many for 1, 2, 3 and 6,
  /// exactly this many for the piecewise polynomials 12 to 16 and 22 and
  /// for the functions with a lapse rate, 31 to 33; 0 for
  /// the piecewise-linear 5, whose sets hold 3 to 60 values in triplets.
  int num_coeffs;
  RunBlockFn run;  ///< run_block_calling<pfn>
  /// Rules, by the correct answers they need to move the level (bit n for
  /// n), under which the trial without a branch on its answer is the faster
  /// (RunSettings::branch_free), as make bench measures them
  /// (BM_RunBlockTrial): with a function that takes long the branch lets
  /// the processor go on without waiting for its value, and under a rule
  /// whose answers are nearly all correct it is seldom mispredicted.
  unsigned branch_free_rules;
};

inline constexpr int PFN_CATALOGUE_LEN = 14;

/// The catalogue, in order of pfn_opt.
extern const CatalogueEntry PFN_CATALOGUE[PFN_CATALOGUE_LEN];

/// The entry of pfn_opt, or nullptr when the catalogue has none.
const CatalogueEntry* find_pfn(int pfn_opt);

/// Whether runs of pfn under a rule needing num_correct_needed correct
/// answers take the trial without a branch: as its entry says, and never
/// for a function outside the catalogue.
bool branch_free_pays(PsychometricFn pfn, int num_correct_needed);

/// The run_block to call for pfn: the catalogue's run, with pfn called by
/// name, when pfn is one of its functions; run_block itself for any other.
/// Either gives the same run.
RunBlockFn run_block_for(PsychometricFn pfn);

}  // namespace vantrel
