#pragma once
// The simulation driver: one invocation from the command line to its
// reports, the seed file and the exit status.

namespace vantrel {

/// Run one invocation; returns the process's exit status (0 only for a
/// complete simulation).
int run_vantrel(int argc, const char* const* argv);

}  // namespace vantrel
