#pragma once
// vantrel-search's command line, run: every design of the space file for
// every observer, ranked and written. The program and the Python module
// both run it, so that one parser and one set of checks serve both.
//
// Example: search_command({"--tsv", "space.txt", "--observer",
// "linear:intercept=165,slope=-2.5"}, stdout, stderr, false, nullptr)
// writes the ranked table of space.txt's designs for that observer.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel {

/// Run vantrel-search's arguments (without the program name; --help and
/// --version are the program's own): the ranked table or the report on out,
/// messages on err, a progress bar on err when progress_bar (err a
/// terminal) and --no-bar is not given. Returns the program's exit status:
/// 0 when the ranking is written; 1 when no design meets the search, the
/// engine could not answer a design or writing out failed; 2 for bad
/// arguments or a bad space (nothing runs); 130 when *cancel became true
/// (nothing written).
[[nodiscard]] int search_command(const std::vector<std::string>& args, std::FILE* out,
                                 std::FILE* err, bool progress_bar,
                                 const std::atomic<bool>* cancel);

}  // namespace vantrel
