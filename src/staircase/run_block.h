#pragma once
// One simulated staircase run.
//
// The initial direction is drawn from the generator in its current state,
// the generator is then reseeded with running_seed, every trial draws once,
// and on the way out running_seed is replaced by the next draw: the seed of
// the following run. A trial-by-trial trace goes to the trace stream, if any.
//
// The run is run_block_with below: its set-up and trace header are in
// run_block.cc, its trial loop is here, inline, so that a caller who knows
// the psychometric function when compiling (the function catalogue) can
// have it called by name and, with link-time optimisation, inlined into the
// loop. Through a pointer that call, with the registers it makes the loop
// save and restore, costs about a tenth of a trial.
//
// Given a level graph (RunSettings::graph, staircase/level_graph.h), an
// untraced run takes its trials on it instead (run_trials_on_graph): the
// function is evaluated once per level the invocation's runs visit, and a
// trial compares its draw as an integer and follows a pointer. That is the
// fastest trial for every function and rule; the others remain for traced
// runs and for runs whose levels the graph cannot hold.
//
// Example: with settings for 32 changepoints and pfn1, and rule 2U1D from
// set_run_rule(settings, 2, rule_long_name, adaptive_name),
// run_block(settings, run_arr, reversal_arr, seed, 0) and
// run_block_calling<pfn1>(settings, run_arr, reversal_arr, seed, 0) give
// the same run, byte for byte, and the same next seed, with
// settings.branch_free false or true.

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "staircase/changepoint.h"
#include "staircase/generator.h"
#include "staircase/level_graph.h"
#include "staircase/limits.h"
#include "staircase/print_value.h"
#include "staircase/records.h"
#include "staircase/shared_types.h"

