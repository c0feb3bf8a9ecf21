#include "driver/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace vantrel {

int prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, as those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    const int open_errno = errno;
    if (opened >= 0) close(opened);
    if (fcntl(2, F_GETFD) != -1)
      std::fprintf(stderr, "Error: cannot open /dev/null for a closed standard stream: %s\n",
                   std::strerror(open_errno));
    return -1;
  }
  std::signal(SIGXFSZ, SIG_IGN);
  return 0;
}

}  // namespace vantrel
