#include "staircase/run_block.h"

#include <cstring>

#include "staircase/rules.h"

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
  run_block_detail::RunStart rule;
  MemoName rule_long_name;
  MemoName adaptive_name;
};
SetupMemo setup_memo;

void remember_size(MemoName& name) { name.size = std::strlen(name.text) + 1; }

void copy_name(NameBuf& to, const MemoName& from) { std::memcpy(to, from.text, from.size); }

// The start of a run: the experiment type (setup_switch != 0) and the
// rule, as init_expt_opt and init_adaptive_params give them.
void set_up_run(const RunSettings& s, run_block_detail::RunStart& rule) {
  SetupMemo& memo = setup_memo;
  if (s.setup_switch != 0) {
    if (!memo.has_expt || memo.expt_opt != s.expt_opt) {
      init_expt_opt(s.expt_opt, memo.perfect, memo.chance, memo.expt_name.text);
      remember_size(memo.expt_name);
      memo.expt_opt = s.expt_opt;
      memo.has_expt = true;
    }
    perfect_performance = memo.perfect;
    chance_performance = memo.chance;
    copy_name(*s.expt_name, memo.expt_name);
  }

  // The rule's numbers belong to this run, so they are looked up whatever the
  // set-up switch says. They start at 0 in every run, which is what an
  // unknown rule leaves them at, so the memo holds the whole outcome.
  if (!memo.has_rule || memo.adaptive_opt != s.adaptive_opt) {
    memo.rule = {};
    init_adaptive_params(s.adaptive_opt, memo.rule.num_correct_needed,
                         memo.rule.num_incorrect_needed, memo.rule.rule_sign,
                         memo.rule_long_name.text, memo.adaptive_name.text);
    remember_size(memo.rule_long_name);
    remember_size(memo.adaptive_name);
    memo.adaptive_opt = s.adaptive_opt;
    memo.has_rule = true;
  }
  rule = memo.rule;
  copy_name(*s.rule_long_name, memo.rule_long_name);
  copy_name(*s.adaptive_name, memo.adaptive_name);
}

void write_trace_header(const RunSettings& s, int run_idx, std::int32_t seed) {
  std::fprintf(s.trace, "\nstarting run %d of %d\n", run_idx + 1, s.n_repeats);
  std::fprintf(s.trace, "start seed = %10ld,  RAND_MAX = %ld\n\n", static_cast<long>(seed),
               static_cast<long>(RANDOM_MAX));
  std::fprintf(s.trace, "%s  %s\n\n", *s.expt_name, *s.adaptive_name);
  std::fprintf(s.trace,
               "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
               "< > cutpoint_vs_temp\n\n");
  std::fprintf(s.trace, "trial   X correct change_idx cutpoint    temp   step_size  direction\n");
}

}  // namespace

namespace run_block_detail {

RunStart start_run(const RunSettings& settings, std::int32_t running_seed, int run_idx) {
  RunStart start;
  set_up_run(settings, start);
  // The initial draw continues the generator as the previous run left it.
  start.initial_draw = uniform_draw_percent();
  vantrel::srandom(running_seed);
  if (settings.trace) write_trace_header(settings, run_idx, running_seed);
  return start;
}

}  // namespace run_block_detail

int run_block(const RunSettings& settings, TrialRecord* run_arr,
              ChangepointRecord* reversal_arr, std::int32_t& running_seed, int run_idx) {
  return run_block_detail::run_block_with(settings.pfn, settings, run_arr, reversal_arr,
                                          running_seed, run_idx);
}

}  // namespace vantrel
