#pragma once
// A procedure as the arguments of PsychoPy's StairHandler, for a researcher
// who runs the chosen design in that toolbox, with every way the two
// procedures differ said in words. Written from the toolbox's public
// documentation: StairHandler(startVal, nReversals, stepSizes, nTrials,
// nUp, nDown, applyInitialRule, stepType, minVal, maxVal), nDown correct
// answers moving the intensity down, stepSizes[k] used after k reversals,
// and a halt once both nReversals reversals and nTrials trials are reached.
//
// Example: 3down1up with steps 4*1,4, stop changepoints=13, estimate
// skip-changepoints=1, start 36, higher levels harder gives
//   data.StairHandler(startVal=-36, nReversals=13, stepSizes=4, nTrials=0,
//                     nUp=1, nDown=3, applyInitialRule=False, stepType='lin')
// with the estimate -numpy.mean(stairs.reversalIntensities[1:]): the
// intensity is the level negated, since StairHandler makes a correct answer
// lower its intensity.

#include <string>
#include <vector>

#include "procedure/procedure.h"

namespace vantrel {

struct StairHandlerCall {
  std::string call;      ///< the constructor call, in Python
  std::string estimate;  ///< the run's estimate from the finished handler, in Python
  bool negated = false;  ///< the intensity is the level negated
  std::vector<std::string> differences;  ///< where the two procedures differ, one sentence each
};

/// The StairHandler call of procedure, its estimate and the differences.
void stair_handler_call(const Procedure& procedure, StairHandlerCall& handler);

}  // namespace vantrel
