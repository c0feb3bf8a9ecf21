#include "driver/driver.h"

#include <cstdio>

#include "cli/params.h"

namespace vantrel {

int run_vantrel(int argc, const char* const* argv) {
  Params params;
  if (parse_command_line(argc, argv, params) != ParseOutcome::run) return 1;
  if (check_params(params) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return 1;
  }
  return 0;
}

}  // namespace vantrel
