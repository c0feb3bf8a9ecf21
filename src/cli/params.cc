/*
 * Turns the argument list into a Params, or prints the usage text or version banner, and then
 * tests the settings against the compiled limits. parse_command_line picks the form by the number
 * of arguments, sends each number through int_argument or real_argument, which warn about leftover
 * characters, and derives the reversal counts last, from the converted values. No number is
 * refused while parsing: an unusable value is still stored. It is check_params, run on the filled
 * Params, that counts such failures through check_errors_in_main.
 */
#include "cli/params.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/version.h"
#include "results/output_plan.h"
#include "staircase/limits.h"
#include "staircase/print_value.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

// Matches by prefix: one or two dashes, then the letter, whatever follows, so "-hx" and "--hello"
// both match 'h'. Each && stops at the terminator of a short argument such as "" or "-", so
// nothing past its end is read.
bool is_switch(const char* arg, char letter) {
  return (arg[0] == '-' && arg[1] == letter) ||
         (arg[0] == '-' && arg[1] == '-' && arg[2] == letter);
}

// Sums of user-given counts wrap as 32-bit integers instead of overflowing,
// so absurd values reach the range checks rather than undefined behaviour.
int wrapping_add(int a, int b) {
  // Unsigned addition is modulo 2^32, where signed overflow would be undefined. For example
  // 2147483647 + 12 gives -2147483637.
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// The argument as it was given, for a message: quotes and backslashes
// escaped, and every byte outside printable ASCII as \xHH, so that the
// message stays one line whatever the argument holds.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    // Where char is signed, a byte from 0x80 up would be negative, and %02x would print it widened
    // with leading f digits.
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7f) {
      // The escape takes four characters and a terminator, as a byte has at most two hex digits.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// After a number was read from text up to end: the warning line when
// anything but white space is left, value_read being what the program
// takes. A text without a number (end == text), an empty one too, is read
// as 0 and said so.
void warn_of_unread_characters(const char* name, const char* text, const char* end,
                               const char* value_read) {
  const char* rest = end;
  while (*rest && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
  // Both conditions are needed: an empty or blank text also has nothing left over, but its end is
  // still at text, and it must be warned about.
  if (*rest == '\0' && end != text) return;
  std::fprintf(stderr, "Warning: %s is %s: %s, read as %s\n", name, quoted(text).c_str(),
               end == text ? "no number at its start" : "characters after its number ignored",
               value_read);
}

// An integer position, with its warning when characters follow its number.
std::int32_t int_argument(const char* name, const char* text) {
  const std::int32_t value = parse_int_argument(text);
  // This second strtoll call is only for the end position. Its base has to stay the same as in
  // parse_int_argument, or the warning would describe a different number from the one stored.
  char* end = nullptr;
  (void)std::strtoll(text, &end, 10);
  // Room for the longest case, "-2147483648", which is 11 characters and a terminator. The value
  // is shown after the cut to 32 bits, so "4294967297x" is reported as read as 1.
  char value_read[16];
  std::snprintf(value_read, sizeof value_read, "%ld", static_cast<long>(value));
  warn_of_unread_characters(name, text, end, value_read);
  return value;
}

// A level, step size or cutoff, read as atof reads it, with its warning
// when characters follow its number; the value read is shown in the
// shortest form that reads back as the same double.
double real_argument(const char* name, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The terminator is stored at the position write_shortest returns, before the buffer is used as
  // a C string.
  char value_read[64];
  *write_shortest(value_read, value) = '\0';
  warn_of_unread_characters(name, text, end, value_read);
  return value;
}

}  // namespace

std::int32_t parse_int_argument(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  // Going through uint32_t keeps the value modulo 2^32, and the signed cast then reinterprets
  // those bits: "-4294967295" leaves 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The test file holds this text character for character, with the program name in three places, so
// the two must change together.
void print_usage(const char* program_name) {
  std::fprintf(stderr, "\n\nUsage:\n\n%s\n", program_name);
  std::fprintf(stderr, " or\n");
  std::fprintf(stderr, "%s rand_seed    (integer-valued seed)\n", program_name);
  std::fprintf(stderr, " or...\n");
  std::fprintf(stderr, "%s\n  n_initial_changepoints  n_final_changepoints  n_repeats  \n",
               program_name);
  std::fprintf(stderr, "  starting_level  starting_step_size  final_step_size\n");
  std::fprintf(stderr, "  expt_opt  adaptive_opt  pfn_opt\n");
  std::fprintf(stderr, "  stdev_cutoff_value\n");
  std::fprintf(stderr, "  save_separately_flag  display_opt\n");
  std::fprintf(stderr, "  seed\n");
  std::fprintf(stderr, "  coeff_set_idx  pfn_coefficient_filename\n");
  std::fprintf(stderr, "  [results_filename]\n(all on one line)\n\n");
  std::fprintf(stderr, "Short form:\n");
  std::fprintf(stderr, "  uses default parameters given in source code;\n  output is to stdout.\n");
  std::fprintf(stderr, "Long form:\n");
  std::fprintf(stderr, "  output is to stdout if results_filename is not specified.\n\n");
  std::fprintf(stderr, "pfn_coefficient_filename must exist and be in the correct format\n");
  std::fprintf(stderr, "for the type of psychometric function specified by pfn_opt.\n\n\n");
}

ParseOutcome parse_command_line(int argc, const char* const* argv, Params& params) {
  // An argc of 0 makes k -1, which ends in the usage text under the fallback name.
  const int k = argc - 1;
  const char* program_name = argc > 0 && argv[0] ? argv[0] : "vantrel";
  // This test also guards the indexing below: past it k is 0, 1, 15 or 16, so argv[15] exists
  // whenever the long form reads it. params is still untouched on this return.
  if (k != 0 && k != 1 && k != 15 && k != 16) {
    print_usage(program_name);
    return ParseOutcome::usage;
  }
  params.argc = argc;
  if (k == 1) {
    // The switches are tried before the seed, because "-h" would otherwise be read as seed 0 with
    // a warning. Other arguments with a dash, such as "-42", go on to the seed.
    if (is_switch(argv[1], 'h')) {
      print_usage(program_name);
      return ParseOutcome::usage;
    }
    if (is_switch(argv[1], 'v')) {
      std::fprintf(stdout, "\nvantrel  Version %s\n\n", VANTREL_VERSION);
      return ParseOutcome::version;
    }
    params.seed = int_argument("rand_seed", argv[1]);
  } else if (k >= 15) {
    // Conversion runs in position order, which is also the order of the warnings. Fields that a
    // form does not assign keep what the caller passed in, so a fresh Params is needed to get the
    // defaults.
    params.n_initial_changepoints = int_argument("n_initial_changepoints", argv[1]);
    params.n_final_changepoints = int_argument("n_final_changepoints", argv[2]);
    params.n_repeats = int_argument("n_repeats", argv[3]);
    params.starting_level = real_argument("starting_level", argv[4]);
    params.starting_step_size = real_argument("starting_step_size", argv[5]);
    params.final_step_size = real_argument("final_step_size", argv[6]);
    params.expt_opt = int_argument("expt_opt", argv[7]);
    params.adaptive_opt = int_argument("adaptive_opt", argv[8]);
    params.pfn_opt = int_argument("pfn_opt", argv[9]);
    params.stdev_cutoff_value = real_argument("stdev_cutoff_value", argv[10]);
    params.save_separately_flag = int_argument("save_separately_flag", argv[11]);
    params.display_opt = int_argument("display_opt", argv[12]);
    params.seed = int_argument("seed", argv[13]);
    params.coeff_set_idx = int_argument("coeff_set_idx", argv[14]);
    params.pfn_coefficient_filename = argv[15];
    if (k == 16) {
      params.has_results_filename = true;
      params.results_filename = argv[16];
    }
  }
  // These copy the very constants that checks 1 and 2 compare against, so a parsed set passes
  // both.
  params.max_num_conds = MAX_NUM_CONDS;
  params.reversal_highest_index = REVERSAL_HIGHEST_IDX;
  // Derived after the conversions, since both counts may have been replaced: 20 and 12 give 32
  // reversals and a last index of 31. Counts of 0 and 0 give 0 and -1, which checks 14 and 15
  // report.
  params.max_num_reversals =
      wrapping_add(params.n_initial_changepoints, params.n_final_changepoints);
  params.last_main_reversal_idx = wrapping_add(params.max_num_reversals, -1);
  return ParseOutcome::run;
}

// No check returns early, so one call reports every failure, in ascending number. The twelve
// parameters are all int, so arguments swapped by a caller would still compile.
int check_errors_in_main(int max_num_conds, int max_num_repeats, int max_num_reversals,
                         int num_reversals_used, int first_main_reversal_idx,
                         int last_main_reversal_idx, int reversal_highest_index, int argc,
                         int expt_opt, int display_opt, int save_separately_flag,
                         int adaptive_opt) {
  int n_failed = 0;
  bool maximum_exceeded = false;
  auto fail = [&n_failed]() { ++n_failed; };

  // Checks 1 to 6: a parameter above the compiled maximum it is bounded by.
  struct MaximumCheck {
    const char* message;  // takes the value, then the maximum
    int value;
    int maximum;
  };
  // Table order is print order. Each message is used as a printf format and needs exactly two %d,
  // in the order value, maximum.
  const MaximumCheck maximum_checks[] = {
      {"error 1:  reversal_highest_index (%d) > REVERSAL_HIGHEST_IDX (%d)\n",
       reversal_highest_index, REVERSAL_HIGHEST_IDX},
      {"error 2: max_num_conds (%d) > MAX_NUM_CONDS (%d)\n", max_num_conds, MAX_NUM_CONDS},
      {"error 3: max_num_repeats (%d) > MAX_NUM_REPEATS (%d)\n", max_num_repeats, MAX_NUM_REPEATS},
      {"error 4: num_reversals_used (%d) > NUM_REVERSALS_USED (%d)\n", num_reversals_used,
       NUM_REVERSALS_USED},
      {"error 5: max_num_reversals (%d) > MAX_NUM_REVERSALS (%d)\n", max_num_reversals,
       MAX_NUM_REVERSALS},
      {"error 6: last_main_reversal_idx (%d) > LAST_MAIN_REVERSAL_IDX (%d)\n",
       last_main_reversal_idx, LAST_MAIN_REVERSAL_IDX},
  };
  for (const MaximumCheck& check : maximum_checks) {
    // The maximum itself is allowed: 30000 repeats pass and 30001 fail when the limit is 30000.
    if (check.value <= check.maximum) continue;
    std::fprintf(stderr, check.message, check.value, check.maximum);
    fail();
    maximum_exceeded = true;
  }
  // Wraps just as parse_command_line does, so a derived index agrees with its count even for
  // absurd input.
  const int reversals_less_one = wrapping_add(max_num_reversals, -1);
  if (last_main_reversal_idx != reversals_less_one) {
    std::fprintf(stderr, "error 7: last_main_reversal_idx (%d) != max_num_reversals-1 (%d)\n",
                 last_main_reversal_idx, reversals_less_one);
    fail();
  }
  const int first_plus_used = wrapping_add(first_main_reversal_idx, num_reversals_used);
  if (max_num_reversals != first_plus_used) {
    std::fprintf(stderr,
                 "error 8: max_num_reversals (%d) != first_main_reversal_idx+num_reversals_used "
                 "(%d)\n",
                 max_num_reversals, first_plus_used);
    fail();
  }
  // An argc of 17 is the program name and 16 arguments, the one accepted count that includes
  // results_filename.
  if (display_needs_results_file(display_opt) && argc != 17) {
    std::fprintf(stderr,
                 "error 9.  Only use display_opt = 5 if passing results_filename to this "
                 "program.\n");
    fail();
  }
  // Checks 10 to 15: a derived count below its least value. (Check 15's
  // message says "< 1" of a test against 0.)
  struct MinimumCheck {
    const char* message;  // takes the value
    int value;
    int minimum;
  };
  // The last index may be 0 because a run with no initial and one final changepoint has a single
  // reversal, at index 0.
  const MinimumCheck minimum_checks[] = {
      {"error 10: reversal_highest_index (%d) < 1\n", reversal_highest_index, 1},
      {"error 11: max_num_conds (%d) < 1\n", max_num_conds, 1},
      {"error 12: max_num_repeats (%d) < 1\n", max_num_repeats, 1},
      {"error 13: num_reversals_used (%d) < 1\n", num_reversals_used, 1},
      {"error 14: max_num_reversals (%d) < 1\n", max_num_reversals, 1},
      {"error 15: last_main_reversal_idx (%d) < 1\n", last_main_reversal_idx, 0},
  };
  for (const MinimumCheck& check : minimum_checks) {
    if (check.value >= check.minimum) continue;
    std::fprintf(stderr, check.message, check.value);
    fail();
  }
  if (save_separately_flag != 0 && save_separately_flag != 1) {
    std::fprintf(stderr, "error 16: save_separately_flag (%d) is not 0 or 1\n",
                 save_separately_flag);
    fail();
  }
  if (!is_display_opt(display_opt)) {
    std::fprintf(stderr, "error 17: display_opt (%d) is not in the range 0-5\n", display_opt);
    fail();
  }
  if (expt_opt < 2) {
    std::fprintf(stderr, "error 18: expt_opt (%d) is out of range (must be 2 or more)\n", expt_opt);
    fail();
  }
  // A negative start can hide from the other checks: -3 initial and 12 final give 9 reversals and
  // last index 8, both within limits.
  if (first_main_reversal_idx < 0) {
    std::fprintf(stderr, "error 19: first_main_reversal_idx (%d) < 0\n", first_main_reversal_idx);
    fail();
  }
  if (!is_known_adaptive_opt(adaptive_opt)) {
    std::fprintf(stderr, "error 20: adaptive_opt (%d) is not one of 2, -2, 3, -3, 4, -4, 999\n",
                 adaptive_opt);
    fail();
  }

  // Printed once, after all the check lines, however many maxima were exceeded.
  if (maximum_exceeded) {
    std::fprintf(stderr, "If you are seeing this message,\n");
    std::fprintf(stderr, "it means that one or more program variables (lowercase)\n");
    std::fprintf(stderr, "exceeded the compiled maximum constant value (capitals).\n");
    std::fprintf(stderr, "Either reduce the program variable value,\n");
    std::fprintf(stderr, "or increase the maximum constant in the source code,\n");
    std::fprintf(stderr, "then recompile and rerun with the same program arguements\n");
  }
  return n_failed;
}

// The initial changepoints take indexes 0 to n_initial - 1, so their count is also the index of
// the first main one: with 20 and 12, the main ones are 20 to 31. Levels, step sizes, the cutoff,
// pfn_opt and coeff_set_idx are not passed on, so a result of 0 says nothing about them.
int check_params(const Params& p) {
  return check_errors_in_main(p.max_num_conds, p.n_repeats, p.max_num_reversals,
                              p.n_final_changepoints, p.n_initial_changepoints,
                              p.last_main_reversal_idx, p.reversal_highest_index, p.argc,
                              p.expt_opt, p.display_opt, p.save_separately_flag, p.adaptive_opt);
}

}  // namespace vantrel
