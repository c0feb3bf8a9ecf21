/*
 * Collects what code under test writes to a FILE*, to a standard stream or as a separate process,
 * and offers small functions to read, split and count that text. The classes acquire their
 * resource in the constructor, throw std::runtime_error when that fails, and release it in the
 * destructor.
 */
#include "helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace vantrel::test_support {

MemoryFile::MemoryFile() : file_(open_memstream(&buf_, &len_)) {
  if (!file_) throw std::runtime_error("open_memstream failed");
}

MemoryFile::~MemoryFile() {
  // The stream may still write to or move its buffer until it is closed, so the buffer can only be
  // freed afterwards.
  std::fclose(file_);
  std::free(buf_);
}

std::string MemoryFile::text() {
  // open_memstream brings buf_ and len_ up to date only on a flush or close. Passing the length
  // keeps any NUL bytes in the text.
  std::fflush(file_);
  return std::string(buf_, len_);
}

CapturedStream::CapturedStream(std::FILE* stream) : stream_(stream) {
  // Output buffered before the capture belongs to the original destination, so it has to leave
  // before the descriptor is switched.
  std::fflush(stream_);
  saved_fd_ = dup(fileno(stream_));
  capture_ = std::tmpfile();
  if (saved_fd_ < 0 || !capture_) throw std::runtime_error("cannot capture stream");
  dup2(fileno(capture_), fileno(stream_));
}

CapturedStream::~CapturedStream() { restore(); }

void CapturedStream::restore() {
  // Both text() and the destructor come here; a second pass would close the descriptor and the
  // capture file again.
  if (done_) return;
  done_ = true;
  // Must precede the dup2, or the last buffered bytes would go to the original destination and be
  // missing from the capture.
  std::fflush(stream_);
  dup2(saved_fd_, fileno(stream_));
  close(saved_fd_);
  // The duplicated descriptor shares its file position with capture_, which therefore stands at
  // the end of the written text.
  std::rewind(capture_);
  std::ostringstream text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, capture_)) > 0) text.write(chunk, got);
  std::fclose(capture_);
  text_ = text.str();
}

std::string CapturedStream::text() {
  restore();
  return text_;
}

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the folder's real name is known only after the
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  // The overload with an error code reports failure without throwing, which matters in a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::write_file(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path_ / name;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandOutput run_command_in(const std::filesystem::path& cwd, const std::string& program,
                             const std::string& args) {
  const ScopedTempDir captured;
  const std::filesystem::path out = captured.path() / "stdout.txt";
  const std::filesystem::path err = captured.path() / "stderr.txt";
  // The paths are quoted so that spaces in them survive, while args is left bare for the shell to
  // split.
  const std::string cmd = "cd '" + cwd.string() + "' && '" + program + "' " + args + " >'" +
                          out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(out), read_text(err)};
}

std::string whole_seconds_as_zero(const std::string& out) {
  // The pattern includes the preceding line feed, so it matches only a whole line that is not the
  // first of the text.
  static const std::regex taken("\nTime taken = [0-9]+ seconds\n");
  return std::regex_replace(out, taken, "\nTime taken = 0 seconds\n");
}

const char* const EXPECTED_RESULTS_HEADER =
    "#stdev_cutoff\tN_runs\tout_of_possible_N_runs\tpercentage_of_runs\tstarting_level\t"
    "starting_step_size\tfinal_step_size\tmean\tstderr\tstdev\tglobal_min\tglobal_max\t"
    "rms_stdev\tinitial_changepoints\tfinal_changepoints\tmean_start\tstdev_start\tmean_end\t"
    "stdev_end\tmean_length\tstdev_length\tmin_array_end\tmax_array_end\tseed_at_start\t"
    "seed_at_end\texpt_opt\texpt_name\tadaptive_opt\tadaptive_name\tpfn_opt\tpfn_name\t"
    "pfn_coefficient_filename\tcoeff_set_idx\tpfn_coefficients...";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // Adds an unfinished last line: "a\nb" gives two lines, while "a\n" gives one because start has
  // reached the end.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character on, not after the match, so "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int fields_of(const std::string& row) { return 1 + count_of(row, "\t"); }

}  // namespace vantrel::test_support
