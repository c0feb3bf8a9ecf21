#include "exact/chance.h"

#include <cmath>

#include "staircase/generator.h"

namespace vantrel {

std::int64_t draws_at_or_below(double cutpoint) {
  // A draw counts when the run's own comparison cutpoint >= temp holds.
  auto counts = [cutpoint](std::int64_t draw) {
    return cutpoint >= percent_of_draw(static_cast<std::int32_t>(draw));
  };
  if (!counts(0)) return 0;
  if (counts(RANDOM_MAX)) return NUM_DRAW_VALUES;
  // counts(lo) holds and counts(hi) does not. Start them beside the draw
  // the inverse of percent_of_draw points at, then halve until neighbours:
  // a few steps where a search from the ends takes 31.
  std::int64_t lo = 0;
  std::int64_t hi = RANDOM_MAX;
  const double guess = std::floor(cutpoint * (2147483647.0 / 100.0));
  if (guess >= 2 && guess < RANDOM_MAX - 2) {
    const std::int64_t g = static_cast<std::int64_t>(guess);
    if (counts(g - 2)) lo = g - 2;
    if (!counts(g + 2)) hi = g + 2;
  }
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (counts(mid))
      lo = mid;
    else
      hi = mid;
  }
  return lo + 1;
}

double chance_correct(double cutpoint) {
  return static_cast<double>(draws_at_or_below(cutpoint)) / static_cast<double>(NUM_DRAW_VALUES);
}

}  // namespace vantrel
