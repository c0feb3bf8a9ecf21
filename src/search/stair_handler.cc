/*
 * Turns a staircase procedure into text: the Python call that builds a StairHandler, the
 * expression that computes the estimate from it, and sentences on what does not carry over.
 * stair_handler_call resets the result, settles the sign of the intensity, then writes the
 * arguments, bounds and estimate in turn, with number and step_sizes rendering the values. That
 * one sign decision governs the start, the bounds and the estimate, so all three must keep using
 * it.
 */
#include "search/stair_handler.h"

#include "exact/report.h"

namespace vantrel {
namespace {

// The zero test keeps a level of 0 from becoming negative zero when negated: 36 turns into -36,
// but 0 stays 0.
std::string number(double value, bool negated) {
  if (negated && value != 0) value = -value;
  return shortest_text(value);
}

// The schedule as a Python list expression: runs of one size as [S] * N.
std::string step_sizes(const std::vector<double>& steps) {
  // REQUIRES: steps has at least one entry, since steps.front() is read below. {8, 8, 4, 2} gives
  // [8] * 2 + [4] + [2]; Python's * binds tighter than +, so no parentheses are needed.
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t end = i;
    while (end < steps.size() && steps[end] == steps[i]) ++end;
    if (!text.empty()) text += " + ";
    text += "[" + shortest_text(steps[i]) + "]";
    if (end - i > 1) text += " * " + std::to_string(end - i);
    i = end;
  }
  // One size kept throughout (the last entry is kept): a plain number.
  if (text.find(" + ") == std::string::npos) text = shortest_text(steps.front());
  return text;
}

}  // namespace

void stair_handler_call(const Procedure& p, StairHandlerCall& handler) {
  // Clears a reused handler: the differences below are appended, and cases without an estimate
  // rely on the empty string left here.
  handler = StairHandlerCall{};
  std::vector<std::string>& differ = handler.differences;
  // StairHandler lowers its intensity after nDown correct answers: where
  // higher levels are harder, the intensity is the level negated.
  const bool negated = p.harder_direction > 0;
  handler.negated = negated;
  // A count left at 0 is met from the outset, so with a handler that waits for both counts the
  // other one alone decides the halt.
  int reversals = 0, trials = 0;
  switch (p.stop.kind) {
    case StopKind::changepoints:
      reversals = p.stop.changepoints;
      break;
    case StopKind::trials:
      trials = p.stop.trials;
      break;
    case StopKind::both:
      reversals = p.stop.changepoints;
      trials = p.stop.trials;
      break;
    case StopKind::either:
      reversals = p.stop.changepoints;
      differ.push_back(
          "the stop 'changepoints=" + std::to_string(p.stop.changepoints) +
          "|trials=" + std::to_string(p.stop.trials) +
          "' has no counterpart: StairHandler halts once both counts are reached; the call "
          "gives the changepoint stop alone");
      break;
  }
  handler.call = "data.StairHandler(startVal=" + number(p.start, negated) +
                 ", nReversals=" + std::to_string(reversals) +
                 ", stepSizes=" + step_sizes(p.harder_steps) +
                 ", nTrials=" + std::to_string(trials) + ", nUp=" + std::to_string(p.m_up) +
                 ", nDown=" + std::to_string(p.n_down) +
                 ", applyInitialRule=" + (p.fast_start ? "True" : "False") + ", stepType='lin'";
  // Negation reverses the order, so the bounds trade places: levels 10 to 50 become minVal=-50 and
  // maxVal=-10.
  if (p.bounded)
    handler.call += ", minVal=" + number(negated ? p.upper_bound : p.lower_bound, negated) +
                    ", maxVal=" + number(negated ? p.lower_bound : p.upper_bound, negated);
  handler.call += ")";

  // The handler's lists hold intensities; a leading minus turns their mean or median back into a
  // level.
  const std::string sign = negated ? "-" : "";
  const int k = p.estimator.k;
  switch (p.estimator.kind) {
    case EstimateKind::skip_changepoints:
      handler.estimate = sign + "numpy.mean(stairs.reversalIntensities[" +
                         (k > 0 ? std::to_string(k) : "") + ":])";
      break;
    case EstimateKind::last_changepoints:
      handler.estimate =
          sign + "numpy.mean(stairs.reversalIntensities[-" + std::to_string(k) + ":])";
      break;
    case EstimateKind::last_trials:
      handler.estimate = sign + "numpy.mean(stairs.intensities[-" + std::to_string(k) + ":])";
      break;
    case EstimateKind::trials_after_changepoint:
      // Only k = 0, the mean over the whole run, fits one expression; a larger k leaves the
      // estimate empty and is explained in words.
      handler.estimate = k == 0 ? sign + "numpy.mean(stairs.intensities)" : "";
      if (k > 0)
        differ.push_back("the mean of the trials after changepoint " + std::to_string(k) +
                         " has no one-line counterpart: average stairs.intensities after the "
                         "trial of reversal " +
                         std::to_string(k));
      break;
    case EstimateKind::median:
      handler.estimate = sign + "numpy.median(stairs.reversalIntensities)";
      break;
    case EstimateKind::peaks_valleys:
    case EstimateKind::ml_fit:
      differ.push_back("the estimate has no one-line counterpart in the handler's lists");
      break;
  }

  if (p.up_down_ratio != 1)
    differ.push_back("the up-down ratio " + shortest_text(p.up_down_ratio) +
                     " has no counterpart: StairHandler moves one step size both ways");
  // With one of the counts at 1, a single answer of that kind changes the level, so the answers
  // since the latest change are all of the other kind and both ways of counting agree.
  if (p.n_down > 1 && p.m_up > 1 && p.counting == Counting::since)
    differ.push_back(
        "StairHandler counts consecutive equal answers (--count consecutive); with both counts "
        "above 1 this rule counts the answers since the latest change of level");
  if (p.bounded && p.bounds_mode == BoundsRule::track)
    differ.push_back(
        "--bounds-mode track has no counterpart: minVal and maxVal clamp the "
        "intensity, and the next move starts there (--bounds-mode clamp)");
  // From here on the differences are added for every procedure, so the list is never empty.
  differ.push_back(
      "the first move: here the initial direction is drawn at random and a first move against "
      "it records a changepoint; StairHandler's documentation counts a reversal only at a change "
      "of its own direction, so its first reversal may come one move later (not checked against "
      "its code)");
  differ.push_back(
      "which step size the move made at a reversal takes (here the new one, entry c for the "
      "c-th changepoint) and whether nTrials counts the halting trial are not checked against "
      "its code");
  differ.push_back("StairHandler has no trial limit: the runs that reach " +
                   std::to_string(p.trial_limit) + " trials here go on there");
}

}  // namespace vantrel
