#include "driver/results_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// A results row is at most a few tens of kilobytes (34 fields, 60
// coefficients and the coefficient file's name); the buffer holds a whole
// row so that the collation's flush writes it in one piece.
constexpr std::size_t RESULTS_BUFFER_BYTES = 1 << 20;
char results_buffers[2][RESULTS_BUFFER_BYTES];

enum class FileStatus { exists, is_new, error };

FileStatus results_file_status(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return FileStatus::exists;
  return errno == ENOENT ? FileStatus::is_new : FileStatus::error;
}

bool write_all(int fd, const char* text, std::size_t len) {
  while (len > 0) {
    const ssize_t wrote = write(fd, text, len);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text += wrote;
    len -= static_cast<std::size_t>(wrote);
  }
  return true;
}

int umask_permissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A private name beside name for the header file: name + ".XXXXXX", with
// the last component shortened where that would be longer than a folder
// entry may be, so that any name that can be created gets its header.
std::string temp_name_beside(const std::string& name) {
  constexpr std::size_t SUFFIX_LEN = 7;  // ".XXXXXX"
  const std::size_t slash = name.rfind('/');
  const std::size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t base_len =
      std::min(name.size() - base_start, static_cast<std::size_t>(NAME_MAX) - SUFFIX_LEN);
  return name.substr(0, base_start + base_len) + ".XXXXXX";
}

// Create the file exclusively with its header line already in it: the
// header goes into a private file beside it, which is then linked into
// place, so that no other invocation can ever see or append to a new
// results file before its header. Returns 1 when this call created the
// file, 0 when another invocation had created it first, -1 on failure.
int create_with_header(const std::string& name) {
  const std::string header = std::string(RESULTS_HEADER) + "\n";
  std::string temp = temp_name_beside(name);
  const int fd = mkstemp(temp.data());
  if (fd >= 0) {
    bool ok = fchmod(fd, umask_permissions()) == 0 && write_all(fd, header.data(), header.size());
    ok = close(fd) == 0 && ok;
    const int linked = ok ? link(temp.c_str(), name.c_str()) : -1;
    const int link_errno = errno;
    unlink(temp.c_str());
    if (!ok) return -1;
    if (linked == 0) return 1;
    if (link_errno == EEXIST) return 0;
  }
  // No private file, or a file system without hard links (FAT, some network
  // shares): create the file exclusively and write the header at once. An
  // invocation appending in between would put its row first, but rows come
  // only after all runs.
  const int direct = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (direct < 0) return errno == EEXIST ? 0 : -1;
  bool ok = write_all(direct, header.data(), header.size());
  ok = close(direct) == 0 && ok;
  if (!ok) unlink(name.c_str());  // leave no file with half a header
  return ok ? 1 : -1;
}

// Open one results file for appending. A new file gets the header line
// first when the display option writes rows.
std::FILE* open_results_file(const std::string& name, bool is_new, int display_opt,
                             char* buffer) {
  if (is_new && (display_opt == 4 || display_opt == 5) && create_with_header(name) < 0)
    return nullptr;
  // Never truncate: a file that appeared since its stat is appended to.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "a");
  if (!file) {
    close(fd);
    return nullptr;
  }
  setvbuf(file, buffer, _IOFBF, RESULTS_BUFFER_BYTES);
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
  FileStatus second_status = FileStatus::exists;
  if (save_separately_flag == 1)
    second_status = results_file_status(second_name);
  else
    second_name.clear();
  if (first_status == FileStatus::error || second_status == FileStatus::error) return -1;

  std::FILE* first = open_results_file(first_name, first_status == FileStatus::is_new,
                                       display_opt, results_buffers[0]);
  if (!first) {
    std::fprintf(stderr, "Error: cannot open results file %s\n", first_name.c_str());
    return -1;
  }
  streams.first = streams.second = first;
  streams.first_opened = 1;
  streams.first_name = first_name;
  if (save_separately_flag != 1) return 0;

  std::FILE* second = open_results_file(second_name, second_status == FileStatus::is_new,
                                        display_opt, results_buffers[1]);
  if (!second) {
    std::fprintf(stderr, "Error: cannot open results file %s\n", second_name.c_str());
    std::fclose(first);
    streams = ResultsStreams{};
    return -1;
  }
  streams.second = second;
  streams.second_opened = 1;
  streams.second_name = second_name;
  return 0;
}

int clean_up(ReversalArrayGrid& reversal_grid, RunArrayGrid& run_grid, int n_conds, int n_runs,
             int first_opened, int second_opened, std::FILE* first, std::FILE* second) {
  free_all_reversal_array(reversal_grid, n_conds, n_runs);
  free_all_run_array(run_grid, n_conds, n_runs);
  int failed = 0;
  // A write error may show only now, when the last buffered bytes go out.
  auto close_checked = [](std::FILE* file) {
    const bool had_error = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !had_error;
  };
  if (first_opened == 1 && !close_checked(first)) failed |= 1;
  if (second_opened == 1 && !close_checked(second)) failed |= 2;
  return failed;
}

int write_seed_file(std::int32_t start_seed, std::int32_t end_seed) {
  std::string temp = std::string(SEED_FILE) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  bool ok = fd >= 0;
  if (ok) {
    char text[128];
    const int len = std::snprintf(text, sizeof text,
                                  "Globally across runs:  start_seed\tend_seed\n%ld\t%ld",
                                  static_cast<long>(start_seed), static_cast<long>(end_seed));
    ok = fchmod(fd, umask_permissions()) == 0 &&
         write_all(fd, text, static_cast<std::size_t>(len));
    ok = close(fd) == 0 && ok;
    if (ok) {
      std::rename(SEED_FILE, SEED_FILE_BACKUP);  // no seed file yet is fine
      ok = std::rename(temp.c_str(), SEED_FILE) == 0;
    }
    if (!ok) unlink(temp.c_str());
  }
  if (!ok) std::fprintf(stderr, "Error: cannot write seed file %s\n", SEED_FILE);
  return ok ? 0 : -1;
}

}  // namespace vantrel
