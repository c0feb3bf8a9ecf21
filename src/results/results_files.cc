/*
 * Turns an output plan into open streams and later closes them. When the plan uses files, their
 * names are derived and checked with stat first, then each file is created with its header if it
 * is new and due one, and opened for appending in the caller's ResultsStreams. Rows and reports
 * then go through the streams looked up by destination, and closing reports any write that was
 * lost.
 */
#include "results/results_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vantrel {

const char* const RESULTS_HEADER =
    "#stdev_cutoff\tN_runs\tout_of_possible_N_runs\tpercentage_of_runs\tstarting_level\t"
    "starting_step_size\tfinal_step_size\tmean\tstderr\tstdev\tglobal_min\tglobal_max\t"
    "rms_stdev\tinitial_changepoints\tfinal_changepoints\tmean_start\tstdev_start\tmean_end\t"
    "stdev_end\tmean_length\tstdev_length\tmin_array_end\tmax_array_end\tseed_at_start\t"
    "seed_at_end\texpt_opt\texpt_name\tadaptive_opt\tadaptive_name\tpfn_opt\tpfn_name\t"
    "pfn_coefficient_filename\tcoeff_set_idx\tpfn_coefficients...";

namespace {

enum class FileStatus { exists, is_new, error };

void report_open_error(const std::string& name, int error) {
  std::fprintf(stderr, "Error: cannot open results file %s: %s\n", name.c_str(),
               std::strerror(error));
}

// Only ENOENT counts as new, which includes a symlink to nothing. Other failures, such as ENOTDIR
// for plain.txt/r.txt, are reported here, so the caller just returns -1.
FileStatus results_file_status(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return FileStatus::exists;
  if (errno == ENOENT) return FileStatus::is_new;
  report_open_error(name, errno);
  return FileStatus::error;
}

// Open one results file for appending. A new file gets the header line
// first when the plan puts one there, and so does one that is still empty
// when the first row goes in. On failure, the message names the file and
// the reason.
int open_results_file(const std::string& name, bool is_new, const OutputPlan& plan,
                      ResultsStream& stream) {
  const bool header = plan.header == Destination::first_file;
  // A create_table result of 0 means another invocation made the file since the status check, so
  // opening goes ahead as with 1. Whichever call fails leaves the errno reported below.
  if ((!is_new || !header || create_table(name, RESULTS_HEADER) >= 0) &&
      stream.open(name, header ? RESULTS_HEADER : nullptr) == 0)
    return 0;
  report_open_error(name, errno);
  return -1;
}

}  // namespace

// A stream that was never opened still gives a non-null pointer here; its file() is what tells it
// is closed.
ResultsStream* ResultsStreams::at(Destination destination) {
  switch (destination) {
    case Destination::standard_output:
      return &standard_output;
    case Destination::first_file:
      return &first;
    case Destination::second_file:
      return &second;
    case Destination::none:
      break;
  }
  return nullptr;
}

std::FILE* ResultsStreams::file(Destination destination) {
  const ResultsStream* stream = at(destination);
  return stream ? stream->file() : nullptr;
}

int open_results_streams(const OutputPlan& plan, const std::string& results_filename,
                         ResultsStreams& streams) {
  if (!plan.uses_files) {
    if (plan.header == Destination::standard_output) std::fprintf(stdout, "%s\n", RESULTS_HEADER);
    return 0;
  }
  const std::string first_name =
      plan.split ? results_filename + UNLIMITED_SUFFIX : results_filename;
  const std::string second_name = results_filename + CUTOFF_SUFFIX;

  // Both names are looked at before either file is made.
  const FileStatus first_status = results_file_status(first_name);
  // Without a split the second name is never used, and exists merely lets the error check pass.
  const FileStatus second_status =
      plan.split ? results_file_status(second_name) : FileStatus::exists;
  if (first_status == FileStatus::error || second_status == FileStatus::error) return -1;

  if (open_results_file(first_name, first_status == FileStatus::is_new, plan, streams.first) != 0)
    return -1;
  if (!plan.split) return 0;
  if (open_results_file(second_name, second_status == FileStatus::is_new, plan, streams.second) !=
      0) {
    // Move assignment finishes the old stream, closing the first file. The file itself stays on
    // disk, with any header it was given.
    streams.first = ResultsStream();
    return -1;
  }
  return 0;
}

bool close_results_files(ResultsStreams& streams) {
  bool all_written = true;
  for (ResultsStream* stream : {&streams.first, &streams.second}) {
    // finish returns 0 for a stream that is not open, so an unused second needs no check. A
    // failure does not end the loop, so the other file is still closed.
    if (stream->finish() != 0) {
      report_failed_writes(*stream);
      all_written = false;
    }
  }
  return all_written;
}

}  // namespace vantrel
