#pragma once
// Selection of the psychometric function by number, loading of the
// coefficient registers from the coefficient vector, and its description on
// standard output.

#include "pfn/coeff_file.h"
#include "staircase/records.h"

namespace vantrel {

/// Slots of the function catalogue, indexed by pfn_opt.
inline constexpr int PFN_ARR_LEN = 40;
using PfnArr = PsychometricFn[PFN_ARR_LEN];

/// Fill pfn_arr, check pfn_opt and the set, load the registers, write the
/// function's name into pfn_name and (verbose != 0) describe it. Returns the
/// function, or nullptr after its message on standard error.
/// REQUIRES: init_expt_opt has set chance and perfect performance.
PsychometricFn initialize_pfn(int pfn_opt, PfnArr& pfn_arr, const PfnCoeffs& pfn_coeffs,
                              int verbose, NameBuf& pfn_name);

}  // namespace vantrel
