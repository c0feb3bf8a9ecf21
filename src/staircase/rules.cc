/*
 * Turns the numeric experiment and rule options into the values and names a run uses: the
 * experiment's are computed, the rule's are copied from a constant table, and the same table
 * lookup tells whether a rule is known.
 */
#include "staircase/rules.h"

#include <cstdio>

namespace vantrel {

// init_expt_opt does not name these two: it writes them only when a caller passes them as its
// output arguments.
double chance_performance = 0;
double perfect_performance = 0;

namespace {

struct AdaptiveRule {
  int adaptive_opt;
  int num_correct_needed;
  int num_incorrect_needed;
  int rule_sign;
  const char* long_name;
  const char* short_name;
};

const AdaptiveRule ADAPTIVE_RULES[] = {
    {2, 2, 1, +1, "Adaptive two up one down", "2U1D"},
    {-2, 2, 1, -1, "Adaptive two down one up", "2D1U"},
    {3, 3, 1, +1, "Adaptive three up one down", "3U1D"},
    {-3, 3, 1, -1, "Adaptive three down one up", "3D1U"},
    {4, 4, 1, +1, "Adaptive four up one down", "4U1D"},
    {-4, 4, 1, -1, "Adaptive four down one up", "4D1U"},
    {999, 2, 1, +1, "", ""},
};

const AdaptiveRule* find_rule(int adaptive_opt) {
  for (const AdaptiveRule& rule : ADAPTIVE_RULES)
    if (rule.adaptive_opt == adaptive_opt) return &rule;
  return nullptr;
}

}  // namespace

void init_expt_opt(int expt_opt, double& perfect, double& chance, NameBuf& expt_name) {
  std::snprintf(expt_name, sizeof expt_name, "%dIFC", expt_opt);
  perfect = 100.0;
  // The 100.0 keeps the division in floating point: option 3 gives 33.33..., not 33.
  chance = 100.0 / expt_opt;
}

void init_adaptive_params(int adaptive_opt, int& num_correct_needed, int& num_incorrect_needed,
                          int& rule_sign, NameBuf& rule_long_name, NameBuf& adaptive_name) {
  // Emptied before the lookup, so that the early return for an unknown option such as 5 leaves no
  // name from an earlier rule.
  adaptive_name[0] = '\0';
  rule_long_name[0] = '\0';
  const AdaptiveRule* rule = find_rule(adaptive_opt);
  if (!rule) return;
  num_correct_needed = rule->num_correct_needed;
  num_incorrect_needed = rule->num_incorrect_needed;
  rule_sign = rule->rule_sign;
  std::snprintf(rule_long_name, sizeof rule_long_name, "%s", rule->long_name);
  std::snprintf(adaptive_name, sizeof adaptive_name, "%s", rule->short_name);
}

bool is_known_adaptive_opt(int adaptive_opt) { return find_rule(adaptive_opt) != nullptr; }

}  // namespace vantrel
