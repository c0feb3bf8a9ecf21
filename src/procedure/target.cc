#include "procedure/target.h"

#include <cmath>
#include <limits>

namespace vantrel {

double harder_change_chance(int n, int m, Counting counting, double p) {
  const double q = 1 - p;
  if (counting == Counting::consecutive) {
    const double a = std::pow(p, n - 1);
    const double b = std::pow(q, m - 1);
    return a * (1 - std::pow(q, m)) / (a + b - a * b);
  }
  // C(n-1+j, j) built up term by term.
  double sum = 0, binomial = 1;
  const double pn = std::pow(p, n);
  for (int j = 0; j < m; ++j) {
    if (j > 0) binomial = binomial * (n - 1 + j) / j;
    sum += binomial * pn * std::pow(q, j);
  }
  return sum;
}

double nominal_target(const Procedure& procedure) {
  const double R = procedure.up_down_ratio;
  const double goal = R / (1 + R);
  // h rises with p from 0 to 1: halve the interval to the last bit.
  double lo = 0, hi = 1;
  for (int i = 0; i < 200 && hi - lo > 0; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    if (harder_change_chance(procedure.n_down, procedure.m_up, procedure.counting, mid) < goal)
      lo = mid;
    else
      hi = mid;
  }
  return lo + (hi - lo) / 2;
}

double level_at_percent(const Observer& observer, double percent, double start, double step) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto gap = [&](double X) { return observer_percent(observer, X) - percent; };
  const double at_start = gap(start);
  if (at_start == 0) return start;
  if (std::isnan(at_start)) return nan;
  // Widen on both sides until the sign changes; the nearer side wins.
  double lo = start, hi = start;
  bool found = false;
  for (double width = step; width < step * 1099511627776.0 && !found; width *= 2) {
    for (const double X : {start + width, start - width}) {
      const double g = gap(X);
      if (!std::isnan(g) && (g == 0 || (g < 0) != (at_start < 0))) {
        // Reached, not crossed, where the function levels off there: the
        // percent is an asymptote (the guess rate, say), at no one level.
        if (g == 0) return gap(start + 2 * (X - start)) == 0 ? nan : X;
        lo = start;
        hi = X;
        found = true;
        break;
      }
    }
  }
  if (!found) return nan;
  // gap(lo) has the sign of at_start, gap(hi) the other one.
  for (int i = 0; i < 2000; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    const double g = gap(mid);
    if (g == 0) return mid;
    if ((g < 0) == (at_start < 0))
      lo = mid;
    else
      hi = mid;
  }
  return lo + (hi - lo) / 2;
}

}  // namespace vantrel
