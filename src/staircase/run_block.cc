#include "staircase/run_block.h"

#include "staircase/rules.h"

namespace vantrel {

char change_char[3] = {' ', ' ', ' '};

namespace {

void write_trace_header(const RunSettings& s, int run_idx, std::int32_t seed) {
  std::fprintf(s.trace, "\nstarting run %d of %d\n", run_idx + 1, s.n_repeats);
  std::fprintf(s.trace, "start seed = %10ld,  RAND_MAX = %ld\n\n", static_cast<long>(seed),
               static_cast<long>(RANDOM_MAX));
  std::fprintf(s.trace, "%s  %s\n\n", s.expt_name, s.adaptive_name);
  std::fprintf(s.trace,
               "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
               "< > cutpoint_vs_temp\n\n");
  std::fprintf(s.trace, "trial   X correct change_idx cutpoint    temp   step_size  direction\n");
}

}  // namespace

bool set_run_rule(RunSettings& settings, int adaptive_opt, NameBuf& rule_long_name,
                  NameBuf& adaptive_name) {
  // Zeroed because init_adaptive_params leaves them alone for an unknown rule; the lookup for
  // option -3 makes them 3, 1 and -1.
  int num_correct_needed = 0, num_incorrect_needed = 0, rule_sign = 0;
  init_adaptive_params(adaptive_opt, num_correct_needed, num_incorrect_needed, rule_sign,
                       rule_long_name, adaptive_name);
  // Stores a pointer, not the text: the caller's buffer must outlive every traced run that uses
  // these settings.
  settings.adaptive_name = adaptive_name;
  const bool counts = is_known_adaptive_opt(adaptive_opt) &&
                      detects_by_streak(num_correct_needed, num_incorrect_needed);
  settings.num_correct_needed = counts ? num_correct_needed : 0;
  settings.rule_sign = counts ? rule_sign : 0;
  return counts;
}

namespace run_block_detail {

double start_run(const RunSettings& settings, std::int32_t running_seed, int run_idx,
                 DrawBuffer& draws) {
  // The initial draw continues the generator as the previous run left it.
  const double initial_draw = uniform_draw_percent();
  seed_draws(running_seed, draws);
  if (settings.trace) write_trace_header(settings, run_idx, running_seed);
  return initial_draw;
}

namespace {

/// Which steps the moves of a trial on the level graph take, from the
/// changepoints recorded before it: until one short of the step switch both
/// moves take the initial step, from the switch on both the final one; in
/// the trial between, a move takes the final step when it records the
/// changepoint of the switch.
enum class TrialSteps { initial, switching, final };

}  // namespace

// Kept apart from its callers, so that it is compiled once, with the
// registers of its own loop.
[[gnu::noinline]] int run_trials_on_graph(const RunSettings& settings, int initial_direction,
                                          LevelNode* start, DrawBuffer& draws, TrialRecord* run_arr,
                                          ChangepointRecord* reversal_arr, char* markers_out,
                                          std::int32_t& last_draw) {
  const RunSettings s = settings;
  LevelGraph& graph = *s.graph;
  const int n_needed = s.num_correct_needed;
  // A move after which this many changepoints or more are recorded takes
  // the final step.
  const int final_from = s.n_initial_changepoints - 1;
  const int last_change_idx = s.max_num_reversals - 1;
  struct Found {
    const LevelNode* node;
    std::int32_t idx;
  };
  Found changepoints[MAX_NUM_REVERSALS + 1];
  // Draws computed at the first trial: enough for most runs of 32
  // changepoints (the default's take 98 trials on average); then more in
  // blocks as a run needs them.
  constexpr int kFirstDraws = 108;
  constexpr int kDrawBlock = 48;

  // draw_words[t] is the word of trial t's draw; draw_words[0, computed)
  // are computed.
  std::uint32_t* const draw_words = draws.words + draws.next;
  const int max_computed = DrawBuffer::LEN - draws.next;
  int computed = 0;
  LevelNode* node = start;
  int change_idx = -1;
  int correct_streak = 0;
  int along = initial_direction == s.rule_sign;
  int curr_trial = 0;
  int result = -1;

  // One trial; true when it ends the run.
  auto trial = [&]<TrialSteps kSteps>() {
    const LevelNode& here = *node;
    const int up = correct_streak + 1 == n_needed;
    // The node each answer leads to, from the state before it.
    LevelNode* if_correct = nullptr;
    LevelNode* if_incorrect = nullptr;
    if constexpr (kSteps == TrialSteps::switching) {
      if_correct = here.next[along ? ALONG_INITIAL : ALONG_FINAL];
      if_incorrect = here.next[along ? AGAINST_FINAL : AGAINST_INITIAL];
    } else {
      constexpr bool kFinal = kSteps == TrialSteps::final;
      if_correct = here.next[kFinal ? ALONG_FINAL : ALONG_INITIAL];
      if_incorrect = here.next[kFinal ? AGAINST_FINAL : AGAINST_INITIAL];
    }
    if_correct = up ? if_correct : node;  // a correct answer short of the streak stays

    const int correct = static_cast<std::int32_t>(draw_words[curr_trial] >> 1) <= here.threshold;
    LevelNode* const next = correct ? if_correct : if_incorrect;
    TrialRecord& record = run_arr[curr_trial];
    record.X = here.X;
    record.correct = static_cast<std::int16_t>(correct);
    changepoints[change_idx + 1] = {node, curr_trial};
    const int next_along = correct & (along | up);
    change_idx += along ^ next_along;
    along = next_along;
    correct_streak = (correct_streak + 1) & -(correct & (up ^ 1));
    node = next;
    return change_idx >= last_change_idx;
  };

  for (; curr_trial < MAX_TRIALS_PER_RUN; ++curr_trial) {
    if (curr_trial == computed) {
      const int block = computed == 0 ? kFirstDraws : kDrawBlock;
      const int to = computed + block < max_computed ? computed + block : max_computed;
      extend_sequence(draws.words, draws.next + computed, draws.next + to);
      computed = to;
    }
    if (!node->next[ALONG_INITIAL] && !add_moves(graph, *node, s.pfn)) return GRAPH_FULL;
    bool halts = false;
    if (change_idx < final_from - 1)
      halts = trial.template operator()<TrialSteps::initial>();
    else if (change_idx >= final_from)
      halts = trial.template operator()<TrialSteps::final>();
    else
      halts = trial.template operator()<TrialSteps::switching>();
    if (halts) {
      result = 0;
      break;
    }
  }
  const int n_drawn = result == 0 ? curr_trial + 1 : MAX_TRIALS_PER_RUN;
  if (n_drawn == computed)
    extend_sequence(draws.words, draws.next + computed, draws.next + computed + 1);
  last_draw = static_cast<std::int32_t>(draw_words[n_drawn] >> 1);
  draws.next += n_drawn + 1;
  for (int i = 0; i <= change_idx; ++i)
    reversal_arr[i] = {changepoints[i].node->X, changepoints[i].idx, 0};
  finish_counted_run(s, result, curr_trial, change_idx, correct_streak, along, initial_direction,
                     run_arr, reversal_arr, markers_out);
  return result;
}

}  // namespace run_block_detail

int run_block(const RunSettings& settings, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
              std::int32_t& running_seed, int run_idx) {
  // Passing the pointer as a value makes Fn the pointer type, so one instantiation serves
  // whichever function the settings hold.
  return run_block_detail::run_block_with(settings.pfn, settings, run_arr, reversal_arr,
                                          running_seed, run_idx);
}

}  // namespace vantrel
