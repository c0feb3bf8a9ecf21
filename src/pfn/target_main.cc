// vantrel-target: the threshold an adaptive rule tracks and the level where
// a coefficient file's psychometric function reaches it, with the function
// loaded and selected by the simulator's own code.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/version.h"
#include "pfn/coeff_file.h"
#include "pfn/select.h"
#include "pfn/target.h"
#include "staircase/print_value.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

// The stream is a parameter because the same text serves two ends: standard output for --help,
// standard error for a wrong number of arguments.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vantrel-target [--expt-opt N] adaptive_opt pfn_opt coeff_set_idx\n"
               "                      pfn_coefficient_filename starting_level\n"
               "       vantrel-target --help | --version\n");
}

// The two %g fields are filled from TARGET_SEARCH_HALF_WIDTH and 1 / TARGET_SCAN_STEP, 1000 and
// 256, so the text follows those constants when they change.
void print_help() {
  print_usage(stdout);
  std::fprintf(stdout,
               "\n"
               "Prints the percent correct that rule adaptive_opt tracks and the level where\n"
               "function pfn_opt, with set coeff_set_idx of pfn_coefficient_filename, reaches\n"
               "it: one line, the two numbers separated by a tab, each in the shortest form\n"
               "that reads back as the same double. The file is loaded and the function\n"
               "selected exactly as vantrel does it; --expt-opt (or --expt_opt, default 2)\n"
               "sets chance performance, 100/N percent, which the cumulative Gaussian\n"
               "(pfn_opt 6) and the logistic, Weibull and Gumbel (31 to 33) start from. The\n"
               "last three top out at 100 (1 - lambda) with their lapse rate lambda, so a\n"
               "rule may track a percentage they never reach.\n"
               "\n"
               "A rule that moves the level after n correct answers in a row and back after\n"
               "one incorrect answer settles where p^n = 1/2: rules 2 and -2 (and 999) track\n"
               "70.71 percent, 3 and -3 79.37, 4 and -4 84.09.\n"
               "\n"
               "The level is the crossing nearest starting_level within %g levels of it on\n"
               "either side: the sign change of the function minus the percentage is\n"
               "bracketed on a scan outward in steps of 1/%g level and bisected to two\n"
               "neighbouring doubles, of which the nearer to the percentage is printed.\n"
               "A jump across the percentage counts as a crossing, at the jump.\n"
               "\n"
               "Exit status: 0 when the line is printed (and for --help, --version); 1 when\n"
               "the function never reaches the percentage in that range, or for a bad\n"
               "argument, coefficient file or function, with a message on standard error.\n",
               TARGET_SEARCH_HALF_WIDTH, 1.0 / TARGET_SCAN_STEP);
}

