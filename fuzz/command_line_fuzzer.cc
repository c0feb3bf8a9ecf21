// libFuzzer target: the long-form command line, parsed and validated as an
// invocation does it.
//
// Input layout: the low bit of byte 0 chooses 15 arguments (0) or 16 (1,
// with results_filename); the remaining bytes are the arguments, separated
// by NUL bytes as in a real argument vector. Missing arguments are empty,
// pieces beyond the last argument are ignored.
//
// Besides the sanitizers, the target checks that the parse keeps the
// arguments and derives the counts as documented, and that a parameter set
// that passes validation lies inside the bounds the rest of the program
// relies on (array sizes, option ranges); it aborts when one does not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/params.h"
#include "staircase/limits.h"
#include "staircase/rules.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "command_line_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int n_args = (data[0] & 1) ? 16 : 15;
  std::string args[16];
  int arg_idx = 0;
  for (std::size_t at = 1; at < size && arg_idx < n_args; ++at) {
    if (data[at] == '\0')
      ++arg_idx;
    else
      args[arg_idx] += static_cast<char>(data[at]);
  }
  const char* argv[18] = {"vantrel"};
  for (int idx = 0; idx < n_args; ++idx) argv[idx + 1] = args[idx].c_str();
  argv[n_args + 1] = nullptr;

  vantrel::Params params;
  if (vantrel::parse_command_line(n_args + 1, argv, params) != vantrel::ParseOutcome::run)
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
  if (n_failed > 0) return 0;

  // What an accepted parameter set guarantees to the runs and reports.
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
  return 0;
}
