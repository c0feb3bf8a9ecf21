/*
 * Checks the StairHandler text against literal expected strings, and the differences by searching
 * them for phrases. The first test derives variants of one procedure and compares the whole call
 * and estimate of each; the second gives one procedure several features without a counterpart and
 * looks for each explanation. Both lean on the defaults of Procedure for fields they leave unset,
 * such as the start of 36.
 */
#include "search/stair_handler.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Looks for words inside a sentence, so a test pins the telling phrase and not the full wording.
bool says(const StairHandlerCall& handler, const std::string& words) {
  for (const std::string& difference : handler.differences)
    if (difference.find(words) != std::string::npos) return true;
  return false;
}

TEST(StairHandler, TheCallAndTheEstimateOfEachProcedure) {
  Procedure winner;  // the robust example's winner, higher levels harder
  winner.n_down = 3;
  // Two equal entries form one run, so the call shows stepSizes=4 and not a list.
  winner.harder_steps = {4, 4};
  winner.stop = Stop{StopKind::changepoints, 13, 0};
  winner.estimator = Estimator{EstimateKind::skip_changepoints, 1};
  Procedure rising = winner;  // lower levels harder, a schedule, bounds, a fast start
  // Without negation the start stays 36, the bounds keep their order and the estimate has no minus
  // sign.
  rising.harder_direction = -1;
  rising.harder_steps = {8, 8, 4, 2};
  rising.fast_start = true;
  rising.bounded = true;
  rising.lower_bound = 0;
  rising.upper_bound = 60;
  rising.stop = Stop{StopKind::both, 12, 80};
  rising.estimator = Estimator{EstimateKind::last_trials, 40};
  Procedure bounded = winner;
  bounded.bounded = true;
  bounded.lower_bound = 10;
  bounded.upper_bound = 50;
  bounded.estimator = Estimator{EstimateKind::last_changepoints, 8};
  const struct {
    const char* what;
    Procedure procedure;
    const char* call;
    const char* estimate;
  } cases[] = {
      {"winner", winner,
       "data.StairHandler(startVal=-36, nReversals=13, stepSizes=4, nTrials=0, nUp=1, nDown=3, "
       "applyInitialRule=False, stepType='lin')",
       "-numpy.mean(stairs.reversalIntensities[1:])"},
      {"rising", rising,
       "data.StairHandler(startVal=36, nReversals=12, stepSizes=[8] * 2 + [4] + [2], "
       "nTrials=80, nUp=1, nDown=3, applyInitialRule=True, stepType='lin', minVal=0, "
       "maxVal=60)",
       "numpy.mean(stairs.intensities[-40:])"},
      // Negated levels swap and negate the bounds.
      {"bounded", bounded,
       "data.StairHandler(startVal=-36, nReversals=13, stepSizes=4, nTrials=0, nUp=1, nDown=3, "
       "applyInitialRule=False, stepType='lin', minVal=-50, maxVal=-10)",
       "-numpy.mean(stairs.reversalIntensities[-8:])"},
  };
  for (const auto& c : cases) {
    StairHandlerCall handler;
    stair_handler_call(c.procedure, handler);
    EXPECT_EQ(handler.call, c.call) << c.what;
    EXPECT_EQ(handler.estimate, c.estimate) << c.what;
    // The first-move sentence is added for every procedure; the ratio sentence must stay out, as
    // these cases keep the default ratio.
    EXPECT_TRUE(says(handler, "the first move")) << c.what;
    EXPECT_FALSE(says(handler, "up-down ratio")) << c.what;
  }
}

TEST(StairHandler, SaysWhereTheProceduresDiffer) {
  Procedure p;
  p.n_down = 2;
  p.m_up = 2;
  p.up_down_ratio = 3;
  p.bounded = true;
  p.upper_bound = 100;
  p.bounds_mode = BoundsRule::track;
  p.stop = Stop{StopKind::either, 12, 60};
  p.estimator = Estimator{EstimateKind::peaks_valleys, 2};
  StairHandlerCall handler;
  stair_handler_call(p, handler);
  for (const char* words :
       {"the up-down ratio 3 has no counterpart", "StairHandler counts consecutive equal answers",
        "--bounds-mode track has no counterpart", "'changepoints=12|trials=60' has no counterpart",
        "the estimate has no one-line counterpart", "no trial limit: the runs that reach 384"})
    EXPECT_TRUE(says(handler, words)) << words;
  // peaks_valleys sets no estimate, so the string stays as the reset left it.
  EXPECT_EQ(handler.estimate, "");
  p.counting = Counting::consecutive;
  // Reusing handler also shows that old differences are dropped: otherwise the sentence from the
  // first call would still be found.
  stair_handler_call(p, handler);
  EXPECT_FALSE(says(handler, "counts consecutive equal answers"));
}

}  // namespace
}  // namespace vantrel
