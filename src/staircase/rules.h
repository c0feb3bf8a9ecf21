#pragma once
// Experiment types and adaptive rules.
//
// An experiment type is the number n of an n-interval forced-choice
// experiment: chance is 100/n percent, perfect performance 100 percent, and
// its name is n followed by "IFC". An adaptive rule says how many correct
// and incorrect answers change the level and in which direction.
//
// Example: init_expt_opt(3, ...) gives "3IFC" and chance 33.333333333333336;
// init_adaptive_params(-3, ...) gives 3, 1, -1, "Adaptive three down one up",
// "3D1U".

#include "staircase/shared_types.h"

namespace vantrel {

/// Percent correct at chance, 100 / expt_opt; set by init_expt_opt.
extern double chance_performance;
/// Percent correct at perfect performance, always 100; set by init_expt_opt.
extern double perfect_performance;

/// Set expt_name to "<expt_opt>IFC", perfect to 100, chance to 100/expt_opt.
/// REQUIRES: expt_opt >= 2 (validated with the command line).
void init_expt_opt(int expt_opt, double& perfect, double& chance, NameBuf& expt_name);

/// Look up rule adaptive_opt: 2, -2, 3, -3, 4, -4 or 999. Both names are
/// emptied first; a known rule stores its three numbers and names (999 the
/// numbers of rule 2 and no names); an unknown one leaves the numbers as
/// they were.
void init_adaptive_params(int adaptive_opt, int& num_correct_needed, int& num_incorrect_needed,
                          int& rule_sign, NameBuf& rule_long_name, NameBuf& adaptive_name);

/// True when adaptive_opt is one of the rules above.
bool is_known_adaptive_opt(int adaptive_opt);

}  // namespace vantrel
