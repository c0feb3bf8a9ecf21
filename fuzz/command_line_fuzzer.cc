// libFuzzer target: the command line in every form, parsed and validated
// as an invocation does it, and the validation's checks on their own.
//
// Input layout: bits 1 and 2 of byte 0 choose what is run, bit 0 a variant:
//   0  the long form: 15 arguments (bit 0 clear) or 16, with results_filename;
//   1  the short form: no argument (bit 0 clear) or one (a seed, or a usage
//      or version switch);
//   2  any number of arguments, byte 1 modulo 20 (mostly the usage text);
//   3  check_errors_in_main with twelve values taken from the following
//      bytes, four each (little-endian, signed), 0 where the input ends:
//      this reaches the checks that no parsed command line can fail.
// For 0 to 2 the remaining bytes are the arguments, separated by NUL bytes
// as in a real argument vector; missing arguments are empty, pieces beyond
// the last are ignored.
//
// Besides the sanitizers, the target checks that the parse keeps the
// arguments and derives the counts as documented, that each form ends as
// documented, and that a parameter set that passes validation lies inside
// the bounds the rest of the program relies on (array sizes, option
// ranges); it aborts when one does not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/params.h"
#include "staircase/limits.h"
#include "staircase/rules.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "command_line_fuzzer: %s\n", what);
  std::abort();
}

constexpr int MAX_ARGS = 19;

// Split the bytes from at on into n_args arguments.
void split_arguments(const std::uint8_t* data, std::size_t size, std::size_t at, int n_args,
                     std::string (&args)[MAX_ARGS]) {
  int arg_idx = 0;
  for (; at < size && arg_idx < n_args; ++at) {
    if (data[at] == '\0')
      ++arg_idx;
    else
      args[arg_idx] += static_cast<char>(data[at]);
  }
}

// What an accepted parameter set guarantees to the runs and reports.
void check_accepted(const vantrel::Params& params) {
  using namespace vantrel;
  if (params.n_repeats < 1 || params.n_repeats > MAX_NUM_REPEATS) broken("n_repeats accepted");
  if (params.n_final_changepoints < 1 || params.n_final_changepoints > NUM_REVERSALS_USED)
    broken("n_final_changepoints accepted");
  if (params.n_initial_changepoints < 0) broken("negative n_initial_changepoints accepted");
  if (params.max_num_reversals > MAX_NUM_REVERSALS ||
      params.last_main_reversal_idx > LAST_MAIN_REVERSAL_IDX ||
      params.last_main_reversal_idx < params.n_initial_changepoints)
    broken("changepoint counts accepted");
  if (params.display_opt < 0 || params.display_opt > 5) broken("display_opt accepted");
  if (params.display_opt == 5 && !params.has_results_filename)
    broken("display_opt 5 without results file accepted");
  if (params.save_separately_flag != 0 && params.save_separately_flag != 1)
    broken("save_separately_flag accepted");
  if (params.expt_opt < 2) broken("expt_opt accepted");
  if (!is_known_adaptive_opt(params.adaptive_opt)) broken("adaptive_opt accepted");
}

// Parse the arguments as the program's command line (argv[0] "vantrel").
vantrel::ParseOutcome parse(const std::string (&args)[MAX_ARGS], int n_args,
                            vantrel::Params& params) {
  const char* argv[MAX_ARGS + 2] = {"vantrel"};
  for (int idx = 0; idx < n_args; ++idx) argv[idx + 1] = args[idx].c_str();
  argv[n_args + 1] = nullptr;
  return vantrel::parse_command_line(n_args + 1, argv, params);
}

