#include "staircase/changepoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

struct TrialRow {
  double X;
  int correct;
  int change_dir;  // expected after the call
  int direction;   // expected after the call
  int change_idx;  // expected after the call
};

struct Sequence {
  const char* name;
  int num_correct_needed, num_incorrect_needed, rule_sign;
  int initial_direction;
  std::vector<TrialRow> trials;
  std::vector<ChangepointRecord> changepoints;  // expected slots 0, 1, ...
};

// Feeds the trials one by one, doing around each call what a run does:
// counters cleared after a changepoint, change_level_flag consumed.
TEST(CheckChangepoint, SequencesTrialByTrial) {
  // clang-format off
  const Sequence sequences[] = {
      // Rule 2U1D from level 36, step 4, initial direction -1.
      {"worked 2U1D",
       2, 1, +1, -1,
       {{36, 1, 0, -1, -1},   // 0 < -1 + 2: too early
        {36, 1, +1, +1, 0},   // two correct: rise, reverses the fall
        {40, 1, 0, +1, 0},    // 2 < 1 + 2
        {40, 0, -1, -1, 1},   // incorrect: fall, reverses the rise
        {36, 0, -1, -1, 1},   // fall again, no reversal
        {32, 1, 0, -1, 1},    // 5 < 4 + 2
        {32, 1, +1, +1, 2}},  // two correct: rise, reversal
       {{36, 1, -1}, {40, 3, +1}, {32, 6, -1}}},
      {"2U1D first answer incorrect",
       2, 1, +1, +1,
       {{50, 0, -1, -1, 0}},
       {{50, 0, +1}}},
      {"2U1D two correct in the direction already taken",
       2, 1, +1, +1,
       {{50, 1, 0, +1, -1}, {50, 1, +1, +1, -1}},
       {}},
      // Rises at trials 3, 7, 11 only, never a reversal.
      {"4U1D all correct",
       4, 1, +1, +1,
       {{10, 1, 0, 1, -1}, {10, 1, 0, 1, -1}, {10, 1, 0, 1, -1}, {10, 1, +1, 1, -1},
        {11, 1, 0, 1, -1}, {11, 1, 0, 1, -1}, {11, 1, 0, 1, -1}, {11, 1, +1, 1, -1},
        {12, 1, 0, 1, -1}, {12, 1, 0, 1, -1}, {12, 1, 0, 1, -1}, {12, 1, +1, 1, -1}},
       {}},
      // Three correct lower the level, ending a rise; the incorrect answer
      // then raises it, ending a fall: that changepoint stores -1.
      {"3D1U",
       3, 1, -1, +1,
       {{60, 1, 0, 1, -1}, {60, 1, 0, 1, -1}, {60, 1, -1, -1, 0}, {58, 0, +1, +1, 1}},
       {{60, 2, +1}, {58, 3, -1}}},
      // An answer other than 1 goes to the incorrect side but does not match
      // its answer 0, so nothing is counted.
      {"answer 2 counts on neither side",
       2, 1, +1, +1,
       {{70, 2, 0, 1, -1}, {70, 0, -1, -1, 0}},
       {{70, 1, +1}}},
  };
  // clang-format on
  for (const Sequence& s : sequences) {
    TrialRecord run_arr[MAX_TRIALS_PER_RUN] = {};
    ChangepointRecord reversal_arr[REVERSAL_ARRAY_LEN] = {};
    int correct_ct = 0, incorrect_ct = 0, change_idx = -1, changepoint_flag = 1;
    int change_dir = 0, direction = s.initial_direction, last_change_trial = -1;
    int change_level_flag = 0;
    for (int t = 0; t < static_cast<int>(s.trials.size()); ++t) {
      const TrialRow& row = s.trials[t];
      run_arr[t].X = row.X;
      run_arr[t].correct = static_cast<std::int16_t>(row.correct);
      if (changepoint_flag == 1) correct_ct = incorrect_ct = changepoint_flag = 0;
      check_changepoint(run_arr, reversal_arr, t, correct_ct, incorrect_ct, s.num_correct_needed,
                        s.num_incorrect_needed, s.rule_sign, change_idx, changepoint_flag,
                        change_dir, direction, last_change_trial, change_level_flag);
      EXPECT_EQ(row.change_dir, change_dir) << s.name << " trial " << t;
      EXPECT_EQ(row.direction, direction) << s.name << " trial " << t;
      EXPECT_EQ(row.change_idx, change_idx) << s.name << " trial " << t;
      EXPECT_EQ(change_dir != 0 ? 1 : 0, change_level_flag) << s.name << " trial " << t;
      if (change_dir != 0) {
        EXPECT_EQ(t, last_change_trial) << s.name << " trial " << t;
      }
      if (change_level_flag == 1) {
        change_level_flag = 0;
        last_change_trial = t;
      }
    }
    for (int slot = 0; slot < REVERSAL_ARRAY_LEN; ++slot) {
      const ChangepointRecord want = slot < static_cast<int>(s.changepoints.size())
                                         ? s.changepoints[slot]
                                         : ChangepointRecord{};
      EXPECT_EQ(want.X, reversal_arr[slot].X) << s.name << " slot " << slot;
      EXPECT_EQ(want.idx, reversal_arr[slot].idx) << s.name << " slot " << slot;
      EXPECT_EQ(want.direction, reversal_arr[slot].direction) << s.name << " slot " << slot;
    }
  }
}

