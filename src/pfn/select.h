#pragma once
// Selection of the psychometric function by number, loading of the
// coefficient registers from the coefficient vector, and its description on
// the stream the caller gives (none: no description).

#include <cstdio>

#include "pfn/coeff_file.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// Slots of the function catalogue, indexed by pfn_opt.
inline constexpr int PFN_ARR_LEN = 40;
using PfnArr = PsychometricFn[PFN_ARR_LEN];

/// Fill pfn_arr from the catalogue (pfn/catalogue.h), check pfn_opt and the set, load the
/// registers, write the function's name into pfn_name and, when listing is not nullptr, describe it
/// between two line feeds on listing. Returns the function, or nullptr:
///  - pfn_opt outside 0..39 or an empty slot: message, nothing described;
///  - 1, 2, 3, 6 with fewer than 2, 3, 4, 3 values: name written, message,
///    no trailing line feed;
///  - 5 unless 3 to 60 values in triplets: name written, no message, both
///    line feeds;
///  - 12..16 unless pfn_opt + 4 values, 22 unless 26: three-line message,
///    no name, no trailing line feed;
///  - 31..33 (pfn/select_lapse.h) unless 3 fitting values: one-line message,
///    no name, no trailing line feed.
/// Registers the function does not use keep UNSET_COEFF.
/// REQUIRES: init_expt_opt has set chance and perfect performance.
///
/// Example: pfn_opt 1 with {2, -2.5, 165} and listing stdout returns pfn1,
/// loads c1 = -2.5 and c0 = 165 and prints "\npfn[1] chosen: linear:  slope = -2.5000,
/// intercept = 165.0000\n\n".
PsychometricFn initialize_pfn(int pfn_opt, PfnArr& pfn_arr, const PfnCoeffs& pfn_coeffs,
                              std::FILE* listing, NameBuf& pfn_name);

}  // namespace vantrel
