#include "staircase/run_block.h"

#include <cstring>

#include "staircase/rules.h"
#include "staircase/run_block_inline.h"

namespace vantrel {

char change_char[3] = {' ', ' ', ' '};

namespace {

// What init_expt_opt and init_adaptive_params gave for the options of the
// latest run. Both are lookups without other effects, so their results are
// kept and copied into the next run with the same options: formatting the
// three names took longer than a tenth of a default run's trials.
struct MemoName {
  NameBuf text = "";
  std::size_t size = 1;  ///< bytes of text with its terminator
};

struct SetupMemo {
  bool has_expt = false;
  int expt_opt = 0;
  double perfect = 0;
  double chance = 0;
  MemoName expt_name;

  bool has_rule = false;
  int adaptive_opt = 0;
  int num_correct_needed = 0;
  int num_incorrect_needed = 0;
  int rule_sign = 0;
  MemoName rule_long_name;
  MemoName adaptive_name;
};
SetupMemo setup_memo;

void remember_size(MemoName& name) { name.size = std::strlen(name.text) + 1; }

void copy_name(NameBuf& to, const MemoName& from) { std::memcpy(to, from.text, from.size); }

}  // namespace

namespace run_block_detail {

void set_up_run(int expt_opt, int adaptive_opt, int setup_switch, NameBuf& expt_name,
                NameBuf& rule_long_name, NameBuf& adaptive_name, int& num_correct_needed,
                int& num_incorrect_needed, int& rule_sign) {
  SetupMemo& memo = setup_memo;
  if (setup_switch != 0) {
    if (!memo.has_expt || memo.expt_opt != expt_opt) {
      init_expt_opt(expt_opt, memo.perfect, memo.chance, memo.expt_name.text);
      remember_size(memo.expt_name);
      memo.expt_opt = expt_opt;
      memo.has_expt = true;
    }
    perfect_performance = memo.perfect;
    chance_performance = memo.chance;
    copy_name(expt_name, memo.expt_name);
  }

  // The rule's numbers belong to this run, so they are looked up whatever the
  // set-up switch says. They start at 0 in every run, which is what an
  // unknown rule leaves them at, so the memo holds the whole outcome.
  if (!memo.has_rule || memo.adaptive_opt != adaptive_opt) {
    memo.num_correct_needed = memo.num_incorrect_needed = memo.rule_sign = 0;
    init_adaptive_params(adaptive_opt, memo.num_correct_needed, memo.num_incorrect_needed,
                         memo.rule_sign, memo.rule_long_name.text, memo.adaptive_name.text);
    remember_size(memo.rule_long_name);
    remember_size(memo.adaptive_name);
    memo.adaptive_opt = adaptive_opt;
    memo.has_rule = true;
  }
  num_correct_needed = memo.num_correct_needed;
  num_incorrect_needed = memo.num_incorrect_needed;
  rule_sign = memo.rule_sign;
  copy_name(rule_long_name, memo.rule_long_name);
  copy_name(adaptive_name, memo.adaptive_name);
}

void write_trace_header(std::FILE* out, int run_idx, int n_repeats, std::int32_t seed,
                        const NameBuf& expt_name, const NameBuf& adaptive_name) {
  std::fprintf(out, "\nstarting run %d of %d\n", run_idx + 1, n_repeats);
  std::fprintf(out, "start seed = %10ld,  RAND_MAX = %ld\n\n", static_cast<long>(seed),
               static_cast<long>(RANDOM_MAX));
  std::fprintf(out, "%s  %s\n\n", expt_name, adaptive_name);
  std::fprintf(out,
               "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
               "< > cutpoint_vs_temp\n\n");
  std::fprintf(out, "trial   X correct change_idx cutpoint    temp   step_size  direction\n");
}

void publish_markers(const char markers[3]) { std::memcpy(change_char, markers, 3); }

}  // namespace run_block_detail

int run_block(PsychometricFn pfn, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
              double starting_level, double starting_step_size, double final_step_size,
              int max_num_reversals, int n_initial_changepoints, int expt_opt,
              int adaptive_opt, int setup_switch, int display_opt, std::FILE* out,
              NameBuf& expt_name, NameBuf& rule_long_name, NameBuf& adaptive_name,
              std::int32_t& running_seed, int run_idx, int n_repeats) {
  return run_block_with(pfn, run_arr, reversal_arr, starting_level, starting_step_size,
                        final_step_size, max_num_reversals, n_initial_changepoints, expt_opt,
                        adaptive_opt, setup_switch, display_opt, out, expt_name,
                        rule_long_name, adaptive_name, running_seed, run_idx, n_repeats);
}

}  // namespace vantrel
