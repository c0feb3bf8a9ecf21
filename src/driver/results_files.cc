/*
 * Opens and closes the results files that the rows are appended to, and replaces the seed file
 * while keeping the old one as a backup. One stream can serve both passes, or each pass can have
 * its own file; the opened flags record which streams clean_up has to close. Other invocations may
 * use the same files at the same time, so new content is put in place whole.
 */
#include "driver/results_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "stats/results_table.h"
#include "stats/whole_file.h"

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

FileStatus results_file_status(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return FileStatus::exists;
  // Only a missing file counts as new. Other failures, such as a folder that may not be searched,
  // are errors.
  return errno == ENOENT ? FileStatus::is_new : FileStatus::error;
}

// Open one results file for appending. A new file gets the header line
// first when the display option writes rows. On failure, the message names
// the file and the reason.
std::FILE* open_results_file(const std::string& name, bool is_new, int display_opt,
                             int buffer_idx) {
  // Another invocation may create the file after is_new was found, so the header is left to
  // create_table and not written through the appending stream. If create_table fails, file stays
  // null and errno still holds the reason for the message.
  std::FILE* file = nullptr;
  if (!is_new || (display_opt != 4 && display_opt != 5) ||
      create_table(name, RESULTS_HEADER) >= 0)
    file = open_table(name, buffer_idx);
  if (!file)
    std::fprintf(stderr, "Error: cannot open results file %s: %s\n", name.c_str(),
                 std::strerror(errno));
  return file;
}

}  // namespace

int open_results_streams(bool has_results_filename, const std::string& results_filename,
                         int save_separately_flag, int display_opt, ResultsStreams& streams) {
  streams = ResultsStreams{};
  std::string first_name, second_name;
  if (has_results_filename) {
    first_name = second_name = results_filename;
    if (save_separately_flag == 1) {
      first_name += UNLIMITED_SUFFIX;
      second_name += CUTOFF_SUFFIX;
    }
  }
  if (first_name.empty()) {
    if (display_opt == 4 || display_opt == 5) std::fprintf(stdout, "%s\n", RESULTS_HEADER);
    return 0;
  }

  const FileStatus first_status = results_file_status(first_name);
  // Stays at exists when there is no second file, so that the check below depends on the first
  // alone.
  FileStatus second_status = FileStatus::exists;
  if (save_separately_flag == 1)
    second_status = results_file_status(second_name);
  else
    second_name.clear();
  // Both names are checked before either file is opened, so a bad second name does not leave a new
  // first file behind.
  if (first_status == FileStatus::error || second_status == FileStatus::error) return -1;

  std::FILE* first =
      open_results_file(first_name, first_status == FileStatus::is_new, display_opt, 0);
  if (!first) return -1;
  // Both passes share one stream here. second_opened stays 0, so clean_up closes it once and not
  // twice.
  streams.first = streams.second = first;
  streams.first_opened = 1;
  streams.first_name = first_name;
  if (save_separately_flag != 1) return 0;

  std::FILE* second =
      open_results_file(second_name, second_status == FileStatus::is_new, display_opt, 1);
  if (!second) {
    int ignored = 0;
    (void)close_table(first, ignored);
    // The first stream is closed by now, so the caller must not be left with a pointer or flag to
    // it.
    streams = ResultsStreams{};
    return -1;
  }
  streams.second = second;
  streams.second_opened = 1;
  streams.second_name = second_name;
  return 0;
}

// The result is a bit mask: 1 when closing the first failed, 2 for the second, 3 for both. A
// failure of the first does not keep the second from being closed.
int clean_up(int first_opened, int second_opened, std::FILE* first, std::FILE* second,
             int& first_error, int& second_error) {
  int failed = 0;
  first_error = second_error = 0;
  if (first_opened == 1 && close_table(first, first_error) != 0) failed |= 1;
  if (second_opened == 1 && close_table(second, second_error) != 0) failed |= 2;
  return failed;
}

int write_seed_file(std::int32_t start_seed, std::int32_t end_seed) {
  char text[128];
  std::snprintf(text, sizeof text, "Globally across runs:  start_seed\tend_seed\n%ld\t%ld",
                static_cast<long>(start_seed), static_cast<long>(end_seed));
  // The new file is complete before the old one moves; the old one is
  // linked over the backup, so a seed file is there at every moment.
  UnpublishedFile seed_file;
  bool ok = seed_file.write(SEED_FILE, text) == 0;
  // ENOENT means there is no old seed file, as on the first invocation in a folder; then no backup
  // is made and the new file is simply published.
  if (ok && link_replacing(SEED_FILE, SEED_FILE_BACKUP) != 0 && errno != ENOENT) {
    // No hard links on this file system: the backup by renaming, with a
    // moment without a seed file.
    std::rename(SEED_FILE, SEED_FILE_BACKUP);
  }
  ok = ok && seed_file.publish_replacing(SEED_FILE) == 0;
  if (!ok)
    std::fprintf(stderr, "Error: cannot write seed file %s: %s\n", SEED_FILE,
                 std::strerror(errno));
  return ok ? 0 : -1;
}

}  // namespace vantrel
