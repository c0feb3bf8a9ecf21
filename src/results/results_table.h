#pragma once
// A results stream, and the results table it appends to: the file that
// invocations append their rows to, often many at once. The table's
// protocol:
//
// - A new table file is created with its header line already in it and
//   appears under its name only then, so no invocation can ever see it
//   without the header or put a row before it (create_table).
// - It is appended to (O_APPEND, never truncated) through a buffer that
//   holds a whole row (ResultsStream::open).
// - Each row reaches the file in one write(), so rows of invocations running
//   side by side never interleave; a row always starts on its own line, even
//   after a row that a full disk cut short, and a row that finds the file
//   empty brings the header line with it (ResultsStream::write_row).
// - The first failed write is kept with its errno and reported when the
//   stream is finished (ResultsStream::finish).
//
// Example: create_table("r.txt", "#h") == 1 makes r.txt hold "#h\n"; after
// s.open("r.txt") == 0, s.write_row("1\t2\n") and s.finish() == 0 it
// holds "#h\n1\t2\n".

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

/// Create the table file name holding header_line and a line feed, unless
/// it exists. A name that is a symlink to nothing is missing: the file it
/// points to is created, as fopen(name, "w") would. Returns 1 when this call
/// created the file, 0 when it existed (another invocation made it first),
/// -1 with errno set; nothing is left behind unless the file was created.
[[nodiscard]] int create_table(const std::string& name, const char* header_line);

/// Where results are written: standard output or a results file. It owns
/// its stream (a file it opened is closed by finish or by the destructor;
/// standard output is only flushed), its name and the errno of the first
/// write to it that failed. Movable, not copyable; a default one is closed
/// and takes no writes.
class ResultsStream {
 public:
  ResultsStream() = default;
  ~ResultsStream();
  ResultsStream(ResultsStream&& other) noexcept;
  ResultsStream& operator=(ResultsStream&& other) noexcept;
  ResultsStream(const ResultsStream&) = delete;
  ResultsStream& operator=(const ResultsStream&) = delete;

  /// Standard output as a results stream.
  static ResultsStream standard_output();

  /// Open the file name for appending, creating it empty when it is
  /// missing, through a buffer of the stream's own that holds a whole row.
  /// With a header_line, a row that finds the file empty (a new file that
  /// another invocation made under its name and has not yet given its
  /// header, where the file system has neither hard links nor exclusive
  /// renames) puts the header line and a line feed in front of it, in the
  /// same write. Returns 0, or -1 with errno set (the stream then stays
  /// closed). REQUIRES: the stream is closed.
  [[nodiscard]] int open(const std::string& name, const char* header_line = nullptr);

  /// The stream to write to, or nullptr when closed.
  std::FILE* file() const { return file_; }
  /// The file's name; "" for standard output.
  const std::string& name() const { return name_; }
  /// errno of the first failed write, or 0.
  int error() const { return error_; }

  /// Write one complete row (ending in a line feed) in a single write,
  /// after whatever was buffered. When the stream appends to a regular file
  /// that is not empty and does not end in a line feed, a line feed goes in
  /// front of the row, in the same write. A failure sets the stream's error
  /// indicator, as any failed write does, and is kept in error().
  void write_row(const std::string& row);

  /// Write text (a report) through the buffer.
  void write_text(std::string_view text);

  /// Write out what is buffered and close a file; standard output is
  /// flushed and stays open for more. Returns 0, or -1 when any write to the
  /// stream failed, error() then holding the first failure's errno (EIO
  /// where the C library kept none). A closed stream returns 0.
  [[nodiscard]] int finish();

 private:
  void keep_error(int error);
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  std::unique_ptr<char[]> buffer_;  ///< the file's buffer, while it is open
  std::string name_;
  const char* header_line_ = nullptr;  ///< what an empty file gets before a row, or none
  int error_ = 0;
};

/// "Error: writing results to NAME failed: REASON" on standard error, NAME
/// the file's name or "standard output", REASON strerror of its error.
void report_failed_writes(const ResultsStream& stream);

}  // namespace vantrel
