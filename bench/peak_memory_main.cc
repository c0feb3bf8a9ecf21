// vantrel-peak-memory: run a command with its output sent to /dev/null and
// print the peak resident memory of that process, in KiB, as the kernel
// counts it. The command starts from this small program, not from a
// script's interpreter, so what is counted before it begins is this
// program's own few hundred KiB.
//
//   vantrel-peak-memory COMMAND [ARG ...]   prints e.g. "3816"; status 0
//   when the command ended with status 0, else 1 after a message.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantrel-peak-memory COMMAND [ARG ...]\n");
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("vantrel-peak-memory: fork");
    return 1;
  }
  if (child == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("vantrel-peak-memory: wait4");
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vantrel-peak-memory: %s did not end with status 0\n", argv[1]);
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}