// Single calls from a given state: the window test leaves the counters
// alone, and counts are added to what a counter already holds.
TEST(CheckChangepoint, CountersAndWindow) {
  struct Case {
    const char* name;
    int last_change_trial;
    int correct_ct_before, incorrect_ct_before;
    int correct_ct_after, incorrect_ct_after;
    int change_dir;
  };
  // Rule 2U1D, trials 0 to 3 all correct, the call is for trial 3,
  // direction +1 so no changepoint can arise.
  const Case cases[] = {
      // 3 < 2 + 2: stops before counting.
      {"window too short", 2, 5, 7, 5, 7, 0},
      // Trials 3 and 2 counted on top of 1: 3 != 2, no change.
      {"count added to a held count", 1, 1, 7, 3, 7, 0},
      // Exactly 2: change, correct counter cleared, the other one kept.
      {"change clears only its own side", 1, 0, 7, 0, 7, +1},
  };
  for (const Case& c : cases) {
    TrialRecord run_arr[4] = {{10, 1}, {10, 1}, {10, 1}, {10, 1}};
    ChangepointRecord reversal_arr[REVERSAL_ARRAY_LEN] = {};
    int correct_ct = c.correct_ct_before, incorrect_ct = c.incorrect_ct_before;
    int change_idx = -1, changepoint_flag = 0, change_dir = 99, direction = +1;
    int last_change_trial = c.last_change_trial, change_level_flag = 0;
    check_changepoint(run_arr, reversal_arr, 3, correct_ct, incorrect_ct, 2, 1, +1, change_idx,
                      changepoint_flag, change_dir, direction, last_change_trial,
                      change_level_flag);
    EXPECT_EQ(c.correct_ct_after, correct_ct) << c.name;
    EXPECT_EQ(c.incorrect_ct_after, incorrect_ct) << c.name;
    EXPECT_EQ(c.change_dir, change_dir) << c.name;
    EXPECT_EQ(c.change_dir != 0 ? 3 : c.last_change_trial, last_change_trial) << c.name;
    EXPECT_EQ(-1, change_idx) << c.name;
    EXPECT_EQ(0, changepoint_flag) << c.name;
  }
}

// The counting detection of the staircase run agrees with check_changepoint
// trial by trial for every rule of the table, over long random answer
// sequences with the run's bookkeeping around each call, in both initial
// directions.
TEST(CheckChangepointByStreak, AgreesWithCheckChangepointForTheTablesRules) {
  struct Rule {
    int num_correct_needed = 0, num_incorrect_needed = 0, rule_sign = 0;
  };
  std::vector<Rule> rules;
  for (int adaptive_opt : {2, -2, 3, -3, 4, -4, 999}) {
    Rule rule;
    NameBuf long_name, short_name;
    init_adaptive_params(adaptive_opt, rule.num_correct_needed, rule.num_incorrect_needed,
                         rule.rule_sign, long_name, short_name);
    // The staircase run takes the counting path for every rule it is given.
    EXPECT_TRUE(detects_by_streak(rule.num_correct_needed, rule.num_incorrect_needed))
        << adaptive_opt;
    rules.push_back(rule);
  }
  vantrel::srandom(2024);
  for (const Rule& rule : rules) {
    for (int initial_direction : {+1, -1}) {
      TrialRecord run_arr[MAX_TRIALS_PER_RUN] = {};
      ChangepointRecord by_window[REVERSAL_ARRAY_LEN] = {};
      ChangepointRecord by_streak[REVERSAL_ARRAY_LEN] = {};
      int correct_ct = 0, incorrect_ct = 0, last_change_trial = -1;
      int w_change_idx = -1, w_flag = 1, w_dir = 0, w_direction = initial_direction;
      int w_level_flag = 0;
      int correct_streak = 0;
      int s_change_idx = -1, s_flag = 0, s_dir = 0, s_direction = initial_direction;
      int s_level_flag = 0;
      for (int t = 0; t < MAX_TRIALS_PER_RUN && w_change_idx < MAX_NUM_REVERSALS - 1; ++t) {
        // About 70 percent correct, where a 2U1D staircase settles.
        run_arr[t] = {.X = 40.0 + t,
                      .correct = static_cast<std::int16_t>(vantrel::random() % 10 < 7 ? 1 : 0)};
        if (w_flag == 1) correct_ct = incorrect_ct = w_flag = 0;
        check_changepoint(run_arr, by_window, t, correct_ct, incorrect_ct, rule.num_correct_needed,
                          1, rule.rule_sign, w_change_idx, w_flag, w_dir, w_direction,
                          last_change_trial, w_level_flag);
        s_flag = s_level_flag = 0;
        check_changepoint_by_streak(by_streak, t, run_arr[t], correct_streak,
                                    rule.num_correct_needed, rule.rule_sign, s_change_idx, s_flag,
                                    s_dir, s_direction, s_level_flag);
        ASSERT_EQ(w_dir, s_dir) << rule.num_correct_needed << " trial " << t;
        ASSERT_EQ(w_direction, s_direction) << t;
        ASSERT_EQ(w_change_idx, s_change_idx) << t;
        ASSERT_EQ(w_flag, s_flag) << t;
        ASSERT_EQ(w_level_flag, s_level_flag) << t;
        if (w_level_flag == 1) last_change_trial = t;
        w_level_flag = 0;
      }
      EXPECT_EQ(MAX_NUM_REVERSALS - 1, w_change_idx) << rule.num_correct_needed;
      EXPECT_EQ(0, std::memcmp(by_window, by_streak, sizeof by_window));
    }
  }
}

}  // namespace
}  // namespace vantrel
