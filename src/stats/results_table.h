#pragma once
// A results table: the file that invocations append their rows to, often
// many at once. Its protocol:
//
// - A new table file is created with its header line already in it and
//   appears under its name only then, so no invocation can ever see it
//   without the header or put a row before it (create_table).
// - It is appended to (O_APPEND, never truncated) through a buffer that
//   holds a whole row (open_table).
// - Each row reaches the file in one write(), so rows of invocations running
//   side by side never interleave; a row always starts on its own line, even
//   after a row that a full disk cut short (write_row).
// - A failed write is remembered with its errno and reported when the table
//   is closed (close_table).
//
// Example: create_table("r.txt", "#h") == 1 makes r.txt hold "#h\n"; after
// f = open_table("r.txt", 0), write_row(f, "1\t2\n") and close_table(f, e)
// == 0 it holds "#h\n1\t2\n".

#include <cstdio>
#include <string>

namespace vantrel {

/// Buffers for tables open at once (the two split files).
inline constexpr int N_TABLE_BUFFERS = 2;

/// Create the table file name holding header_line and a line feed, unless
/// it exists. A name that is a symlink to nothing is missing: the file it
/// points to is created, as fopen(name, "w") would. Returns 1 when this call
/// created the file, 0 when it existed (another invocation made it first),
/// -1 with errno set; nothing is left behind unless the file was created.
[[nodiscard]] int create_table(const std::string& name, const char* header_line);

/// Open name for appending, creating it empty when it is missing, through
/// buffer buffer_idx. Returns the stream, or nullptr with errno set.
/// REQUIRES: 0 <= buffer_idx < N_TABLE_BUFFERS, and no other open table
/// uses that buffer.
[[nodiscard]] std::FILE* open_table(const std::string& name, int buffer_idx);

/// Write one complete row (ending in a line feed) to out in a single
/// write, after whatever out had buffered. When out appends to a regular
/// file that is not empty and does not end in a line feed, a line feed goes
/// in front of the row, in the same write. A failure sets out's error
/// indicator, as any failed write does, and is remembered for close_table
/// (or row_write_error).
void write_row(std::FILE* out, const std::string& row);

/// errno of the first failed write_row to out since it was opened, or 0.
int row_write_error(std::FILE* out);

/// Close a table opened by open_table, writing what is buffered. Returns 0,
/// or -1 when any write to it failed, with error the errno of the first
/// failure (EIO where the C library kept none).
[[nodiscard]] int close_table(std::FILE* file, int& error);

}  // namespace vantrel
