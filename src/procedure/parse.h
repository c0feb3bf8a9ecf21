#pragma once
// From words to a procedure and an observer: vantrel's positional
// parameter set mapped onto the one description, and (in parse.cc) the
// named options and their checks.

#include "cli/params.h"
#include "procedure/procedure.h"

namespace vantrel {

/// The procedure vantrel's parameter set describes: the rule of
/// adaptive_opt, starting_step_size for the first n_initial_changepoints
/// changepoints then final_step_size, the halt at n_initial + n_final
/// changepoints, the mean of the main ones, the trial limit of 384.
/// Returns 0, or -1 when adaptive_opt is not a rule the run can follow.
/// REQUIRES: check_params(params) found no problem.
[[nodiscard]] int procedure_from_params(const Params& params, Procedure& procedure);

}  // namespace vantrel
