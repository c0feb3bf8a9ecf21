#include "exact/chance.h"

#include "staircase/generator.h"

namespace vantrel {

std::int64_t draws_at_or_below(double cutpoint) {
  // A draw counts when the run's own comparison cutpoint >= temp holds.
  auto counts = [cutpoint](std::int64_t draw) {
    return cutpoint >= percent_of_draw(static_cast<std::int32_t>(draw));
  };
  if (!counts(0)) return 0;
  if (counts(RANDOM_MAX)) return NUM_DRAW_VALUES;
  // counts(lo) holds and counts(hi) does not; halve until they are neighbours.
  std::int64_t lo = 0;
  std::int64_t hi = RANDOM_MAX;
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
