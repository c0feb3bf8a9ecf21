/*
 * Loads an observer's function and turns a parameter set into the chain's setting.
 * load_exact_setting calls load_observer_function first, then looks up the adaptive rule, and
 * writes the setting last. The loaded function reads process-wide registers, so a later load may
 * change what an earlier pointer computes.
 */
#include "exact/setting.h"

#include <cstdio>

#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "staircase/rules.h"
#include "staircase/run_block.h"

namespace vantrel {

int load_observer_function(int expt_opt, int pfn_opt, const std::string& file, int coeff_set_idx,
                           PsychometricFn& pfn) {
  NameBuf expt_name = "";
  init_expt_opt(expt_opt, perfect_performance, chance_performance, expt_name);
  // The set is read into these and selected into the process-wide
  // registers, which the function reads; neither outlives the call.
  PfnCoeffs pfn_coeffs = {};
  PfnArr pfn_arr = {};
  NameBuf pfn_name = "";
  // Cleared first, so after a failed load the caller holds a null pointer and not a stale
  // function.
  pfn = nullptr;
  const int loaded = load_pfn_coeffs(pfn_opt, pfn_coeffs, file.c_str(), coeff_set_idx, nullptr);
  if (loaded == 0) pfn = initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name);
  if (loaded != 0) {
    std::fprintf(stderr, "\n\nProblems loading pfn coefficient file. Early exit\n");
    return -1;
  }
  if (!pfn) {
    std::fprintf(stderr, "Problems in initialize_pfn().  Early exit.\n\n");
    return -1;
  }
  return 0;
}

int load_exact_setting(const Params& p, ExactSetting& s) {
  PsychometricFn pfn = nullptr;
  if (load_observer_function(p.expt_opt, p.pfn_opt, p.pfn_coefficient_filename, p.coeff_set_idx,
                             pfn) != 0)
    return -1;
  // The rule's numbers as the simulator's run takes them.
  RunSettings rule;
  NameBuf rule_long_name = "", adaptive_name = "";
  if (!set_run_rule(rule, p.adaptive_opt, rule_long_name, adaptive_name)) {
    std::fprintf(stderr, "vantrel-exact: adaptive_opt %d is not a rule of the table\n",
                 p.adaptive_opt);
    return -1;
  }
  // Reached after both lookups have succeeded, so a failure leaves the caller's setting untouched.
  // The reset puts the fields not assigned below at their defaults.
  s = ExactSetting{};
  s.pfn = pfn;
  s.starting_level = p.starting_level;
  s.starting_step_size = p.starting_step_size;
  s.final_step_size = p.final_step_size;
  s.n_initial_changepoints = p.n_initial_changepoints;
  s.n_final_changepoints = p.n_final_changepoints;
  s.num_correct_needed = rule.num_correct_needed;
  s.rule_sign = rule.rule_sign;
  s.n_repeats = p.n_repeats;
  return 0;
}

}  // namespace vantrel
