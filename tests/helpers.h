#pragma once
// Shared test helpers: an in-memory FILE*, a capture of a standard stream,
// a temporary folder, file reading, and a program run as a process.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::test_support {

/// A FILE* writing into memory; text() flushes and returns all bytes so far.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* file() { return file_; }
  std::string text();

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* file_ = nullptr;
};

/// Redirects stdout or stderr (at the descriptor level) into a temporary
/// file until text() is called or the object dies; text() restores the
/// stream and returns what was written.
class CapturedStream {
 public:
  explicit CapturedStream(std::FILE* stream);
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::string text();

 private:
  void restore();
  std::FILE* stream_;
  int saved_fd_ = -1;
  std::FILE* capture_ = nullptr;
  std::string text_;
  bool done_ = false;
};

/// A fresh folder under the system's temporary folder, removed on exit.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  /// Write text into a file of the folder and return its full path.
  std::string write_file(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

/// Whole contents of a file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

/// What a finished command printed, and its exit status (-1 when a signal
/// ended it).
struct CommandOutput {
  int status;
  std::string out, err;
};

/// Runs `'program' args` through the shell in the folder cwd, standard
/// input from /dev/null; args may hold redirections of its own. What it
/// prints is kept in a folder of its own, so cwd gains no file.
/// Example: run_command_in(dir, VANTREL_BIN, "20 12 20 36 4 2 2 2 1 6 0 3 1 1 c.txt").
CommandOutput run_command_in(const std::filesystem::path& cwd, const std::string& program,
                             const std::string& args);

/// The program's closing "Time taken = N seconds" line read as 0 seconds:
/// a run may straddle a tick of the clock.
std::string whole_seconds_as_zero(const std::string& out);

/// The header line a new results file starts with, without its line feed,
/// written out here independently of the program's own constant.
extern const char* const EXPECTED_RESULTS_HEADER;

/// The lines of a text, without their line feeds (a last line without one
/// counts too).
std::vector<std::string> lines_of(const std::string& text);

/// How often what occurs in text (overlapping occurrences counted).
int count_of(const std::string& text, const std::string& what);

/// Tab-separated fields of a row.
int fields_of(const std::string& row);

}  // namespace vantrel::test_support
