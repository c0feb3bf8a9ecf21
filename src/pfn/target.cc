/*
 * Turns an adaptive rule into the percentage it tracks, then finds the level where a psychometric
 * function gives that percentage. The two public functions share no state: the caller hands the
 * percentage from the first to the second. The search walks outward on both sides of the starting
 * level at once, and the first step that shows a crossing goes to a bisection for the final level.
 */
#include "pfn/target.h"

#include <cmath>

#include "staircase/rules.h"

namespace vantrel {
namespace {

// Whether the sign of f changes from before to after, or after is a hit.
// A value that is not a number crosses nothing.
bool crosses(double before, double after) {
  return after == 0 || (before < 0 && after > 0) || (before > 0 && after < 0);
}

// Halve [lo, hi], which brackets a sign change of pfn - percent, until lo
// and hi are neighbouring doubles; then the nearer of the two.
double bisect(PsychometricFn pfn, double percent, double lo, double hi) {
  double f_lo = pfn(lo) - percent;
  double f_hi = pfn(hi) - percent;
  if (f_lo == 0) return lo;
  if (f_hi == 0) return hi;
  for (;;) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi)) break;
    const double f_mid = pfn(mid) - percent;
    if (f_mid == 0) return mid;
    if ((f_mid < 0) == (f_lo < 0)) {
      lo = mid;
      f_lo = f_mid;
    } else {
      hi = mid;
      f_hi = f_mid;
    }
  }
  return std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
}

}  // namespace

int tracked_percent(int adaptive_opt, double& percent) {
  if (!is_known_adaptive_opt(adaptive_opt)) return -1;
  int num_correct_needed = 0;
  int num_incorrect_needed = 0;
  int rule_sign = 0;
  NameBuf rule_long_name = "";
  NameBuf adaptive_name = "";
  init_adaptive_params(adaptive_opt, num_correct_needed, num_incorrect_needed, rule_sign,
                       rule_long_name, adaptive_name);
  // Keeps the division below defined. Rule 3 then gives 0.5^(1/3) = 0.7937, that is 79.37 percent.
  if (num_correct_needed < 1) return -1;
  percent = 100.0 * std::pow(0.5, 1.0 / num_correct_needed);
  return 0;
}

int find_target_level(PsychometricFn pfn, double percent, double starting_level, double& level) {
  const double f_start = pfn(starting_level) - percent;
  if (f_start == 0) {
    level = starting_level;
    return 0;
  }
  // 1000 / (1/256) = 256000 steps on each side, so a search that fails calls pfn 512001 times.
  const long steps = std::lround(TARGET_SEARCH_HALF_WIDTH / TARGET_SCAN_STEP);
  double above_prev = starting_level, f_above_prev = f_start;
  double below_prev = starting_level, f_below_prev = f_start;
  for (long k = 1; k <= steps; ++k) {
    const double offset = static_cast<double>(k) * TARGET_SCAN_STEP;
    const double above = starting_level + offset;
    const double below = starting_level - offset;
    const double f_above = pfn(above) - percent;
    const double f_below = pfn(below) - percent;
    // The previous values are never 0 here, as a hit would already have returned.
    const bool found_above = crosses(f_above_prev, f_above);
    const bool found_below = crosses(f_below_prev, f_below);
    if (found_above || found_below) {
      const double up = found_above ? bisect(pfn, percent, above_prev, above) : 0;
      // On this side the newer point is the smaller one, so the order is swapped to keep lo below
      // hi.
      const double down = found_below ? bisect(pfn, percent, below, below_prev) : 0;
      if (found_above && found_below)
        level = up - starting_level < starting_level - down ? up : down;
      else
        level = found_above ? up : down;
      return 0;
    }
    above_prev = above;
    f_above_prev = f_above;
    below_prev = below;
    f_below_prev = f_below;
  }
  return -1;
}

}  // namespace vantrel
