#include "results/whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#if !defined(RENAME_NOREPLACE)
// A C library without renameat2 (the WebAssembly build's, which never
// publishes a file): every call fails as a kernel without it would, and the
// fallbacks below take over.
namespace {
constexpr unsigned RENAME_NOREPLACE = 1;
constexpr unsigned RENAME_EXCHANGE = 2;
int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
}  // namespace
#endif

namespace vantrel {
namespace {

// The folder a name lies in, as open() takes it.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// A fresh private name beside name: name + ".XXXXXX" with six letters or
// digits, the last component shortened where it would be longer than a
// folder entry may be, so that any name that can be created has one.
std::string name_beside(const std::string& name) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::uint64_t counter = 0;
  constexpr std::size_t SUFFIX_LEN = 7;  // ".XXXXXX"
  const std::size_t slash = name.rfind('/');
  const std::size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t base_len =
      std::min(name.size() - base_start, static_cast<std::size_t>(NAME_MAX) - SUFFIX_LEN);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t bits =
      static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec) ^
      static_cast<std::uint64_t>(now.tv_sec) << 20 ^ ++counter * 0x9E3779B97F4A7C15ULL;
  std::string temp = name.substr(0, base_start + base_len) + ".";
  for (int letter = 0; letter < 6; ++letter) {
    temp += LETTERS[bits % (sizeof LETTERS - 1)];
    bits /= sizeof LETTERS - 1;
  }
  return temp;
}

// Call make(temp) for fresh names beside name until one is not taken.
// Returns what make returned last (0 with temp set, or -1 with errno).
template <typename Make>
int make_beside(const std::string& name, std::string& temp, Make make) {
  constexpr int ATTEMPTS = 100;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    temp = name_beside(name);
    if (make(temp.c_str()) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Name the unnamed file fd as name. Without /proc, linking by descriptor
// is the only way left (it needs CAP_DAC_READ_SEARCH).
int link_unnamed(int fd, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

// The mode a new file asks for, as fopen(name, "w") asks: the kernel takes
// away the umask, or applies the folder's default ACL instead.
constexpr mode_t NEW_FILE_MODE = 0666;

// Create path exclusively and write all of text into it. Returns 0, or -1
// with errno set (EEXIST: path exists already); a file created but not
// completely written is removed again.
int create_exclusive(const char* path, std::string_view text) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return -1;
  const bool written = write_all(fd, text) == 0;
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (written && closed) return 0;
  const int saved_errno = written ? errno : write_errno;
  unlink(path);
  errno = saved_errno;
  return -1;
}

// The creation where the file system has neither hard links nor exclusive
// renames: the file is made under its name, so other invocations may open it
// and append before its text is in. It is opened for appending and its text
// goes in under the advisory lock that every row is written under, only
// while the file is still empty: never over another invocation's bytes.
// Returns 0, or -1 with errno set (EEXIST: name exists already).
int create_appending(const char* name, std::string_view text) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat info;
  bool written = true;
  if (fstat(fd, &info) == 0 && info.st_size == 0) {
    written = write_all(fd, text) == 0;
    // A part of the text would be a torn first line: none rather than that.
    if (!written) {
      const int write_errno = errno;
      (void)ftruncate(fd, 0);
      errno = write_errno;
    }
  }
  const int saved_errno = errno;
  const bool closed = close(fd) == 0;  // the lock goes with it
  if (!written) errno = saved_errno;
  return written && closed ? 0 : -1;
}

}  // namespace

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

UnpublishedFile::~UnpublishedFile() { discard(); }

void UnpublishedFile::discard() {
  const int saved_errno = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) unlink(temp_name_.c_str());
  temp_name_.clear();
  errno = saved_errno;
}

