#pragma once
// The chance of a correct answer at a level, as the staircase run decides
// it: the answer is correct when the function's percent correct (the
// cutpoint) is at least the trial's uniform draw in percent, and the draw
// is one of the generator's 2^31 values 0 .. 2147483647, each turned into
// percent by percent_of_draw. The chance is the share of those values whose
// percent is at most the cutpoint.
//
// Example: a cutpoint of 50 is reached by the draws 0 .. 1073741823, so
// chance_correct(50) is 0.5; chance_correct(-1) and chance_correct(NaN)
// are 0, chance_correct(100) is 1.

#include <cstdint>

namespace vantrel {

/// Number of values the generator draws from: 0 to RANDOM_MAX.
inline constexpr std::int64_t NUM_DRAW_VALUES = std::int64_t{1} << 31;

/// How many of the 2^31 draws have percent_of_draw(draw) <= cutpoint:
/// 0 for a cutpoint below 0 or not a number, 2^31 from 100 on. The percent
/// never falls as the draw rises, so the draws that count are 0 .. count-1.
std::int64_t draws_at_or_below(double cutpoint);

/// draws_at_or_below(cutpoint) / 2^31, exact as a double.
double chance_correct(double cutpoint);

}  // namespace vantrel