namespace vantrel {

/// Trace markers of the latest run's last trial: changepoint '*', change of
/// level '.', direction of the latest change '^' or 'v' (blanks where none).
/// A run starts from blanks and sets them when it returns.
extern char change_char[3];

/// What every run of an invocation shares; the driver fills it once, the
/// rule with set_run_rule.
struct RunSettings {
  PsychometricFn pfn = nullptr;    ///< percent correct at a level
  double starting_level = 0;       ///< level of the first trial
  double starting_step_size = 0;   ///< step until the step switch
  double final_step_size = 0;      ///< step from the step switch on
  int max_num_reversals = 0;       ///< the run halts at this many changepoints
  int n_initial_changepoints = 0;  ///< the step switches at this many
  /// The adaptive rule: num_correct_needed correct answers in a row move the
  /// level by rule_sign steps, one incorrect answer by -rule_sign.
  int num_correct_needed = 0;
  int rule_sign = 0;
  std::FILE* trace = nullptr;  ///< the trial-by-trial trace; nullptr: none
  /// Untraced runs take the trial that does not branch on its answer (see
  /// run_trials_branch_free); the same runs either way.
  bool branch_free = false;
  /// The levels of the invocation's runs (staircase/level_graph.h), which
  /// untraced runs take their trials on while it has room; nullptr: none.
  /// The same runs either way. The caller empties it with
  /// reset_level_graph whenever the function, the steps or the rule change.
  LevelGraph* graph = nullptr;
  std::FILE* out = nullptr;        ///< the early-exit line
  const char* expt_name = "";      ///< for the trace header
  const char* adaptive_name = "";  ///< for the trace header
  int n_repeats = 0;               ///< runs of the invocation, for the trace
};

/// Look rule adaptive_opt up (init_adaptive_params) for the runs of one
/// invocation: its numbers into settings, its names into rule_long_name and
/// adaptive_name, which settings.adaptive_name then points at. Returns
/// false, with the numbers 0, for a rule outside the table or one that needs
/// more than one incorrect answer to move the level, which the run's
/// counting detection cannot follow (check_changepoint_by_streak).
[[nodiscard]] bool set_run_rule(RunSettings& settings, int adaptive_opt, NameBuf& rule_long_name,
                                NameBuf& adaptive_name);

/// Simulate run run_idx (from 0) into run_arr and reversal_arr. Returns 0
/// when it halted after max_num_reversals changepoints, -1 when it needed
/// more than MAX_TRIALS_PER_RUN trials (the early-exit line then goes to
/// out, traced or not). In both cases running_seed, the seed of
/// this run on entry, holds the next run's seed. The run writes the records
/// of its trials and its changepoint slots, nothing else: arrays reused
/// from run to run need no clearing.
/// REQUIRES: run_arr has MAX_TRIALS_PER_RUN records, reversal_arr 40;
/// 1 <= max_num_reversals <= 32; the rule set by set_run_rule.
[[nodiscard]] int run_block(const RunSettings& settings, TrialRecord* run_arr,
                            ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                            int run_idx);

/// A run_block: run_block itself or one of run_block_calling.
using RunBlockFn = int (*)(const RunSettings& settings, TrialRecord* run_arr,
                           ChangepointRecord* reversal_arr, std::int32_t& running_seed,
                           int run_idx);

/// run_block with kPfn called by name wherever run_block calls settings.pfn.
/// REQUIRES: what run_block requires, and settings.pfn is kPfn.
template <PsychometricFn kPfn>
int run_block_calling(const RunSettings& settings, TrialRecord* run_arr,
                      ChangepointRecord* reversal_arr, std::int32_t& running_seed, int run_idx);

// ---------------------------------------------------------------------------
// The run itself.

namespace run_block_detail {

/// Everything of a run before its first trial but the function's call: the
/// initial draw, taken from the generator as the previous run left it and
/// returned, then the reseeding with running_seed, straight into the run's
/// draw buffer (the generator takes the run's sequence when the run hands
/// the buffer back), and the trace header.
double start_run(const RunSettings& settings, std::int32_t running_seed, int run_idx,
                 DrawBuffer& draws);

/// The trials of one run, then the hand-over of the seed. Compiled apart
/// with and without the trace, so that the loop of an untraced run holds
/// nothing but its own work. The changepoints are detected by counting the
/// correct answers in a row (check_changepoint_by_streak), so the run array
/// is only written. The draws are taken and turned into percent one trial
/// ahead, so that the comparison waits only for the function and, after a
/// mispredicted one, the next trial's draw is already done; the draw taken
/// after the last trial is the hand-over seed. They come from a DrawBuffer,
/// the run's sequence laid out in a line.
///
/// run_trials_drawing is that loop over any source of draws: a type whose
/// draw(draws) gives the next value, 0 to RANDOM_MAX. It leaves the last
/// trial's markers in markers_out and the draw taken after the last trial
/// in last_draw, and touches nothing process-wide (the early-exit line
/// aside), so that runs on draws of their own can go side by side on
/// threads.
template <bool kTrace, typename Fn, typename Draws>
int run_trials_drawing(Fn pfn, const RunSettings& settings, int direction, Draws& draws,
                       TrialRecord* run_arr, ChangepointRecord* reversal_arr, char* markers_out,
                       std::int32_t& last_draw) {
  // A copy, so that the stores into the run's arrays, which might alias the
  // original as far as the compiler knows, do not reload it every trial.
  const RunSettings s = settings;

  double X = s.starting_level;
  double step_size = s.starting_step_size;
  int curr_trial = -1;
  int change_idx = -1;
  int correct_streak = 0;
  int change_level_flag = 0;
  int changepoint_flag = 0;
  int change_dir = 0;
  char markers[3] = {' ', ' ', ' '};
  int result = -1;

  // One draw ahead, then one per trial.
  std::int32_t next_draw = draw(draws);
  double next_temp = percent_of_draw(next_draw);
  for (;;) {
    ++curr_trial;
    if (curr_trial >= MAX_TRIALS_PER_RUN) {
      std::fprintf(s.out, "\n EARLY EXIT:  curr_trial = %d >= %d = MAX_TRIALS_PER_RUN\n",
                   curr_trial, MAX_TRIALS_PER_RUN);
      result = -1;
      break;
    }

    const double temp = next_temp;
    next_draw = draw(draws);
    next_temp = percent_of_draw(next_draw);
    const double cutpoint = pfn(X);
    // A not-a-number cutpoint fails the comparison and counts as incorrect.
    TrialRecord& trial = run_arr[curr_trial];
    trial.X = X;
    trial.correct = cutpoint >= temp ? 1 : 0;

    changepoint_flag = 0;
    check_changepoint_by_streak(reversal_arr, curr_trial, trial, correct_streak,
                                s.num_correct_needed, s.rule_sign, change_idx, changepoint_flag,
                                change_dir, direction, change_level_flag);

    // The direction marker is kept while the level stays put, so it shows
    // the latest change.
    markers[0] = changepoint_flag == 1 ? '*' : ' ';
    markers[1] = change_level_flag == 1 ? '.' : ' ';
    if (change_dir != 0) markers[2] = change_dir == 1 ? '^' : 'v';
    change_level_flag = 0;

    if constexpr (kTrace) {
      const char* cutpoint_vs_temp = cutpoint > temp ? "  >" : temp > cutpoint ? "<  " : " = ";
      std::fprintf(s.trace,
                   "%3d   %3.0f    %d %c%c%c   %2d       %6.2f %s %5.2f     %2.0f         "
                   "%2d\n",
                   curr_trial, print_value(trial.X), trial.correct, markers[0], markers[1],
                   markers[2], change_idx, print_value(cutpoint), cutpoint_vs_temp,
                   print_value(temp), print_value(step_size), direction);
    }

    // After the trace line, so the switching trial still shows the old step.
    if (change_idx >= s.n_initial_changepoints - 1) step_size = s.final_step_size;
    if (change_dir == -1)
      X -= step_size;
    else if (change_dir == 1)
      X += step_size;

    if (change_idx >= s.max_num_reversals - 1) {
      result = 0;
      if constexpr (kTrace) std::fprintf(s.trace, "halting_criterion = TRUE\n");
      break;
    }
  }
  std::memcpy(markers_out, markers, sizeof markers);
  last_draw = next_draw;
  return result;
}

/// The end of a run whose trials counted their answers as
/// run_trials_branch_free does, with reversal_arr[0, change_idx] holding the
/// changepoints' levels and trials: their directions, alternating from the
/// initial one, the early-exit line of an overrun, and the last trial's
/// markers in markers_out.
inline void finish_counted_run(const RunSettings& s, int result, int curr_trial, int change_idx,
                               int correct_streak, int along, int initial_direction,
                               const TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                               char* markers_out) {
  const int last_trial = result == 0 ? curr_trial : MAX_TRIALS_PER_RUN - 1;
  if (result != 0)
    std::fprintf(s.out, "\n EARLY EXIT:  curr_trial = %d >= %d = MAX_TRIALS_PER_RUN\n",
                 MAX_TRIALS_PER_RUN, MAX_TRIALS_PER_RUN);
  int direction = initial_direction;
  for (int i = 0; i <= change_idx; ++i) {
    reversal_arr[i].direction = direction;
    direction = -direction;
  }
  // The last trial's markers: a changepoint, a change of level (every
  // incorrect answer, a correct one that ended its streak), and the
  // direction of the latest change, which is the direction of travel.
  const bool last_turned = change_idx >= 0 && reversal_arr[change_idx].idx == last_trial;
  const bool last_moved = run_arr[last_trial].correct == 0 || correct_streak == 0;
  const int travel = along ? s.rule_sign : -s.rule_sign;
  markers_out[0] = last_turned ? '*' : ' ';
  markers_out[1] = last_moved ? '.' : ' ';
  markers_out[2] = travel == 1 ? '^' : 'v';
}

/// correct_X where cutpoint >= temp, else incorrect_X, without a branch.
/// With SSE2 the comparison leaves a mask in the register file of the
/// levels, so the chain from one level to the next stays there.
inline double select_level(double cutpoint, double temp, double correct_X, double incorrect_X) {
#if defined(__SSE2__)
  const __m128d mask = _mm_cmple_sd(_mm_set_sd(temp), _mm_set_sd(cutpoint));
  return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(mask, _mm_set_sd(correct_X)),
                                 _mm_andnot_pd(mask, _mm_set_sd(incorrect_X))));
#else
  return cutpoint >= temp ? correct_X : incorrect_X;
#endif
}