int UnpublishedFile::write(const std::string& name, std::string_view text) {
  text_ = text;
  const int unnamed =
      open(folder_of(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
  if (unnamed < 0) return write_named(name);  // the file system refuses unnamed files
  fd_ = unnamed;
  if (write_all(fd_, text_) == 0) return 0;
  discard();
  return -1;
}

int UnpublishedFile::write_named(const std::string& name) {
  if (make_beside(name, temp_name_,
                  [&](const char* temp) { return create_exclusive(temp, text_); }) == 0)
    return 0;
  temp_name_.clear();
  return -1;
}

int UnpublishedFile::publish_exclusive(const std::string& name) {
  if (fd_ >= 0) {
    if (link_unnamed(fd_, name.c_str()) == 0) {
      const int closed = close(fd_);
      fd_ = -1;
      return closed == 0 ? 1 : -1;
    }
    const bool exists = errno == EEXIST;
    discard();
    if (exists) return 0;
    // The unnamed file cannot be linked here: as where there are none.
    if (write_named(name) != 0) return -1;
  }
  if (temp_name_.empty()) {
    errno = EINVAL;
    return -1;
  }
  if (link(temp_name_.c_str(), name.c_str()) == 0) {
    discard();
    return 1;
  }
  const int link_errno = errno;
  if (link_errno == EEXIST) {
    discard();
    return 0;
  }
  // No hard links here (FAT, some network shares): the private file
  // renamed into place unless the name is taken, else made under its name.
  if (renameat2(AT_FDCWD, temp_name_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    temp_name_.clear();
    return 1;
  }
  const bool renamed_over_nothing = errno == EEXIST;
  discard();
  if (renamed_over_nothing) return 0;
  if (create_appending(name.c_str(), text_) == 0) return 1;
  return errno == EEXIST ? 0 : -1;
}

int UnpublishedFile::take_private_name(const std::string& name) {
  if (fd_ >= 0) {
    std::string temp;
    const bool linked =
        make_beside(name, temp, [&](const char* path) { return link_unnamed(fd_, path); }) == 0;
    const int fd = std::exchange(fd_, -1);
    if (linked) {
      temp_name_ = temp;
      // A write the file system accepted but could not keep shows here.
      if (close(fd) != 0) {
        discard();
        return -1;
      }
    } else {
      close(fd);
      if (write_named(name) != 0) return -1;  // the unnamed file cannot be linked here
    }
  }
  if (temp_name_.empty()) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int UnpublishedFile::sync() {
  if (fd_ >= 0) return fdatasync(fd_);
  if (temp_name_.empty()) {
    errno = EINVAL;
    return -1;
  }
  // The private file of the fallback was closed once written.
  const int fd = open(temp_name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool synced = fdatasync(fd) == 0;
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return synced ? 0 : -1;
}

int UnpublishedFile::publish_exchanging(const std::string& name, const std::string& previous_name) {
  if (take_private_name(name) != 0) return -1;
  const char* const temp = temp_name_.c_str();
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, name.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) {
      // Nothing has the name yet: there is no old file to keep.
      if (std::rename(temp, name.c_str()) != 0) {
        discard();
        return -1;
      }
      temp_name_.clear();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      discard();
      return -1;
    }
    // The file system has no exchange: the old file is linked as the
    // previous one or, without hard links, renamed there, which leaves a
    // moment without name.
    if (link_over(name, previous_name) != 0 && errno != ENOENT)
      std::rename(name.c_str(), previous_name.c_str());
    if (std::rename(temp, name.c_str()) != 0) {
      discard();
      return -1;
    }
    temp_name_.clear();
    return 0;
  }
  // The private name now holds what name held. A folder that took the name
  // after the caller looked is not the caller's to move: it goes back.
  struct stat info;
  if (lstat(temp, &info) == 0 && S_ISDIR(info.st_mode)) {
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) discard();
    errno = EISDIR;
    return -1;
  }
  if (std::rename(temp, previous_name.c_str()) != 0) {
    discard();
    return -2;
  }
  temp_name_.clear();
  return 0;
}

int UnpublishedFile::publish_replacing(const std::string& name) {
  if (take_private_name(name) != 0) return -1;
  // The rename follows the link at once: only a kill between the two can
  // leave the private name behind.
  if (std::rename(temp_name_.c_str(), name.c_str()) != 0) {
    discard();
    return -1;
  }
  temp_name_.clear();
  return 0;
}

int link_over(const std::string& from, const std::string& to) {
  // Invocations side by side may each make the link: one that finds to
  // taken again removes it again, a bounded number of times.
  constexpr int ATTEMPTS = 100;
  bool removed = false;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (link(from.c_str(), to.c_str()) == 0) return 0;
    // A file that another process renames a new one over while it is being
    // linked is gone by then (ENOENT): once to is removed, the link is made
    // again, to the new file. Before, to is left alone.
    if (errno == ENOENT && removed) continue;
    if (errno != EEXIST) return -1;
    if (unlink(to.c_str()) != 0 && errno != ENOENT) return -1;
    removed = true;
  }
  return -1;
}

}  // namespace vantrel
