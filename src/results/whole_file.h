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

  /// Have the text on the storage device (fdatasync), so that the file
  /// holds it whole after a power cut once it has a name. Returns 0, or -1
  /// with errno set. REQUIRES: write returned 0.
  [[nodiscard]] int sync();

  /// Give the file the name name and what had name the name previous_name,
  /// with name never missing: the file first gets a private name beside
  /// name, the two names are exchanged in one step (renameat2 with
  /// RENAME_EXCHANGE), and the private name, which then holds the old
  /// file, is renamed to previous_name. Where nothing has name, the file is
  /// renamed there. Where the file system refuses the exchange, the old
  /// file is linked as previous_name (or, without hard links, renamed
  /// there) and the file renamed over name, as publish_replacing does.
  /// Returns 0; -1 with errno set when name is left as it was (a folder
  /// that appears at name meanwhile is exchanged back: EISDIR); -2 with
  /// errno set when name is the new file but previous_name could not be
  /// given the old one (which is then removed).
  [[nodiscard]] int publish_exchanging(const std::string& name, const std::string& previous_name);

 private:
  void discard();
  int write_named(const std::string& name);        ///< the private file beside name
  int take_private_name(const std::string& name);  ///< temp_name_ beside name, fd_ closed
  int fd_ = -1;                                    ///< the unnamed file (O_TMPFILE), or -1
  std::string temp_name_;  ///< the private named file of the fallback, or ""
  std::string text_;       ///< what write was given, for file systems without links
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