/// run_trials_drawing<false> with a trial that does not branch on its answer. The
/// answer is a coin, often near 0.7 for correct, so a branch on it
/// mispredicts on about a third of the trials. Here both answers' next
/// level are computed from the state before the answer, the comparison
/// selects one, and the counters move by bit operations on the answer; only
/// the function, the comparison and the selection lie on the chain from one
/// level to the next. The rule's state is the count of correct answers in a
/// row and whether the latest change of level went the way a correct answer
/// moves it (along; before the first, whether the initial direction goes
/// that way); the direction of travel follows from that once the level has
/// changed, which it has by the end of every run (every rule of the table
/// moves it within four trials). A trial stores
/// its changepoint, real or not, one slot past the latest in a local array,
/// where a real one stays and a false one is overwritten; the real ones go
/// to reversal_arr when the run ends, their directions alternating from
/// the initial one. The same runs, arrays, seeds and change_char as
/// run_trials_drawing<false>; for a function the predictor follows well (a slow
/// one, whose value it need not wait for, or a rule whose answers are nearly
/// all correct) the branch is faster, so the catalogue says where this one
/// is used.
///
/// Like run_trials_drawing, it takes its draws from any source and leaves
/// the last trial's markers in markers_out and the draw after the last trial
/// in last_draw.
template <typename Fn, typename Draws>
int run_trials_branch_free(Fn pfn, const RunSettings& settings, int initial_direction, Draws& draws,
                           TrialRecord* run_arr, ChangepointRecord* reversal_arr, char* markers_out,
                           std::int32_t& last_draw) {
  const RunSettings s = settings;
  const int n_needed = s.num_correct_needed;
  // The move of each answer after which i changepoints are recorded (i from
  // -1), the step switch applied: adding it is the run's X += or -= step.
  // A correct answer that does not move the level adds -0.0, which leaves
  // every level as it is (0.0 and -0.0 included): correct_move[0] holds
  // those, correct_move[1] the moves.
  constexpr int kSlots = MAX_NUM_REVERSALS + 2;
  double correct_move[2][kSlots];
  double incorrect_move[kSlots];
  for (int i = -1; i <= MAX_NUM_REVERSALS; ++i) {
    const double step =
        i >= s.n_initial_changepoints - 1 ? s.final_step_size : s.starting_step_size;
    correct_move[0][i + 1] = -0.0;
    correct_move[1][i + 1] = s.rule_sign > 0 ? step : -step;
    incorrect_move[i + 1] = s.rule_sign > 0 ? -step : step;
  }
  struct Found {
    double X;
    std::int32_t idx;
  };
  Found changepoints[MAX_NUM_REVERSALS + 1];

  double X = s.starting_level;
  int change_idx = -1;
  int correct_streak = 0;
  int along = initial_direction == s.rule_sign;
  int curr_trial = 0;
  int result = -1;

  std::int32_t next_draw = draw(draws);
  double next_temp = percent_of_draw(next_draw);
  for (; curr_trial < MAX_TRIALS_PER_RUN; ++curr_trial) {
    const double temp = next_temp;
    next_draw = draw(draws);
    next_temp = percent_of_draw(next_draw);
    const double cutpoint = pfn(X);

    // Both answers, from the state before this one.
    const int up = correct_streak + 1 == n_needed;
    const double X_if_correct = X + correct_move[up][change_idx + (up & (along ^ 1)) + 1];
    const double X_if_incorrect = X + incorrect_move[change_idx + along + 1];
    const double next_X = select_level(cutpoint, temp, X_if_correct, X_if_incorrect);

    const int correct = cutpoint >= temp;
    TrialRecord& trial = run_arr[curr_trial];
    trial.X = X;
    trial.correct = static_cast<std::int16_t>(correct);
    changepoints[change_idx + 1] = {X, curr_trial};
    const int next_along = correct & (along | up);
    change_idx += along ^ next_along;
    along = next_along;
    correct_streak = (correct_streak + 1) & -(correct & (up ^ 1));
    X = next_X;
    if (change_idx >= s.max_num_reversals - 1) {
      result = 0;
      break;
    }
  }
  for (int i = 0; i <= change_idx; ++i)
    reversal_arr[i] = {changepoints[i].X, changepoints[i].idx, 0};
  finish_counted_run(s, result, curr_trial, change_idx, correct_streak, along, initial_direction,
                     run_arr, reversal_arr, markers_out);
  last_draw = next_draw;
  return result;
}

