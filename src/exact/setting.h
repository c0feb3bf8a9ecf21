#pragma once
// From vantrel's parameter set to the setting of the chain: the experiment
// type, the coefficient set and the function, loaded and selected as the
// simulator does it, and the adaptive rule's numbers.

#include "cli/params.h"
#include "exact/chain.h"

namespace vantrel {

/// Fill setting from params, loading the function into the coefficient
/// registers. The loader's listing and the function's description are kept
/// off standard output. Returns 0, or -1 after its messages on standard
/// error (the loader's or the selection's own, then the simulator's
/// early-exit line).
/// REQUIRES: check_params(params) found no problem.
[[nodiscard]] int load_exact_setting(const Params& params, ExactSetting& setting);

}  // namespace vantrel
