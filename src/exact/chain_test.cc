#include "exact/chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exact/chance.h"

namespace vantrel {
namespace {

double falling(double X) { return 165 - 2.5 * X; }
double rising(double X) { return 2.5 * X - 15; }
double always(double) { return 100; }
double never(double) { return std::nan(""); }
double coin(double) { return 50; }
// Correct below level 340, incorrect from there on: one path only.
double wall_at_340(double X) { return X < 340 ? 100 : -1; }
double wall_at_344(double X) { return X < 344 ? 100 : -1; }

// Every answer sequence of a short run, enumerated and weighted, with the
// run's rules as the program states them: the counters of correct and
// incorrect answers read back over the window since the latest change of
// level, the level moved by adding the step in force.
struct BruteForce {
  const ExactSetting& s;
  int num_incorrect_needed = 1;
  double P = 0, overrun = 0;
  double M1 = 0, M2 = 0, V = 0, F1 = 0, F2 = 0, T1 = 0, T2 = 0, L1 = 0, L2 = 0;

  struct Run {
    double X, step;
    int change_idx = -1, last_change_trial = -1, correct_ct = 0, incorrect_ct = 0;
    int direction, changepoint_flag = 1;
    std::vector<int> answers;
    std::vector<double> levels;
    std::vector<int> trials;
  };

  void trial(const Run& run, int t, double prob) {
    if (t >= s.max_trials) {
      overrun += prob;
      return;
    }
    const double p = chance_correct(s.pfn(run.X));
    for (int answer : {1, 0}) {
      const double w = answer == 1 ? p : 1 - p;
      if (w == 0) continue;
      Run r = run;
      r.answers.push_back(answer);
      if (r.changepoint_flag == 1) r.correct_ct = r.incorrect_ct = r.changepoint_flag = 0;
      const int needed = answer == 1 ? s.num_correct_needed : num_incorrect_needed;
      int& counter = answer == 1 ? r.correct_ct : r.incorrect_ct;
      const int new_direction = answer == 1 ? s.rule_sign : -s.rule_sign;
      int change_dir = 0;
      if (t >= r.last_change_trial + needed) {
        for (int i = 0; i < needed; ++i)
          if (r.answers[t - i] == answer) ++counter;
        if (counter == needed) {
          counter = 0;
          change_dir = new_direction;
          r.last_change_trial = t;
          if (r.direction != new_direction) {
            ++r.change_idx;
            r.changepoint_flag = 1;
            r.levels.push_back(r.X);
            r.trials.push_back(t);
            r.direction = new_direction;
          }
        }
      }
      if (r.change_idx >= s.n_initial_changepoints - 1) r.step = s.final_step_size;
      r.X += change_dir * r.step;
      if (r.change_idx >= s.n_initial_changepoints + s.n_final_changepoints - 1) {
        halt(r, t, prob * w);
      } else {
        trial(r, t + 1, prob * w);
      }
    }
  }

  void halt(const Run& r, int t, double w) {
    const int k = s.n_final_changepoints;
    double sum = 0, squares = 0;
    for (int i = s.n_initial_changepoints; i < s.n_initial_changepoints + k; ++i) {
      sum += r.levels[i];
      squares += r.levels[i] * r.levels[i];
    }
    const double mean = sum / k;
    const double F = r.trials[s.n_initial_changepoints] + 1, T = t + 1, L = T - F + 1;
    P += w;
    M1 += w * mean;
    M2 += w * mean * mean;
    V += w * (squares - k * mean * mean) / (k - 1);
    F1 += w * F;
    F2 += w * F * F;
    T1 += w * T;
    T2 += w * T * T;
    L1 += w * L;
    L2 += w * L * L;
  }