// The arguments as a run of the long form: check what the parse promises.
void fuzz_long_form(const std::string (&args)[MAX_ARGS], int n_args) {
  vantrel::Params params;
  if (parse(args, n_args, params) != vantrel::ParseOutcome::run)
    broken("the long form was not taken as a run");
  if (params.argc != n_args + 1) broken("argc not kept");
  if (params.pfn_coefficient_filename != args[14]) broken("coefficient file name not kept");
  if (params.has_results_filename != (n_args == 16)) broken("results_filename presence");
  if (n_args == 16 && params.results_filename != args[15]) broken("results file name not kept");
  const std::uint32_t sum = static_cast<std::uint32_t>(params.n_initial_changepoints) +
                            static_cast<std::uint32_t>(params.n_final_changepoints);
  if (params.max_num_reversals != static_cast<std::int32_t>(sum) ||
      params.last_main_reversal_idx != static_cast<std::int32_t>(sum - 1))
    broken("derived counts");

  const int n_failed = vantrel::check_params(params);
  if (n_failed < 0) broken("negative failure count");
  if (n_failed == 0) check_accepted(params);
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Any number of arguments: the long form, the short form, a switch, or the
// usage text.
void fuzz_other_form(const std::string (&args)[MAX_ARGS], int n_args) {
  if (n_args == 15 || n_args == 16) {
    fuzz_long_form(args, n_args);
    return;
  }
  vantrel::Params params;
  const vantrel::ParseOutcome outcome = parse(args, n_args, params);
  using vantrel::ParseOutcome;
  const vantrel::Params defaults;
  if (n_args == 0 || n_args == 1) {
    const std::string& arg = args[0];
    ParseOutcome want = ParseOutcome::run;
    if (n_args == 1 && (starts_with(arg, "-h") || starts_with(arg, "--h")))
      want = ParseOutcome::usage;
    else if (n_args == 1 && (starts_with(arg, "-v") || starts_with(arg, "--v")))
      want = ParseOutcome::version;
    if (outcome != want) broken("the short form ended in the wrong way");
    if (outcome != ParseOutcome::run) return;
    // Only the seed may differ from the defaults.
    if (n_args == 0 && params.seed != defaults.seed) broken("short form seed");
    if (params.n_repeats != defaults.n_repeats || params.display_opt != defaults.display_opt ||
        params.pfn_coefficient_filename != defaults.pfn_coefficient_filename ||
        params.has_results_filename || params.argc != n_args + 1 ||
        params.max_num_reversals != defaults.max_num_reversals)
      broken("the short form changed more than the seed");
    const int n_failed = vantrel::check_params(params);
    if (n_failed != 0) broken("the defaults fail validation");
    check_accepted(params);
    return;
  }
  if (outcome != ParseOutcome::usage) broken("a wrong argument count did not give the usage");
}

// The checks themselves, with any values.
void fuzz_checks(const std::uint8_t* data, std::size_t size) {
  int values[12] = {};
  for (int idx = 0; idx < 12; ++idx) {
    std::uint32_t bits = 0;
    for (int byte = 0; byte < 4; ++byte) {
      const std::size_t at = 1 + static_cast<std::size_t>(idx) * 4 + static_cast<std::size_t>(byte);
      if (at < size) bits |= static_cast<std::uint32_t>(data[at]) << (8 * byte);
    }
    values[idx] = static_cast<std::int32_t>(bits);
  }
  constexpr int N_CHECKS = 20;
  const int n_failed = vantrel::check_errors_in_main(values[0], values[1], values[2], values[3],
                                                     values[4], values[5], values[6], values[7],
                                                     values[8], values[9], values[10], values[11]);
  if (n_failed < 0 || n_failed > N_CHECKS) broken("failure count outside 0 to 20");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int variant = data[0] & 1;
  std::string args[MAX_ARGS];
  switch ((data[0] >> 1) & 3) {
    case 0: {
      const int n_args = variant ? 16 : 15;
      split_arguments(data, size, 1, n_args, args);
      fuzz_long_form(args, n_args);
      break;
    }
    case 1: {
      split_arguments(data, size, 1, variant, args);
      fuzz_other_form(args, variant);
      break;
    }
    case 2: {
      const int n_args = size > 1 ? data[1] % 20 : 0;
      split_arguments(data, size, 2, n_args, args);
      fuzz_other_form(args, n_args);
      break;
    }
    default:
      fuzz_checks(data, size);
      break;
  }
  return 0;
}
