#include "results/results_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "results/whole_file.h"

namespace vantrel {
namespace {

// A results row is at most a few kilobytes (34 fields, 60 coefficients and
// the coefficient file's name, itself at most PATH_MAX); the buffer holds a
// whole row so that the flush after it writes it in one piece.
constexpr std::size_t TABLE_BUFFER_BYTES = 1 << 20;

// Whether writes to fd land at the end of a regular file: only there can
// a row follow a fragment.
bool appends_to_regular_file(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat info;
  return flags >= 0 && (flags & O_APPEND) != 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// How the file ends, for the row that goes next.
enum class FileEnd { line_end, fragment, empty };

// A file that is not empty and whose last byte is not a line feed ends in
// a fragment. A descriptor that cannot be read from (standard output
// redirected by the shell) is taken as ending in a line feed.
FileEnd file_end(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return FileEnd::line_end;
  if (info.st_size == 0) return FileEnd::empty;
  char last = '\n';
  return pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n' ? FileEnd::fragment
                                                                    : FileEnd::line_end;
}

// Invocations appending to one file take turns for the look at its end and
// the write, through an advisory lock: while another one's row is being
// copied in, the file's size can already count part of it. Where the file
// system has no such locks, rows go out unlocked.
bool lock_for_row(int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Where name points when it is a symlink to nothing: true with target set
// (relative to name's folder where the link is relative).
bool dangling_link_target(const std::string& name, std::string& target) {
  struct stat info;
  if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  if (stat(name.c_str(), &info) == 0 || errno != ENOENT) return false;
  char link_text[4096];
  const ssize_t len = readlink(name.c_str(), link_text, sizeof link_text);
  if (len <= 0 || static_cast<std::size_t>(len) >= sizeof link_text) return false;
  target.assign(link_text, static_cast<std::size_t>(len));
  const std::size_t slash = name.rfind('/');
  if (target[0] != '/' && slash != std::string::npos) target = name.substr(0, slash + 1) + target;
  return true;
}

}  // namespace

int create_table(const std::string& name, const char* header_line) {
  // A chain of links longer than the kernel follows (40) is a loop.
  constexpr int MAX_LINKS = 40;
  std::string target = name;
  for (int n_links = 0; n_links <= MAX_LINKS; ++n_links) {
    UnpublishedFile file;
    if (file.write(target, std::string(header_line) + "\n") != 0) return -1;
    const int published = file.publish_exclusive(target);
    if (published != 0) return published;
    std::string next;
    if (!dangling_link_target(target, next)) return 0;
    target = next;
  }
  errno = ELOOP;
  return -1;
}

ResultsStream::~ResultsStream() { (void)finish(); }

ResultsStream::ResultsStream(ResultsStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      owns_file_(std::exchange(other.owns_file_, false)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      header_line_(std::exchange(other.header_line_, nullptr)),
      error_(std::exchange(other.error_, 0)) {}

ResultsStream& ResultsStream::operator=(ResultsStream&& other) noexcept {
  if (this != &other) {
    (void)finish();
    file_ = std::exchange(other.file_, nullptr);
    owns_file_ = std::exchange(other.owns_file_, false);
    buffer_ = std::move(other.buffer_);
    name_ = std::move(other.name_);
    header_line_ = std::exchange(other.header_line_, nullptr);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

ResultsStream ResultsStream::standard_output() {
  ResultsStream stream;
  stream.file_ = stdout;
  return stream;
}

int ResultsStream::open(const std::string& name, const char* header_line) {
  auto buffer = std::make_unique<char[]>(TABLE_BUFFER_BYTES);  // before anything is opened
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // A regular file is reopened for reading as well, so that write_row can
  // look at its last byte; pipes and devices keep a write-only descriptor
  // (one that could read would keep a FIFO open for its own reading). A
  // file that may be written but not read is appended to all the same.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int readable = ::open(path, O_RDWR | O_APPEND | O_CLOEXEC);
    if (readable >= 0) {
      close(fd);
      fd = readable;
    }
  }
  std::FILE* file = fdopen(fd, "a");
  if (!file) {
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return -1;
  }
  buffer_ = std::move(buffer);
  setvbuf(file, buffer_.get(), _IOFBF, TABLE_BUFFER_BYTES);
  file_ = file;
  owns_file_ = true;
  name_ = name;
  header_line_ = header_line;
  error_ = 0;
  return 0;
}

void ResultsStream::keep_error(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void ResultsStream::write_row(const std::string& row) {
  if (!file_) return;
  const int saved_errno = errno;
  if (std::fflush(file_) != 0) keep_error(errno);
  const int fd = fileno(file_);
  const bool to_file = appends_to_regular_file(fd);
  const bool locked = to_file && lock_for_row(fd);
  // A file that another invocation created under its name is empty until
  // that one's header goes in; whichever row comes first brings it, so the
  // header is always the first line. Without locks a row cannot know that
  // no other write is on its way, and the file's end is left alone.
  const FileEnd end = locked ? file_end(fd) : FileEnd::line_end;
  if (end == FileEnd::fragment) std::fputc('\n', file_);
  if (end == FileEnd::empty && header_line_) {
    std::fputs(header_line_, file_);
    std::fputc('\n', file_);
  }
  std::fwrite(row.data(), 1, row.size(), file_);
  if (std::fflush(file_) != 0) keep_error(errno);
  if (locked) flock(fd, LOCK_UN);
  errno = saved_errno;
}

void ResultsStream::write_text(std::string_view text) {
  if (!file_) return;
  const int saved_errno = errno;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) keep_error(errno);
  errno = saved_errno;
}

int ResultsStream::finish() {
  if (!file_) return 0;
  const bool had_error = std::ferror(file_) != 0;
  errno = 0;
  if (owns_file_) {
    if (std::fclose(file_) != 0) keep_error(errno);
  } else if (std::fflush(file_) != 0) {
    keep_error(errno);
  }
  if (had_error || (!owns_file_ && std::ferror(file_))) keep_error(EIO);
  if (owns_file_) {
    file_ = nullptr;  // standard output stays open
    buffer_.reset();
  }
  owns_file_ = false;
  return error_ == 0 ? 0 : -1;
}

void report_failed_writes(const ResultsStream& stream) {
  std::fprintf(stderr, "Error: writing results to %s failed: %s\n",
               stream.name().empty() ? "standard output" : stream.name().c_str(),
               std::strerror(stream.error()));
}

}  // namespace vantrel