/// What run_trials_on_graph returns when the graph has no room for a level
/// the run reaches; the run is then to be made again without it.
inline constexpr int GRAPH_FULL = -2;

/// run_trials_branch_free on the level graph (staircase/level_graph.h),
/// from node start, the node of the starting level: the draw of a trial is
/// compared as an integer with the threshold of its level's node, and the
/// next level is the node its move leads to, selected by the answer
/// without a branch. The rule's state moves as in run_trials_branch_free;
/// the steps of the moves (TrialSteps) change at most twice a run, so a
/// branch on them is seldom mispredicted and each kind of trial has its
/// moves' slots fixed. The draws are computed ahead in blocks, three words
/// at a time. The same runs, arrays, seeds and markers as
/// run_trials_branch_free; settings.pfn is evaluated only at levels new to
/// the graph. Returns GRAPH_FULL, having written nothing but the run's records,
/// when the graph runs out of room.
int run_trials_on_graph(const RunSettings& settings, int initial_direction, LevelNode* start,
                        DrawBuffer& draws, TrialRecord* run_arr, ChangepointRecord* reversal_arr,
                        char* markers_out, std::int32_t& last_draw);

/// The trials of one run on the run's draw buffer, seeded by start_run,
/// which the process-wide generator then takes back; the draw after the last
/// trial becomes running_seed and the markers change_char.
template <bool kTrace, typename Fn>
int run_trials(Fn pfn, const RunSettings& settings, int direction, TrialRecord* run_arr,
               ChangepointRecord* reversal_arr, std::int32_t& running_seed, DrawBuffer& draws) {
  static_assert(DrawBuffer::MAX_DRAWS >= MAX_TRIALS_PER_RUN + 1);
  int result = 0;
  if constexpr (!kTrace) {
    if (settings.branch_free) {
      result = run_trials_branch_free(pfn, settings, direction, draws, run_arr, reversal_arr,
                                      change_char, running_seed);
      return_draws(draws);
      return result;
    }
  }
  result = run_trials_drawing<kTrace>(pfn, settings, direction, draws, run_arr, reversal_arr,
                                      change_char, running_seed);
  return_draws(draws);
  return result;
}

