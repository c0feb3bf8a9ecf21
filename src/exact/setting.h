#pragma once
// From vantrel's parameter set to the setting of the chain: the experiment
// type, the coefficient set and the function, loaded and selected as the
// simulator does it, and the adaptive rule's numbers.

#include <string>

#include "cli/params.h"
#include "exact/chain.h"

namespace vantrel {

/// Load set coeff_set_idx (from 1) of file for catalogue function pfn_opt
/// into the process-wide coefficient registers, with the chance of an
/// expt_opt-alternative experiment, and set pfn to the selected function.
/// The loader's listing and the function's description are kept off
/// standard output. Returns 0, or -1 after its messages on standard error
/// (the loader's or the selection's own, then the simulator's early-exit
/// line).
[[nodiscard]] int load_observer_function(int expt_opt, int pfn_opt, const std::string& file,
                                         int coeff_set_idx, PsychometricFn& pfn);

/// Fill setting from params, loading the function into the coefficient
/// registers (load_observer_function). Returns 0, or -1 after its messages
/// on standard error.
/// REQUIRES: check_params(params) found no problem.
[[nodiscard]] int load_exact_setting(const Params& params, ExactSetting& setting);

}  // namespace vantrel
