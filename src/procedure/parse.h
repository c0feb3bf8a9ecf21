#pragma once
// From words to a procedure and an observer: the named options with their
// checks, and vantrel's positional parameter set mapped onto the same
// description.
//
// Example: the options {"--rule", "3down1up", "--steps", "4*6,2", "--stop",
// "trials=80"} give n_down 3, m_up 1, six steps of 4 then 2, a halt after 80
// trials; {"--rule", "2dwn1up"} gives -1 and the message
// "vantrel-exact: --rule 2dwn1up: allowed: NdownMup, N and M whole numbers
// from 1 to 16 (1down1up, 2down1up, 3down2up, ...)".

#include <string>
#include <vector>

#include "cli/params.h"
#include "procedure/procedure.h"

namespace vantrel {

/// Where a loaded observer comes from: a catalogue function and one
/// coefficient set of a file, as vantrel loads them.
struct ObserverSource {
  std::string file;
  int function = 1;
  int set = 1;
};

/// One named option and whether it takes a value.
struct ProcedureOption {
  const char* name;
  bool takes_value;
};

/// Is name one of the procedure's named options? Sets takes_value.
bool is_procedure_option(const std::string& name, bool& takes_value);

/// Read the named options (name, value) pairs into procedure, observer and
/// source, starting from the defaults of vantrel's short form (observer
/// linear:intercept=165,slope=-2.5, 2 alternatives). The harder direction
/// is taken from the observer unless --harder gives it; for a loaded
/// observer it stays 0, to be found once the function is loaded
/// (harder_from_percent). Returns 0, or -1 with error the one line naming
/// the option, its value and what is allowed. A value "" stands for a flag.
[[nodiscard]] int parse_procedure_options(
    const std::vector<std::pair<std::string, std::string>>& options, Procedure& procedure,
    Observer& observer, ObserverSource& source, std::string& error);

/// The harder direction of a loaded observer: the direction from start in
/// which its percent correct falls over one step. Returns +1 or -1, or 0
/// when it is the same on both sides.
int harder_from_percent(const Observer& observer, double start, double step);

/// The procedure vantrel's parameter set describes: the rule of
/// adaptive_opt, starting_step_size for the first n_initial_changepoints
/// changepoints then final_step_size, the halt at n_initial + n_final
/// changepoints, the mean of the main ones, the trial limit of 384.
/// Returns 0, or -1 when adaptive_opt is not a rule the run can follow.
/// REQUIRES: check_params(params) found no problem.
[[nodiscard]] int procedure_from_params(const Params& params, Procedure& procedure);

/// The option list --help prints: every named option with its default.
extern const char* const PROCEDURE_OPTIONS_HELP;

}  // namespace vantrel
