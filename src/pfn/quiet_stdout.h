#pragma once
// Standard output silenced for a while: the coefficient loader lists the set
// and the function selection describes the function there, as the simulator
// shows them, but the companion programs and the benchmarks want neither.
//
// Example: { QuietStdout quiet; load_pfn_coeffs(...); initialize_pfn(...); }
// prints nothing; standard output is back when quiet goes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vantrel {

/// Sends standard output to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_fd_ = dup(STDOUT_FILENO);
    if (saved_fd_ < 0) return;
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      close(null_fd);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_fd_ < 0) return;
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_fd_ = -1;
};

}  // namespace vantrel
