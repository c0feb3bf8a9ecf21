#pragma once
// Files that appear whole or not at all: a results table's first line and
// the seed file are written where no other process can see them, and get
// their name only once complete. A process killed on the way leaves nothing
// behind, or (where the file system refuses unnamed files) at most a private
// file beside the target, and only from a kill between two system calls.
//
// Files get the permissions fopen(name, "w") would give them: 0666 less the
// umask, or the folder's default ACL where it has one.
//
// Example: UnpublishedFile seed; seed.write("./s", "text") == 0, then
// seed.publish_replacing("./s") == 0 makes ./s hold "text"; a reader of ./s
// finds the old file or the new one, never a part of either.

#include <string>
#include <string_view>

namespace vantrel {

/// The contents of a file not yet named. Not copyable; the destructor
/// discards a file that was never published.
class UnpublishedFile {
 public:
  UnpublishedFile() = default;
  ~UnpublishedFile();
  UnpublishedFile(const UnpublishedFile&) = delete;
  UnpublishedFile& operator=(const UnpublishedFile&) = delete;

  /// Write text into a new file in the folder of name (the file itself is
  /// not created). Returns 0, or -1 with errno set and nothing left behind.
  /// REQUIRES: write has not been called before on this object.
  [[nodiscard]] int write(const std::string& name, std::string_view text);

  /// Give the file the name name unless something has it already. Returns
  /// 1 when it did, 0 when name exists (a dangling symlink included; the
  /// file is then discarded), -1 with errno set on failure. Without hard
  /// links the file is renamed into place unless name exists; where such
  /// renames are missing too, name is created and the text appended to it
  /// under the advisory lock of the rows (results/results_table.h), and only
  /// while it is still empty: the text never goes over another process's.
  [[nodiscard]] int publish_exclusive(const std::string& name);

  /// Give the file the name name, replacing what had it in one step.
  /// Returns 0, or -1 with errno set (name is then left as it was).
  [[nodiscard]] int publish_replacing(const std::string& name);

 private:
  void discard();
  int write_named(const std::string& name);  ///< the private file beside name
  int fd_ = -1;                              ///< the unnamed file (O_TMPFILE), or -1
  std::string temp_name_;                    ///< the private named file of the fallback, or ""
  std::string text_;  ///< what write was given, for file systems without links
};

/// Make to a second name of the file from, in place of what to named: where
/// to is taken, that name is removed and the link made again, so that no
/// other name is ever made (a kill between the two leaves no to, and from
/// as it was). Returns 0, or -1 with errno set (ENOENT: no file from, and to
/// left as it was; EPERM and the like: no hard links here).
[[nodiscard]] int link_over(const std::string& from, const std::string& to);

/// Write all of text to the descriptor, retrying short writes and EINTR.
/// Returns 0, or -1 with errno set.
[[nodiscard]] int write_all(int fd, std::string_view text);

}  // namespace vantrel