// Accepts a base-10 number only when it takes up the whole text and fits an int. On failure value
// keeps what it held. An empty text fails because end stays at text, and "1x" because end stops at
// the x.
bool parse_int(const char* text, int& value) {
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number look out of range.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  // Where long has 64 bits, 3000000000 parses without an error yet does not fit an int, hence the
  // explicit bounds besides errno.
  if (end == text || *end != '\0' || errno != 0 || parsed < -2147483647 - 1L ||
      parsed > 2147483647L)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// strtod reports ERANGE both for a level beyond the largest double, which it
// makes infinite, and for one below the smallest normal double (1e-320, a
// subnormal, or 1e-400, which rounds to 0): only the first is refused.
bool parse_level(const char* text, double& value) {
  // Unlike parse_int, this writes value even when it returns false, so a caller must not use value
  // after a failure. The isfinite test also turns down "inf" and "nan", which strtod accepts.
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

// The name picks the wording: starting_level wants a finite number, a name with a leading dash is
// the option, and the rest are whole numbers. Returns 1 so that run can hand the result straight
// on as the exit status.
int bad_argument(const char* name, const char* text) {
  std::fprintf(stderr, "vantrel-target: %s %s is not %s\n", name, text,
               std::strcmp(name, "starting_level") == 0 ? "a finite number"
               : name[0] == '-'                         ? "a whole number of 2 or more"
                                                        : "a whole number");
  return 1;
}

// Each step returns 1 on failure, and the result line is printed only after all of them have
// succeeded, so a refused call gets a message on standard error and no partial line from here.
int run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_help();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vantrel-target %s\n", VANTREL_VERSION);
    return 0;
  }
  // Index of adaptive_opt in argv: 1 without the option, 3 when the option and its number come
  // first.
  int first = 1;
  int expt_opt = 2;
  // The option is spelt with a dash as the other tools spell theirs, or
  // with the underscore of the command line's parameter name.
  if (argc > 2 &&
      (std::strcmp(argv[1], "--expt-opt") == 0 || std::strcmp(argv[1], "--expt_opt") == 0)) {
    // With N = 1 chance performance would be 100 / 1 = 100 percent, leaving no room above it for a
    // function to rise.
    if (!parse_int(argv[2], expt_opt) || expt_opt < 2) return bad_argument(argv[1], argv[2]);
    first = 3;
  }
  // Exactly five arguments must follow the option. A rule such as -2 is not taken for an option,
  // since only the two spellings above are compared.
  if (argc - first != 5) {
    print_usage(stderr);
    return 1;
  }
  int adaptive_opt = 0, pfn_opt = 0, coeff_set_idx = 0;
  double starting_level = 0;
  const char* filename = argv[first + 3];
  if (!parse_int(argv[first], adaptive_opt)) return bad_argument("adaptive_opt", argv[first]);
  if (!parse_int(argv[first + 1], pfn_opt)) return bad_argument("pfn_opt", argv[first + 1]);
  if (!parse_int(argv[first + 2], coeff_set_idx))
    return bad_argument("coeff_set_idx", argv[first + 2]);
  if (!parse_level(argv[first + 4], starting_level))
    return bad_argument("starting_level", argv[first + 4]);

  double percent = 0;
  // Checked before the file is opened, so a number that is not a rule is reported even when the
  // file cannot be loaded either.
  if (tracked_percent(adaptive_opt, percent) != 0) {
    std::fprintf(stderr,
                 "vantrel-target: adaptive_opt %d is not a rule (2, -2, 3, -3, 4, -4 or 999)\n",
                 adaptive_opt);
    return 1;
  }

  NameBuf expt_name = "";
  // Must come before the search, because functions 6 and 31 to 33 start from chance performance: N
  // = 4 makes it 25 percent, and the level found moves with it.
  init_expt_opt(expt_opt, perfect_performance, chance_performance, expt_name);
  PfnCoeffs pfn_coeffs = {};
  PfnArr pfn_arr = {};
  NameBuf pfn_name = "";
  if (load_pfn_coeffs(pfn_opt, pfn_coeffs, filename, coeff_set_idx, nullptr) != 0) {
    std::fprintf(stderr, "vantrel-target: cannot load coefficient set %d of %s\n", coeff_set_idx,
                 filename);
    return 1;
  }
  const PsychometricFn pfn = initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name);
  // A null result means there is no usable function for this number and set. The search calls pfn,
  // so it must not be reached with null.
  if (!pfn) {
    std::fprintf(stderr, "vantrel-target: no function pfn_opt %d for set %d of %s\n", pfn_opt,
                 coeff_set_idx, filename);
    return 1;
  }

  double level = 0;
  // On failure level is untouched and is not printed. The message gives the range searched
  // instead: starting level 36 yields -964 and 1036.
  if (find_target_level(pfn, percent, starting_level, level) != 0) {
    std::fprintf(stderr,
                 "vantrel-target: %s (pfn_opt %d, set %d of %s) never reaches %.4f percent "
                 "correct between levels %g and %g\n",
                 pfn_name, pfn_opt, coeff_set_idx, filename, percent,
                 starting_level - TARGET_SEARCH_HALF_WIDTH,
                 starting_level + TARGET_SEARCH_HALF_WIDTH);
    return 1;
  }
  print_shortest(stdout, percent);
  std::fputc('\t', stdout);
  print_shortest(stdout, level);
  std::fputc('\n', stdout);
  // Standard output is buffered, so a failed write, to a full disk for instance, may show only at
  // the flush. Without this check the program could exit with 0 although the line was lost.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vantrel-target: writing standard output failed: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) { return vantrel::run(argc, argv); }