  void run_all() {
    const double p0 = chance_correct(s.pfn(s.starting_level));
    for (int up : {1, 0}) {
      const double w = up ? p0 : 1 - p0;
      if (w == 0) continue;
      Run r;
      r.X = s.starting_level;
      r.step = s.starting_step_size;
      r.direction = up ? s.rule_sign : -s.rule_sign;
      trial(r, 0, w);
    }
  }
};

double sd(double m1, double m2) { return std::sqrt(std::fmax(m2 - m1 * m1, 0)); }

void expect_close(double expected, double actual, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    return;
  }
  EXPECT_NEAR(expected, actual, 1e-10 * std::fmax(1, std::fabs(expected))) << what;
}

TEST(ExactFigures, AgreeWithEveryAnswerSequenceOfShortRuns) {
  const struct {
    const char* name;
    PsychometricFn pfn;
    int n_initial, n_final, num_correct_needed, rule_sign;
    double starting_level, starting_step, final_step;
    int max_trials;
  } cases[] = {
      {"2U1D 1+2", falling, 1, 2, 2, 1, 36, 4, 2, 14},
      {"3U1D no initial changepoints", falling, 0, 3, 3, 1, 36, 4, 2, 14},
      {"2D1U steps 3 and 2", rising, 2, 2, 2, -1, 36, 3, 2, 14},
      {"4U1D steps 1 and 1/sqrt(2)", falling, 1, 3, 4, 1, 34, 1, 0.7071067811865476, 15},
      {"4U1D steps 2.5 and 4", falling, 2, 2, 4, 1, 40, 2.5, 4, 15},
      {"2U1D one main changepoint", falling, 2, 1, 2, 1, 36, 4, 2, 13},
      {"2U1D 2+2 at chance", coin, 2, 2, 2, 1, 36, 4, 2, 14},
  };
  for (const auto& c : cases) {
    ExactSetting s;
    s.pfn = c.pfn;
    s.n_initial_changepoints = c.n_initial;
    s.n_final_changepoints = c.n_final;
    s.num_correct_needed = c.num_correct_needed;
    s.rule_sign = c.rule_sign;
    s.starting_level = c.starting_level;
    s.starting_step_size = c.starting_step;
    s.final_step_size = c.final_step;
    s.max_trials = c.max_trials;
    s.n_repeats = 100;
    BruteForce brute{s};
    brute.run_all();
    ASSERT_GT(brute.P, 0.01) << c.name;
    ASSERT_GT(brute.overrun, 0.01) << c.name;  // the limit is part of the check

    ExactFigures f;
    ASSERT_EQ(0, exact_figures(s, f)) << c.name;
    const double P = brute.P;
    const std::string name = c.name;
    expect_close(brute.P, f.p_halt, name + " p_halt");
    expect_close(brute.overrun, f.p_overrun, name + " p_overrun");
    expect_close(brute.M1 / P, f.mean, name + " mean");
    expect_close(sd(brute.M1 / P, brute.M2 / P), f.sd, name + " sd");
    expect_close(f.sd / 10, f.stderr_of_mean, name + " stderr");
    expect_close(std::sqrt(brute.V / P), f.rms_stdev, name + " rms_stdev");
    expect_close(brute.F1 / P, f.first_index_mean, name + " first_index_mean");
    expect_close(sd(brute.F1 / P, brute.F2 / P), f.first_index_sd, name + " first_index_sd");
    expect_close(brute.L1 / P, f.length_mean, name + " length_mean");
    expect_close(sd(brute.L1 / P, brute.L2 / P), f.length_sd, name + " length_sd");
    expect_close(brute.T1 / P, f.end_index_mean, name + " end_index_mean");
    expect_close(sd(brute.T1 / P, brute.T2 / P), f.end_index_sd, name + " end_index_sd");
  }
}

TEST(ExactFigures, NoRunHaltsWhenEveryAnswerIsTheSame) {
  // Always correct: the initial direction is up and the level only rises;
  // never correct (not a number): down, and the level only falls. Either
  // way no changepoint is ever recorded.
  for (PsychometricFn pfn : {always, never}) {
    ExactSetting s;
    s.pfn = pfn;
    ExactFigures f;
    EXPECT_EQ(-1, exact_figures(s, f));
    EXPECT_EQ(0, f.p_halt);
    EXPECT_EQ(1, f.p_overrun);
  }
}

TEST(ExactFigures, DrawTheInitialDirectionApartFromTheTrials) {
  // One main changepoint, two trials, chance p = 1/2 everywhere. The run
  // halts at trial 1 when it started upwards and trial 0 is incorrect
  // (p (1 - p)); at trial 2 when it started down and went up after two
  // correct answers ((1 - p) p^2), or started up and answered correct, then
  // incorrect (p p (1 - p)). Tied to trial 0's draw, the direction would give
  // 3/4 instead of 1/2.
  ExactSetting s;
  s.pfn = coin;
  s.n_initial_changepoints = 0;
  s.n_final_changepoints = 1;
  s.max_trials = 2;
  ExactFigures f;
  ASSERT_EQ(0, exact_figures(s, f));
  EXPECT_EQ(0.5, f.p_halt);
  EXPECT_EQ(0.5, f.p_overrun);
  EXPECT_EQ(36, f.mean);  // every changepoint is at a trial at the starting level
  EXPECT_EQ((1 * 0.25 + 2 * 0.25) / 0.5, f.end_index_mean);
}

TEST(ExactFigures, ARunMayUseEveryTrialOfTheLimitButNoMore) {
  // Rule 4U1D with steps of 4 climbs from 36 to the wall in 4 trials a
  // step, then alternates: changepoints every 4 and 1 trials. With the wall
  // at 340 the 32nd changepoint falls on trial number 384, the last there
  // is; 4 levels further on it would need trial 388.
  ExactSetting s;
  s.pfn = wall_at_340;
  s.num_correct_needed = 4;
  s.starting_step_size = 4;
  s.final_step_size = 4;
  ExactFigures f;
  ASSERT_EQ(0, exact_figures(s, f));
  EXPECT_EQ(1, f.p_halt);
  EXPECT_EQ(0, f.p_overrun);
  EXPECT_EQ(384, f.end_index_mean);
  EXPECT_EQ(0, f.end_index_sd);
  EXPECT_EQ(338, f.mean);  // 12 changepoints alternating at 340 and 336
  EXPECT_EQ(0, f.p_give_up);

  s.pfn = wall_at_344;
  EXPECT_EQ(-1, exact_figures(s, f));
  EXPECT_EQ(1, f.p_overrun);
}

TEST(PGiveUp, IsTheChanceOfAnEleventhOverrunBeforeTheLastRun) {
  EXPECT_EQ(0, p_give_up(0, 30000));
  EXPECT_EQ(1, p_give_up(1, 30000));
  EXPECT_NEAR(std::pow(0.5, 11), p_give_up(0.5, 1), 1e-18);
  // Two runs: eleven overruns first, or ten then a halt then one more:
  // q^11 + 11 q^11 (1 - q).
  const double q = 0.3;
  EXPECT_NEAR(std::pow(q, 11) * (1 + 11 * (1 - q)), p_give_up(q, 2), 1e-18);
}

}  // namespace
}  // namespace vantrel
