/*
 * Decides where each kind of output goes from the display option and the results-file arguments.
 * plan_outputs first settles the two streams, then assigns only the outputs that the option
 * produces; the others keep the defaults of OutputPlan. No state is kept, so equal arguments give
 * equal plans.
 */
#include "results/output_plan.h"

#include <initializer_list>

namespace vantrel {

bool is_display_opt(int display_opt) { return display_opt >= 0 && display_opt <= 5; }

bool display_needs_results_file(int display_opt) { return display_opt == 5; }

OutputPlan plan_outputs(int display_opt, bool has_results_filename, bool results_filename_empty,
                        int save_separately_flag) {
  OutputPlan plan;
  plan.uses_files = has_results_filename && (!results_filename_empty || save_separately_flag == 1);
  plan.split = plan.uses_files && save_separately_flag == 1;
  const Destination first =
      plan.uses_files ? Destination::first_file : Destination::standard_output;
  // Without a split both passes share one stream, so the code below needs no separate case for it.
  const Destination second = plan.split ? Destination::second_file : first;
  const bool writes_rows = display_opt == 4 || display_opt == 5;

  if (display_opt == 1) plan.trace = plan.changepoints = first;
  if (display_opt == 1 || display_opt == 2) plan.run_line = first;
  if (display_opt >= 1 && display_opt <= 3) {
    plan.report[UNLIMITED_PASS] = first;
    plan.report[CUTOFF_PASS] = second;
  }
  if (display_opt == 5)
    plan.report[UNLIMITED_PASS] = plan.report[CUTOFF_PASS] = Destination::standard_output;
  if (writes_rows) {
    plan.rows[UNLIMITED_PASS] = first;
    plan.rows[CUTOFF_PASS] = second;
    plan.header = first;
  }
  plan.early_exit = writes_rows && plan.uses_files ? Destination::standard_output : first;
  return plan;
}

bool carries_results(const OutputPlan& plan, Destination destination) {
  // early_exit and messages are left out: option 0 without a file sends both to standard output,
  // yet carries no results.
  for (Destination each : {plan.trace, plan.changepoints, plan.run_line, plan.report[0],
                           plan.report[1], plan.rows[0], plan.rows[1], plan.header})
    if (each == destination) return true;
  return false;
}

}  // namespace vantrel
