#pragma once
// The small types every subsystem passes around: name buffers and the
// psychometric function. Kept apart from the run storage so that the
// function catalogue and the rules can name them without it.
//
// Example: NameBuf expt_name = ""; init_expt_opt(2, ..., expt_name) fills
// it with "2IFC"; PsychometricFn pfn = pfn1; pfn(36.0) is percent correct.

#include "staircase/limits.h"

namespace vantrel {

/// A name buffer: experiment, rule or function name, NAME_BUF_LEN bytes
/// with the terminator.
using NameBuf = char[NAME_BUF_LEN];

/// A psychometric function: percent correct at a level, without state
/// (its coefficients live in the coefficient registers).
using PsychometricFn = double (*)(double X);

}  // namespace vantrel
