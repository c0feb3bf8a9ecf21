#pragma once
// The procedure's nominal target: the percent correct at which its changes
// of level balance. The changes of level form a renewal sequence; at a
// chance p of a correct answer a change is a harder one with chance h(p),
// and the track is steady where h(p) = R / (1 + R), R the up-down ratio
// (easier step / harder step). Counting since the latest change,
// h(p) = sum over j < m of C(n-1+j, j) p^n q^j (q = 1 - p): the n-th
// correct answer comes before the m-th incorrect one. Counting consecutive
// equal answers, h(p) = p^(n-1) (1 - q^m) / (p^(n-1) + q^(m-1) -
// p^(n-1) q^(m-1)). With m = 1 both are p^n.
//
// Example: 1down1up with ratio 3 tracks 75 %; 2down1up with ratio 1 tracks
// 70.71 % (p^2 = 1/2); 1down1up with ratio 1/0.2845 tracks 77.85 %.

#include "procedure/procedure.h"

namespace vantrel {

/// h(p): the chance that a change of level is a harder one.
double harder_change_chance(int n_down, int m_up, Counting counting, double p);

/// The chance of a correct answer p* in (0, 1) where
/// harder_change_chance(p*) = R / (1 + R).
double nominal_target(const Procedure& procedure);

/// The level at which observer's percent correct is 100 * p, the crossing
/// nearest start found by widening a bracket around start in steps of step,
/// then halving it to the last bit; NaN when the function does not cross
/// 100 * p within 2^40 steps of start.
double level_at_percent(const Observer& observer, double percent, double start, double step);

}  // namespace vantrel
