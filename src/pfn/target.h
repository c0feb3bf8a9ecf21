#pragma once
// The threshold an adaptive rule tracks, and the level where the simulated
// observer's psychometric function reaches it.
//
// A rule that moves the level one step after n correct answers in a row and
// back after one incorrect answer settles where a step either way is equally
// likely: p^n = 1 - p^n, so p = 0.5^(1/n). Rules 2, 3, 4 (and -2, -3, -4,
// the same with the directions swapped, and 999, which counts as 2) track
// 70.71, 79.37 and 84.09 percent correct.
//
// Example: the default linear function 165 - 2.5 X and rule 2 give 70.7107
// percent at level (165 - 70.7107) / 2.5 = 37.7157.

#include "staircase/shared_types.h"

namespace vantrel {

/// The crossing is searched for within this distance of the starting level,
/// in level units, on either side.
inline constexpr double TARGET_SEARCH_HALF_WIDTH = 1000.0;

/// Spacing of the scan that brackets a crossing before it is bisected. Scan
/// point k is starting_level + k * TARGET_SCAN_STEP, computed afresh (k times
/// an exact binary fraction), so no error accumulates along the scan. Two
/// crossings closer together than this (a bump narrower than 1/256 level)
/// can go unseen.
inline constexpr double TARGET_SCAN_STEP = 1.0 / 256.0;

/// The percent correct that rule adaptive_opt tracks, 100 * 0.5^(1/n) with n
/// the rule's num_correct_needed, into percent. Returns 0, or -1 (percent
/// untouched) for a number that is not a rule.
/// Example: 3 and -3 give 79.370052598409973.
[[nodiscard]] int tracked_percent(int adaptive_opt, double& percent);

/// The level nearest starting_level, within TARGET_SEARCH_HALF_WIDTH of it,
/// where pfn(X) - percent changes sign (or is exactly 0). The sign change is
/// bracketed on a scan outward from starting_level in steps of
/// TARGET_SCAN_STEP, then bisected down to two neighbouring doubles, of
/// which the one whose value lies nearer to percent is stored in level (the
/// lower one when both are as near). A jump of the function across percent
/// counts as a crossing, at the jump. When crossings on both sides are
/// bracketed at the same distance of the scan, the nearer one after
/// bisection wins (the lower one on a tie).
/// Returns 0, or -1 (level untouched) when pfn never reaches percent in
/// the range.
/// Example: pfn1 with c1 = -2.5, c0 = 165, percent 70.710678118654755 and
/// starting level 36 give 37.715728752538098.
[[nodiscard]] int find_target_level(PsychometricFn pfn, double percent, double starting_level,
                                    double& level);

}  // namespace vantrel
