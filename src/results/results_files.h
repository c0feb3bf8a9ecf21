#pragma once
// The destinations of an invocation's results: standard output, and the
// results file or the split pair of files that the output plan names,
// opened with their header line where one is due.
//
// Invocations may run side by side on one results file: the files are
// results tables (results/results_table.h), created with their header line
// already in them and appended to one whole row at a time.
//
// Example: with plan_outputs(4, true, false, 0), open_results_streams(plan,
// "r.txt", streams) creates r.txt holding RESULTS_HEADER and a line feed
// (unless it exists) and opens it as streams.first.

#include <cstdio>
#include <string>

#include "results/output_plan.h"
#include "results/results_table.h"

namespace vantrel {

/// The header line of a new results file (without its line feed).
extern const char* const RESULTS_HEADER;

/// Suffixes of the two split files (save_separately_flag 1).
inline constexpr const char* UNLIMITED_SUFFIX = ".stdev_unlimited.txt";
inline constexpr const char* CUTOFF_SUFFIX = ".stdev_is_finite.txt";

/// Every destination an output plan may name.
struct ResultsStreams {
  ResultsStream standard_output = ResultsStream::standard_output();
  ResultsStream first;   ///< the results file, or the unlimited file of a pair
  ResultsStream second;  ///< the cutoff file of a pair

  /// The stream of destination; nullptr for none.
  ResultsStream* at(Destination destination);
  /// Its FILE*; nullptr for none.
  std::FILE* file(Destination destination);
};

/// Open the files the plan uses, results_filename (plus the suffixes when
/// split), writing the header line where the plan puts one: into new files
/// (and in front of the first row into a file that is empty by then), or
/// at once on standard output. Returns 0, or -1 for a results-file error
/// after the message "Error: cannot open results file NAME: REASON" (a name
/// whose status cannot be read, for a reason other than its absence, or that
/// cannot be opened); on -1 no file is left open.
[[nodiscard]] int open_results_streams(const OutputPlan& plan, const std::string& results_filename,
                                       ResultsStreams& streams);

/// Finish the results files that are open, with report_failed_writes for
/// each that lost some of its writes. Returns whether all went out.
bool close_results_files(ResultsStreams& streams);

}  // namespace vantrel
