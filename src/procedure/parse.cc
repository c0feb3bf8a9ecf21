#include "procedure/parse.h"

#include "staircase/run_block.h"

namespace vantrel {

int procedure_from_params(const Params& p, Procedure& procedure) {
  RunSettings rule;
  NameBuf rule_long_name = "", adaptive_name = "";
  if (!set_run_rule(rule, p.adaptive_opt, rule_long_name, adaptive_name)) return -1;
  procedure = Procedure{};
  procedure.n_down = rule.num_correct_needed;
  procedure.m_up = 1;
  procedure.harder_direction = rule.rule_sign;
  procedure.start = p.starting_level;
  procedure.harder_steps.assign(static_cast<std::size_t>(p.n_initial_changepoints),
                                p.starting_step_size);
  procedure.harder_steps.push_back(p.final_step_size);
  procedure.stop =
      Stop{StopKind::changepoints, p.n_initial_changepoints + p.n_final_changepoints, 0};
  procedure.estimator = Estimator{EstimatorKind::skip_changepoints, p.n_initial_changepoints};
  procedure.trial_limit = DEFAULT_TRIAL_LIMIT;
  procedure.n_repeats = p.n_repeats;
  return 0;
}

}  // namespace vantrel
