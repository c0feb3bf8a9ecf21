// vantrel-web-timing: the native time of the page's call, for the page's
// speed figure: REPEATS answers of one request through the same function
// the page calls, each timed, the median printed in seconds.
//
//   vantrel-web-timing REPEATS ARG...   (ARG: vantrel-exact's arguments)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "web/engine.h"

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 0;
  if (repeats < 1 || repeats > 100000) {
    std::fprintf(stderr, "usage: vantrel-web-timing REPEATS ARG...\n");
    return 2;
  }
  std::string args;
  for (int i = 2; i < argc; ++i) (args += argv[i]) += '\n';
  std::vector<double> seconds;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const char* reply = vantrel_web_answer(args.c_str());
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (reply[0] != '0') {
      std::fprintf(stderr, "%s\n", reply + 3);
      return 1;
    }
  }
  std::nth_element(seconds.begin(), seconds.begin() + repeats / 2, seconds.end());
  std::printf("%.9f\n", seconds[static_cast<std::size_t>(repeats / 2)]);
  return 0;
}