/// The initial direction: the function at the starting level against the
/// run's initial draw, in percent.
template <typename Fn>
int initial_direction(Fn pfn, const RunSettings& s, double initial_draw) {
  return pfn(s.starting_level) >= initial_draw ? s.rule_sign : -s.rule_sign;
}

/// run_block on the level graph: the initial direction from the starting
/// level's threshold, the trials on the graph, and when the graph runs out
/// of room the same run again with the trial settings.branch_free says.
/// Returns GRAPH_FULL, having drawn nothing, when the graph has no room for
/// the starting level.
template <typename Fn>
int run_block_on_graph(Fn pfn, const RunSettings& s, TrialRecord* run_arr,
                       ChangepointRecord* reversal_arr, std::int32_t& running_seed) {
  LevelNode* const start = level_node(*s.graph, s.starting_level, s.pfn);
  if (!start) return GRAPH_FULL;
  // The initial draw continues the generator as the previous run left it.
  const std::int32_t initial_draw = vantrel::random();
  const int direction = initial_draw <= start->threshold ? s.rule_sign : -s.rule_sign;
  DrawBuffer draws;
  seed_draws(running_seed, draws);
  const int result = run_trials_on_graph(s, direction, start, draws, run_arr, reversal_arr,
                                         change_char, running_seed);
  if (result != GRAPH_FULL) {
    return_draws(draws);
    return result;
  }
  seed_draws(running_seed, draws);
  return run_trials<false>(pfn, s, direction, run_arr, reversal_arr, running_seed, draws);
}

/// run_block with the psychometric function called as pfn(X).
template <typename Fn>
int run_block_with(Fn pfn, const RunSettings& s, TrialRecord* run_arr,
                   ChangepointRecord* reversal_arr, std::int32_t& running_seed, int run_idx) {
  if (s.graph && !s.graph->full && !s.trace) {
    const int result = run_block_on_graph(pfn, s, run_arr, reversal_arr, running_seed);
    if (result != GRAPH_FULL) return result;
  }
  DrawBuffer draws;
  const double initial_draw = start_run(s, running_seed, run_idx, draws);
  // The initial draw was taken before the reseeding.
  const int direction = initial_direction(pfn, s, initial_draw);
  if (s.trace)
    return run_trials<true>(pfn, s, direction, run_arr, reversal_arr, running_seed, draws);
  return run_trials<false>(pfn, s, direction, run_arr, reversal_arr, running_seed, draws);
}

}  // namespace run_block_detail

template <PsychometricFn kPfn>
int run_block_calling(const RunSettings& settings, TrialRecord* run_arr,
                      ChangepointRecord* reversal_arr, std::int32_t& running_seed, int run_idx) {
  return run_block_detail::run_block_with([](double X) { return kPfn(X); }, settings, run_arr,
                                          reversal_arr, running_seed, run_idx);
}

}  // namespace vantrel
