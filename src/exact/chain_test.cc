/*
 * Checks the chain solvers against answers worked out by other means. For short runs, a recursion
 * follows each answer sequence of nonzero chance, multiplies the chances along the path and adds
 * probability-weighted sums when the run halts; dividing by the halting probability, or by the
 * probability of having an estimate, gives the expected figures. BruteForce does this for
 * exact_figures, and Walk, enumerate and Enumerated do it for procedure_chain. Longer runs are
 * checked by solving the same setting with two chains and comparing them, by hand-worked cases, by
 * stated error bounds and, for the simulation, by tolerances in standard errors.
 */
#include "exact/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exact/chance.h"
#include "exact/simulate.h"

namespace vantrel {
namespace {

// Percent correct, 75 at level 36. The line passes 100 below level 26 and goes under 0 above level
// 66, so walks that stray that far hand chance_correct a value outside 0..100.
double falling(double X) { return 165 - 2.5 * X; }
// Mirror image of falling about level 36, where both give 75: a level d higher adds 2.5 d here and
// takes 2.5 d off there. It goes with a rule_sign of -1, where correct answers lower the level.
double rising(double X) { return 2.5 * X - 15; }
double always(double) { return 100; }
// The NaN stands for an observer who has no correct answers, so a run under it can only move
// against rule_sign.
double never(double) { return std::nan(""); }
double coin(double) { return 50; }
// Correct below level 340, incorrect from there on: one path only.
double wall_at_340(double X) { return X < 340 ? 100 : -1; }
// One step of 4 beyond wall_at_340, which under a rule of four correct answers costs four more
// trials.
double wall_at_344(double X) { return X < 344 ? 100 : -1; }

// Every answer sequence of a short run, enumerated and weighted, with the
// run's rules as the program states them: the counters of correct and
// incorrect answers read back over the window since the latest change of
// level, the level moved by adding the step in force.
struct BruteForce {
  // Held by reference, so the setting must outlive this object and must not change between run_all
  // and the comparison.
  const ExactSetting& s;
  // The window test in trial depends on this being 1: any incorrect answer then changes the level,
  // so the answers since the latest change are all correct until the one that moves it.
  int num_incorrect_needed = 1;
  // Probability of the paths that halted and of those that ran out of trials. Together they come
  // to 1, up to rounding, once run_all has returned.
  double P = 0, overrun = 0;
  // Sums weighted by path probability and not yet divided by P: M for the run estimate, V for the
  // within-run variance, F for the number of the first main trial, T for the last trial and L for
  // the length. A 1 marks the value and a 2 its square.
  double M1 = 0, M2 = 0, V = 0, F1 = 0, F2 = 0, T1 = 0, T2 = 0, L1 = 0, L2 = 0;

  // State of one path, copied at each answer so that the two branches cannot disturb each other.
  // X, step and direction have no default and must be set before the first call of trial, as
  // run_all does.
  struct Run {
    double X, step;
    // change_idx is the index of the latest changepoint, so the number recorded is change_idx + 1.
    // Starting last_change_trial at -1 places an imaginary change just before trial 0, which lets
    // a rule of 2 first move the level at trial 1.
    int change_idx = -1, last_change_trial = -1, correct_ct = 0, incorrect_ct = 0;
    int direction, changepoint_flag = 1;
    std::vector<int> answers;
    std::vector<double> levels;
    std::vector<int> trials;
  };

  // Plays trial t, counted from zero, for both answers and recurses until the run halts or the
  // limit is reached. The paths can double with each trial, so a limit of 14 means up to 2 * 2^14
  // = 32768 of them; that is why the cases keep max_trials small.
  void trial(const Run& run, int t, double prob) {
    // Tested before the trial is played, so a run that halts on index max_trials - 1, the last one
    // allowed, still counts as halted.
    if (t >= s.max_trials) {
      overrun += prob;
      return;
    }
    const double p = chance_correct(s.pfn(run.X));
    for (int answer : {1, 0}) {
      const double w = answer == 1 ? p : 1 - p;
      // Cuts off paths that cannot happen. Under a certain observer this leaves a single path
      // instead of a full tree.
      if (w == 0) continue;
      Run r = run;
      r.answers.push_back(answer);
      if (r.changepoint_flag == 1) r.correct_ct = r.incorrect_ct = r.changepoint_flag = 0;
      const int needed = answer == 1 ? s.num_correct_needed : num_incorrect_needed;
      int& counter = answer == 1 ? r.correct_ct : r.incorrect_ct;
      const int new_direction = answer == 1 ? s.rule_sign : -s.rule_sign;
      int change_dir = 0;
      // Ensures that the window of needed answers lies wholly after the latest change. With needed
      // 2 and a change at trial 5, the earliest next move upward is at trial 7, from answers 6 and
      // 7; without the test, answer 5 would be used twice.
      if (t >= r.last_change_trial + needed) {
        for (int i = 0; i < needed; ++i)
          if (r.answers[t - i] == answer) ++counter;
        if (counter == needed) {
          counter = 0;
          change_dir = new_direction;
          r.last_change_trial = t;
          // Any full window moves the level, but only a move against the current direction is
          // recorded. The initial direction counts here, so the very first move can already be a
          // changepoint.
          if (r.direction != new_direction) {
            ++r.change_idx;
            r.changepoint_flag = 1;
            // Stores the level the trial was presented at, so it has to come before the move
            // below.
            r.levels.push_back(r.X);
            r.trials.push_back(t);
            r.direction = new_direction;
          }
        }
      }
      // Comes after the changepoint is counted and before the move, so the move made at
      // changepoint number n_initial already has the final size. With n_initial 0 the condition
      // holds from change_idx -1 on, and the starting step is not used at all.
      if (r.change_idx >= s.n_initial_changepoints - 1) r.step = s.final_step_size;
      r.X += change_dir * r.step;
      if (r.change_idx >= s.n_initial_changepoints + s.n_final_changepoints - 1) {
        halt(r, t, prob * w);
      } else {
        trial(r, t + 1, prob * w);
      }
    }
  }

  // Adds one finished run of weight w. The main changepoints are those from index n_initial on,
  // and the halt condition guarantees that n_final of them exist.
  void halt(const Run& r, int t, double w) {
    const int k = s.n_final_changepoints;
    double sum = 0, squares = 0;
    for (int i = s.n_initial_changepoints; i < s.n_initial_changepoints + k; ++i) {
      sum += r.levels[i];
      squares += r.levels[i] * r.levels[i];
    }
    const double mean = sum / k;
    // Trial indices count from zero and the figures from one. A first main changepoint at index 4
    // and a halt at t = 9 give F = 5, T = 10 and L = 6, both ends included.
    const double F = r.trials[s.n_initial_changepoints] + 1, T = t + 1, L = T - F + 1;
    P += w;
    M1 += w * mean;
    M2 += w * mean * mean;
    // Sample variance of the k levels. With one main changepoint it is 0 / 0, so V turns into NaN
    // and expect_close then demands a NaN rms_stdev from the chain as well.
    V += w * (squares - k * mean * mean) / (k - 1);
    F1 += w * F;
    F2 += w * F * F;
    T1 += w * T;
    T2 += w * T * T;
    L1 += w * L;
    L2 += w * L * L;
  }

  // Branches on the initial direction before any trial is played. The draw uses the chance at the
  // starting level but takes up no trial and leaves no answer behind, so trial 0 is then answered
  // independently of it.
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

// Standard deviation from a mean and a mean square. For a nearly constant figure the difference
// can round to just below zero, and the floor at 0 keeps the root from becoming NaN.
double sd(double m1, double m2) { return std::sqrt(std::fmax(m2 - m1 * m1, 0)); }

// Two NaNs agree, since a plain comparison would reject them. The tolerance is relative for
// expected values above 1 in size and absolute below: 3.6e-9 at 36, but 1e-10 at 0.2.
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
    // Makes the square root of n_repeats 10, which is the divisor in the check of stderr_of_mean
    // below.
    s.n_repeats = 100;
    BruteForce brute{s};
    brute.run_all();
    // The comparisons divide by P and mean little if hardly any run halts, so the case must give
    // real weight to halting runs and, on the next line, to overruns.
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
    // The within-run variances are averaged over the runs first and the root is taken last;
    // averaging the standard deviations of the runs would give another number.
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
    // Even with this return p_halt and p_overrun are filled in, so both can be read below.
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
  // Halts at trial 1 weigh 1/4 and halts at trial 2 weigh 1/8 + 1/8, giving a mean of 1.5. All
  // these numbers are exact in binary, which allows comparison without a tolerance.
  EXPECT_EQ((1 * 0.25 + 2 * 0.25) / 0.5, f.end_index_mean);
}

TEST(ExactFigures, ARunMayUseEveryTrialOfTheLimitButNoMore) {
  // Rule 4U1D with steps of 4 climbs from 36 to the wall in 4 trials a
  // step, then alternates: changepoints every 4 and 1 trials. With the wall
  // at 340 the 32nd changepoint falls on trial number 384, the last there
  // is; 4 levels further on it would need trial 388.
  ExactSetting s;
  // From 36 to 340 is 76 steps of four trials, so trials 1 to 304 climb and trial 305 records the
  // first changepoint. The second comes at 309, the third at 310, and each further pair takes five
  // trials: changepoint 2j falls on trial 304 + 5j, which is 384 for the 32nd.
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
  // The factor 11 counts the places where the first run's halt can fall, after 0 to 10 overruns;
  // each such sequence has one halt and eleven overruns.
  EXPECT_NEAR(std::pow(q, 11) * (1 + 11 * (1 - q)), p_give_up(q, 2), 1e-18);
  // Near certainty the sum rounds past 1 (1.0000000000000009 here before
  // it was clamped); a probability stays within [0, 1].
  for (double near_one : {0.505, 0.50995, 0.9999957957947854})
    for (int runs : {100, 30000}) EXPECT_LE(p_give_up(near_one, runs), 1.0) << near_one;
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// ---------------------------------------------------------------------------
// Any procedure, against every answer sequence of short runs, each followed
// as the procedure's definitions state it: the presented levels kept in a
// list, the changepoints in another, the estimate taken from the lists when
// the run halts.

// The chance of a correct answer, as a trial decides it.
double chance_at(const Observer& o, double X) { return observer_chance(o, X); }

// Totals over all paths of a procedure, not yet divided. A halting run adds to P and then to
// exactly one of est and noest. Figures of the estimate are therefore divided by est, while trial
// counts and pc_trials are divided by P.
struct Enumerated {
  double P = 0, overrun = 0, noest = 0, est = 0;  // est: probability with an estimate
  double M1 = 0, M2 = 0, T1 = 0, pc_trials = 0, pc_used = 0, F1 = 0;
  double V = 0;  // of the within-run variance (n - 1) of the items, runs with two or more
  // Probability of halting after exactly T trials, indexed by T. Entry 0 stays empty because a run
  // plays at least one trial.
  std::vector<double> halts_at;
};

// Full history of one path, copied at each answer. Nothing is summarised into states as a chain
// would do, so the estimators and stops can be applied literally to the lists.
struct Walk {
  double track = 0;          // the rule's level (== presented unless tracking)
  int direction = 0;         // of the latest change of level, +1 higher
  std::vector<int> answers;  // since the latest change of level
  std::vector<double> trial_levels;
  struct Changepoint {
    double X;
    // Counted from zero, like the indices of trial_levels; estimate_of adds one where it reports a
    // trial number.
    int trial;
    bool peak;
  };
  std::vector<Changepoint> changepoints;
};

// Only the track rule needs clamping here. Under the clamp rule, enumerate and enumerate_all have
// already brought the track itself within the bounds.
double presented(const Procedure& pr, double track) {
  return pr.bounded && pr.bounds_mode == BoundsRule::track
             ? std::clamp(track, pr.lower_bound, pr.upper_bound)
             : track;
}

// The mean of what the estimator averages, or false when there is nothing.
bool estimate_of(const Procedure& pr, const Walk& w, std::vector<double>& items, double& estimate,
                 int& first_trial) {
  items.clear();
  first_trial = 0;
  const int C = static_cast<int>(w.changepoints.size()), K = pr.estimator.k;
  const int T = static_cast<int>(w.trial_levels.size());
  switch (pr.estimator.kind) {
    case EstimateKind::skip_changepoints:
      for (int j = K; j < C; ++j) items.push_back(w.changepoints[j].X);
      if (K < C) first_trial = w.changepoints[K].trial + 1;
      break;
    case EstimateKind::last_changepoints:
      // With fewer than K changepoints all of them are averaged, so only a run without any has no
      // estimate.
      for (int j = std::max(0, C - K); j < C; ++j) items.push_back(w.changepoints[j].X);
      if (C > 0) first_trial = w.changepoints[std::max(0, C - K)].trial + 1;
      break;
    case EstimateKind::trials_after_changepoint: {
      // Index of the last trial left out. K = 0 gives -1 and keeps all trials; a K that was not
      // reached gives T, which empties the loop. If changepoint K fell on index 4, averaging
      // starts at index 5, which is trial number 6, hence the after + 2 below.
      const int after = K == 0 ? -1 : K <= C ? w.changepoints[K - 1].trial : T;
      for (int t = after + 1; t < T; ++t) items.push_back(w.trial_levels[t]);
      first_trial = after + 2;
      break;
    }
    case EstimateKind::last_trials:
      // The window is cut short when the run has fewer than K trials. With T = 11 and K = 5 it
      // covers indices 6 to 10, and first_trial is 7.
      for (int t = std::max(0, T - K); t < T; ++t) items.push_back(w.trial_levels[t]);
      first_trial = std::max(0, T - K) + 1;
      break;
    case EstimateKind::median: {
      for (int j = K; j < C; ++j) items.push_back(w.changepoints[j].X);
      if (items.empty()) return false;
      std::vector<double> sorted = items;
      std::sort(sorted.begin(), sorted.end());
      const std::size_t n = sorted.size();
      // The middle item, or for an even count the mean of the two middle ones: 1, 2, 4, 9 gives 3.
      estimate = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
      return true;
    }
    // Peaks and valleys are averaged apart and then weighted equally, however many there are of
    // each. Peaks 2 and 3 with a valley 1 give (2.5 + 1) / 2 = 1.75, where the plain mean would be
    // 2.
    case EstimateKind::peaks_valleys: {
      double peaks = 0, valleys = 0;
      int np = 0, nv = 0;
      if (K < C) first_trial = w.changepoints[K].trial + 1;
      for (int j = K; j < C; ++j) {
        items.push_back(w.changepoints[j].X);
        (w.changepoints[j].peak ? peaks : valleys) += w.changepoints[j].X;
        ++(w.changepoints[j].peak ? np : nv);
      }
      // One kind alone gives no estimate, even though items is not empty. The caller must go by
      // the return value and not by the size of items.
      if (np == 0 || nv == 0) return false;
      estimate = (peaks / np + valleys / nv) / 2;
      return true;
    }
    default:
      return false;
  }
  if (items.empty()) return false;
  double sum = 0;
  for (double x : items) sum += x;
  estimate = sum / static_cast<double>(items.size());
  return true;
}

// Plays the next trial of w for both answers and recurses with the product of the chances. The
// trial index is not passed along: it is the number of levels already stored in w.
void enumerate(const Procedure& pr, const Observer& obs, const Walk& w, double prob,
               Enumerated& e) {
  const int t = static_cast<int>(w.trial_levels.size());
  if (t >= pr.trial_limit) {
    e.overrun += prob;
    return;
  }
  // The observer, the list of trial levels and the changepoints all use this presented level. The
  // unclamped track only takes part in the moves.
  const double X = presented(pr, w.track);
  const double p = chance_at(obs, X);
  for (int correct : {1, 0}) {
    const double weight = correct ? p : 1 - p;
    if (weight == 0) continue;
    Walk v = w;
    v.trial_levels.push_back(X);
    v.answers.push_back(correct);
    const int C = static_cast<int>(v.changepoints.size());
    int move = 0;  // +1 harder, -1 easier
    // C was counted before this trial, so the move that records the first changepoint still
    // follows the fast rule and the chosen rule takes over from the next trial.
    if (pr.fast_start && C == 0) {
      move = correct ? 1 : -1;
    } else if (pr.counting == Counting::since) {
      // Totals of each kind, in whatever order they came. Under 2-down/2-up the answers correct,
      // incorrect, correct already make two correct ones and move harder.
      int n_correct = 0, n_incorrect = 0;
      for (int a : v.answers) (a ? n_correct : n_incorrect) += 1;
      if (n_correct == pr.n_down) move = 1;
      if (n_incorrect == pr.m_up) move = -1;
    } else {
      // Length of the unbroken run of equal answers that ends at this trial. The sequence correct,
      // incorrect, correct has a run of 1 here and does not move a 2-down/2-up rule.
      int run = 0;
      for (int i = static_cast<int>(v.answers.size()) - 1; i >= 0 && v.answers[i] == correct; --i)
        ++run;
      if (correct && run == pr.n_down) move = 1;
      if (!correct && run == pr.m_up) move = -1;
    }
    if (move != 0) {
      const int level_direction = move > 0 ? pr.harder_direction : -pr.harder_direction;
      // Must precede the update of direction, since both the comparison and the peak mark need the
      // old one: turning back after moving to higher levels makes a peak.
      if (level_direction != v.direction) v.changepoints.push_back({X, t, v.direction > 0});
      v.direction = level_direction;
      // Starts both ways of counting afresh after a move, so no answer contributes to two moves.
      v.answers.clear();
      // Counted again after the push, so a changepoint's own move already takes the next entry.
      // With steps {1, 0.5} the first changepoint moves by 0.5, and later ones stay on that last
      // entry.
      const int c = static_cast<int>(v.changepoints.size());
      const double harder_step =
          pr.harder_steps[std::min<std::size_t>(c, pr.harder_steps.size() - 1)];
      const double step = move > 0 ? harder_step : pr.up_down_ratio * harder_step;
      v.track += level_direction * step;
      // A move that the bound swallows still counts as a change of level: the direction has been
      // set and the answers cleared above, even if the track ends where it was.
      if (pr.bounded && pr.bounds_mode == BoundsRule::clamp)
        v.track = std::clamp(v.track, pr.lower_bound, pr.upper_bound);
    }
    const int c = static_cast<int>(v.changepoints.size());
    const bool by_changepoints = c >= pr.stop.changepoints;
    const bool by_trials = t + 1 >= pr.stop.trials;
    bool halt = false;
    // Both conditions are computed for each kind of stop, and a count the stop does not use may be
    // 0, which makes its condition true at once. Only the switch keeps that from ending the run.
    switch (pr.stop.kind) {
      case StopKind::changepoints:
        halt = by_changepoints;
        break;
      case StopKind::trials:
        halt = by_trials;
        break;
      case StopKind::either:
        halt = by_changepoints || by_trials;
        break;
      case StopKind::both:
        halt = by_changepoints && by_trials;
        break;
    }
    if (!halt) {
      enumerate(pr, obs, v, prob * weight, e);
      continue;
    }
    const double w_halt = prob * weight;
    e.P += w_halt;
    e.T1 += w_halt * (t + 1);
    double pc_sum = 0;
    for (double level : v.trial_levels) pc_sum += observer_percent(obs, level);
    e.pc_trials += w_halt * pc_sum / (t + 1);
    // Grows the table so that index t + 1, the number of trials played, exists; paths reach new
    // lengths in no fixed order.
    if (e.halts_at.size() < static_cast<std::size_t>(t + 2)) e.halts_at.resize(t + 2, 0);
    e.halts_at[t + 1] += w_halt;
    std::vector<double> items;
    double estimate = 0;
    int first_trial = 0;
    // Such a run has already been added to P, T1, pc_trials and halts_at, because it did halt. It
    // is left out of the estimate sums alone.
    if (!estimate_of(pr, v, items, estimate, first_trial)) {
      e.noest += w_halt;
      continue;
    }
    double pc_items = 0;
    for (double level : items) pc_items += observer_percent(obs, level);
    e.est += w_halt;
    e.M1 += w_halt * estimate;
    e.M2 += w_halt * estimate * estimate;
    e.F1 += w_halt * first_trial;
    e.pc_used += w_halt * pc_items / static_cast<double>(items.size());
    // A single item has no sample variance, so the run adds nothing to V, yet it stays in est, by
    // which V is later divided.
    if (items.size() > 1) {
      double sum = 0, squares = 0;
      for (double x : items) {
        sum += x;
        squares += x * x;
      }
      const double n = static_cast<double>(items.size());
      e.V += w_halt * (squares - sum * sum / n) / (n - 1);
    }
  }
}

Enumerated enumerate_all(const Procedure& pr, const Observer& obs) {
  Enumerated e;
  // The initial direction is drawn at the level the first trial presents, which is the clamped
  // start under either bounds rule. Under the track rule the walk itself still begins at the
  // unclamped start.
  const double start = pr.bounded ? std::clamp(pr.start, pr.lower_bound, pr.upper_bound) : pr.start;
  const double p0 = chance_at(obs, start);
  for (int harder_first : {1, 0}) {
    Walk w;
    w.track = pr.bounded && pr.bounds_mode == BoundsRule::clamp ? start : pr.start;
    w.direction = harder_first ? pr.harder_direction : -pr.harder_direction;
    const double prob = harder_first ? p0 : 1 - p0;
    if (prob > 0) enumerate(pr, obs, w, prob, e);
  }
  return e;
}

// Goes from 100 down to 50 percent and passes 75 at level 2. Both answers keep a positive chance
// at the levels of the short runs, so no branch of the tree is cut off.
double logistic_2afc(double X) { return 50 + 50 / (1 + std::exp(X - 2)); }  // falling
double rising_2afc(double X) { return 50 + 50 / (1 + std::exp(-(X - 1))); }

// Base case for short runs: start 0, step 1 before the first changepoint and 0.5 from it on, and
// an average that skips that first changepoint. Callers pass 0 for the stop count that their kind
// of stop does not read.
Procedure tiny(int down, int up, StopKind stop, int stop_c, int stop_t, int limit) {
  Procedure pr;
  pr.n_down = down;
  pr.m_up = up;
  pr.start = 0;
  pr.harder_steps = {1.0, 0.5};
  pr.stop = Stop{stop, stop_c, stop_t};
  pr.estimator = Estimator{EstimateKind::skip_changepoints, 1};
  pr.trial_limit = limit;
  pr.n_repeats = 100;
  return pr;
}

TEST(ProcedureChain, AgreesWithEveryAnswerSequenceOfShortRuns) {
  struct Case {
    const char* name;
    Procedure pr;
    PsychometricFn percent;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, Procedure pr, PsychometricFn percent = logistic_2afc) {
    // Stores a copy, so the blocks below can go on changing the same pr for their next case.
    cases.push_back({name, pr, percent});
  };
  add("2down1up since, changepoint stop", tiny(2, 1, StopKind::changepoints, 4, 0, 13));
  {
    Procedure pr = tiny(2, 2, StopKind::changepoints, 3, 0, 14);
    add("2down2up since", pr);
    pr.counting = Counting::consecutive;
    add("2down2up consecutive", pr);
    pr = tiny(3, 2, StopKind::changepoints, 3, 0, 13);
    pr.counting = Counting::consecutive;
    add("3down2up consecutive", pr);
  }
  {
    Procedure pr = tiny(1, 1, StopKind::trials, 0, 11, 13);
    pr.up_down_ratio = 3;
    pr.estimator = Estimator{EstimateKind::last_trials, 5};
    add("1down1up ratio 3, trial stop, last trials", pr);
    pr.estimator = Estimator{EstimateKind::trials_after_changepoint, 2};
    add("trials after changepoint 2", pr);
    pr.estimator.k = 0;
    add("trials after changepoint 0: all", pr);
  }
  {
    Procedure pr = tiny(2, 1, StopKind::changepoints, 5, 0, 13);
    pr.fast_start = true;
    pr.start = 4;
    add("fast start", pr);
    pr.fast_start = false;
    pr.harder_steps = {1.0, 1.0, 0.5, 0.25};
    // The ratio is 5493/10000, so the easier steps still stand in fractions to the harder ones,
    // but with large whole numbers instead of small ones.
    pr.up_down_ratio = 0.5493;
    add("schedule of 4 and a ratio in no small fraction", pr);
  }
  {
    Procedure pr = tiny(1, 1, StopKind::changepoints, 4, 0, 13);
    pr.harder_steps = {1.0};
    // The bounds lie half a step either side of the start, so the first move already reaches one.
    // From 2 a step of 1 up is held at 2.5 under clamp, while under track the rule goes on from 3
    // and must come back down before the presented level changes.
    pr.bounded = true;
    pr.lower_bound = 1.5;
    pr.upper_bound = 2.5;
    pr.start = 2;
    add("bounds clamp", pr);
    pr.bounds_mode = BoundsRule::track;
    add("bounds track", pr);
  }
  {
    Procedure pr = tiny(2, 1, StopKind::either, 3, 8, 13);
    add("changepoints or trials", pr);
    pr.stop = Stop{StopKind::both, 2, 8};
    add("changepoints and trials", pr);
    pr.estimator = Estimator{EstimateKind::peaks_valleys, 0};
    add("peaks-valleys, both stops", pr);
    pr = tiny(2, 1, StopKind::changepoints, 5, 0, 13);
    pr.estimator = Estimator{EstimateKind::last_changepoints, 3};
    add("last changepoints", pr);
    pr.estimator = Estimator{EstimateKind::peaks_valleys, 1};
    add("peaks-valleys", pr);
  }
  {
    Procedure pr = tiny(2, 1, StopKind::changepoints, 4, 0, 13);
    pr.harder_direction = -1;
    add("harder is lower", pr, rising_2afc);
    pr = tiny(1, 2, StopKind::trials, 0, 10, 12);
    pr.estimator.k = 0;
    add("1down2up, trial stop, skip none", pr);
  }

  for (const Case& c : cases) {
    Observer o;
    o.form = ObserverForm::loaded;
    o.loaded = c.percent;
    const Enumerated e = enumerate_all(c.pr, o);
    // Estimate figures are divided by est, so a case in which estimates are too rare is refused.
    ASSERT_GT(e.est, 0.005) << c.name;
    for (bool todays : {true, false}) {  // today's chain where it can, and the other
      ProcedureFigures f;
      ChainOptions options;
      options.todays_chain = todays;
      ASSERT_EQ(0, procedure_chain(c.pr, o, f, options)) << c.name;
      const std::string name = std::string(c.name) + (todays ? "" : " (chain of any procedure)");
      const double mean = e.M1 / e.est;
      expect_close(e.P, f.base.p_halt, name + " p_halt");
      expect_close(e.overrun, f.base.p_overrun, name + " p_overrun");
      expect_close(e.noest / e.P, f.p_noest, name + " p_noest");
      expect_close(mean, f.base.mean, name + " mean");
      expect_close(e.M2 / e.est, f.mean_of_square, name + " mean_of_square");
      expect_close(sd(mean, e.M2 / e.est), f.base.sd, name + " sd");
      expect_close(e.T1 / e.P, f.base.end_index_mean, name + " end_index_mean");
      double spread = 0;  // about the mean, free of the rounding of T2 - T1^2
      for (std::size_t T = 0; T < e.halts_at.size(); ++T)
        spread += e.halts_at[T] * (T - e.T1 / e.P) * (T - e.T1 / e.P);
      // The looser tolerance allows for the root: an error of 1e-14 in a variance near zero
      // becomes 1e-7 in the standard deviation.
      EXPECT_NEAR(std::sqrt(spread / e.P), f.base.end_index_sd, 1e-7) << name;
      expect_close(e.pc_trials / e.P, f.pc_trials_mean, name + " pc_trials_mean");
      expect_close(e.pc_used / e.est, f.pc_used_mean, name + " pc_used_mean");
      EXPECT_NEAR(std::sqrt(e.V / e.est), f.base.rms_stdev, 1e-7) << name;
      expect_close(e.F1 / e.est, f.base.first_index_mean, name + " first_index_mean");
      double below = 0;
      // Zero doubles as the mark for not found yet, which works because no run halts after 0
      // trials. The sum is compared with half of P, since the median is taken over halting runs
      // only.
      int median = 0;
      for (std::size_t T = 0; T < e.halts_at.size() && median == 0; ++T)
        if ((below += e.halts_at[T]) >= 0.5 * e.P) median = static_cast<int>(T);
      EXPECT_EQ(median, f.trials_median) << name;
    }
  }
}

TEST(ProcedureChain, GivesTodaysFiguresBitForBitForTodaysSettings) {
  const struct {
    PsychometricFn pfn;
    int n_initial, n_final, num_correct_needed, rule_sign;
    double start, s1, s2;
  } cases[] = {
      {falling, 20, 12, 2, 1, 36, 4, 2},
      {falling, 10, 12, 3, 1, 30, 4, 1},
      {rising, 8, 6, 2, -1, 36, 2, 0.5},
      {falling, 0, 12, 4, 1, 36, 2.5, 4},
      {falling, 6, 6, 2, 1, 34, 1, 0.7071067811865476},
  };
  for (const auto& c : cases) {
    ExactSetting s;
    s.pfn = c.pfn;
    s.n_initial_changepoints = c.n_initial;
    s.n_final_changepoints = c.n_final;
    s.num_correct_needed = c.num_correct_needed;
    s.rule_sign = c.rule_sign;
    s.starting_level = c.start;
    s.starting_step_size = c.s1;
    s.final_step_size = c.s2;
    ExactFigures old;
    ASSERT_EQ(0, exact_figures(s, old));
    ProcedureFigures f, todays;
    ChainOptions any_procedure;
    any_procedure.todays_chain = false;
    // The setting is solved three ways: exact_figures above, the chain of any procedure here, and
    // the default options below, which may take today's chain.
    ASSERT_EQ(0,
              procedure_chain(procedure_of_setting(s), observer_of_setting(s), f, any_procedure));
    ASSERT_EQ(0, procedure_chain(procedure_of_setting(s), observer_of_setting(s), todays));
    EXPECT_EQ(f.pc_trials_mean, todays.pc_trials_mean);
    // The one figure here allowed to differ in its last bits between the two chains; the others
    // are compared exactly.
    EXPECT_NEAR(f.pc_used_mean, todays.pc_used_mean, 1e-12 * f.pc_used_mean);
    EXPECT_EQ(f.mean_of_square, todays.mean_of_square);
    EXPECT_EQ(f.trials_p95, todays.trials_p95);
    // Loops over pointers to members so that one exact comparison serves each field. A field added
    // to ExactFigures is not checked until it is listed here.
    for (double ExactFigures::*field :
         {&ExactFigures::mean, &ExactFigures::sd, &ExactFigures::stderr_of_mean,
          &ExactFigures::rms_stdev, &ExactFigures::first_index_mean, &ExactFigures::first_index_sd,
          &ExactFigures::length_mean, &ExactFigures::length_sd, &ExactFigures::end_index_mean,
          &ExactFigures::end_index_sd, &ExactFigures::p_overrun, &ExactFigures::p_give_up,
          &ExactFigures::p_halt})
      EXPECT_EQ(old.*field, f.base.*field) << c.n_initial << " " << c.s2;
    for (double ExactFigures::*field : {&ExactFigures::mean, &ExactFigures::sd,
                                        &ExactFigures::p_overrun, &ExactFigures::end_index_sd})
      EXPECT_EQ(old.*field, todays.base.*field) << c.n_initial << " " << c.s2;
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(ProcedureChain, TodaysChainTakesInlineObserversAsTheOtherDoes) {
  Observer o;
  o.form = ObserverForm::logistic;
  o.alpha = 1;
  o.beta = 0.8;
  o.lapse = 0.02;
  o.alternatives = 3;
  Procedure pr;
  pr.n_down = 3;
  pr.harder_direction = -1;
  pr.start = 4;
  // Three steps of 1 before the switch match the skip count of 3 below, and 14 changepoints stay
  // within 32. Today's chain requires both; changing one alone would send the first call to the
  // other chain and break the check of states.
  pr.harder_steps = {1, 1, 1, 0.5};
  pr.stop = Stop{StopKind::changepoints, 14, 0};
  pr.estimator = Estimator{EstimateKind::skip_changepoints, 3};
  ProcedureFigures todays, any;
  ASSERT_EQ(0, procedure_chain(pr, o, todays));
  ChainOptions options;
  options.todays_chain = false;
  ASSERT_EQ(0, procedure_chain(pr, o, any, options));
  EXPECT_GT(any.states, 0);
  EXPECT_EQ(0, todays.states);  // today's chain it was
  const double figures[][2] = {{todays.base.mean, any.base.mean},
                               {todays.base.sd, any.base.sd},
                               {todays.base.p_overrun, any.base.p_overrun},
                               {todays.base.end_index_mean, any.base.end_index_mean},
                               {todays.pc_trials_mean, any.pc_trials_mean},
                               {todays.pc_used_mean, any.pc_used_mean},
                               {todays.trials_p95, any.trials_p95}};
  for (const auto& pair : figures) EXPECT_NEAR(pair[1], pair[0], 1e-12 * std::fabs(pair[1]));
}

TEST(ProcedureChains, OneChainGivesEachStopsFiguresBitForBit) {
  // Settings that differ only in their final changepoints, answered from
  // the chain of the most; each figure must be the one the setting's own
  // chain gives, to the last bit.
  Observer lapsing;
  lapsing.form = ObserverForm::logistic;
  lapsing.alpha = 37;
  lapsing.beta = -0.2;
  lapsing.lapse = 0.02;
  Observer lower = lapsing;  // harder is lower
  lower.beta = 0.2;
  lower.alternatives = 3;
  const Observer linear;  // 165 - 2.5 X: certain answers far from 37
  struct Case {
    const char* name;
    ExactSetting setting;
    // A reference, so the observers above must outlive the table of cases.
    const Observer& observer;
    // The counts are deliberately out of order and in one case repeated, since figures[i] must
    // belong to procedures[i] and not to a sorted or merged list.
    std::vector<int> n_finals;
  };
  auto setting = [](int down, int sign, int initial, double start, double first, double last,
                    int limit) {
    ExactSetting s;
    s.num_correct_needed = down;
    s.rule_sign = sign;
    s.n_initial_changepoints = initial;
    s.starting_level = start;
    s.starting_step_size = first;
    s.final_step_size = last;
    s.max_trials = limit;
    return s;
  };
  const Case cases[] = {
      {"3down1up, lapses", setting(3, 1, 4, 36, 4, 2, 384), lapsing, {4, 8, 12, 8}},
      {"2down1up, harder lower", setting(2, -1, 2, 30, 3, 1, 384), lower, {6, 2, 9}},
      {"default, linear", setting(2, 1, 20, 36, 4, 2, 384), linear, {12, 1, 5}},
      {"4down1up, no initial", setting(4, 1, 0, 40, 2, 2, 384), lapsing, {10, 3}},
      {"1down1up, short limit", setting(1, 1, 1, 36, 8, 4, 40), lapsing, {30, 2, 6}},
      {"5down1up, harder lower", setting(5, -1, 3, 36, 4, 2, 384), lower, {2, 7}},
  };
  for (const Case& c : cases) {
    std::vector<Procedure> procedures;
    for (int final : c.n_finals) {
      ExactSetting s = c.setting;
      s.n_final_changepoints = final;
      procedures.push_back(procedure_of_setting(s));
    }
    std::vector<ProcedureFigures> shared;
    std::vector<int> results;
    ASSERT_EQ(0, procedure_chains(procedures, c.observer, shared, results)) << c.name;
    ASSERT_EQ(procedures.size(), shared.size());
    for (std::size_t i = 0; i < procedures.size(); ++i) {
      ProcedureFigures own;
      // The result is compared too, so a stop that no run can reach must be reported alike by the
      // shared chain and by the procedure's own.
      const int result = procedure_chain(procedures[i], c.observer, own);
      const std::string what = std::string(c.name) + ", n_final " + std::to_string(c.n_finals[i]);
      EXPECT_EQ(result, results[i]) << what;
      EXPECT_EQ(own.base.mean, shared[i].base.mean) << what;
      EXPECT_EQ(own.base.p_overrun, shared[i].base.p_overrun) << what;
      EXPECT_EQ(own.pc_trials_mean, shared[i].pc_trials_mean) << what;
      // Every field, NaNs alike: the records hold doubles and a count only.
      EXPECT_EQ(0, std::memcmp(&own, &shared[i], sizeof own)) << what;
    }
  }
  // Settings that cannot share one chain are left to procedure_chain.
  ExactSetting a = setting(2, 1, 4, 36, 4, 2, 384), b = a;
  a.n_final_changepoints = 4;
  b.n_final_changepoints = 8;
  std::vector<ProcedureFigures> shared;
  std::vector<int> results;
  b.num_correct_needed = 3;
  // A different number of correct answers changes the path of levels itself, not merely where it
  // ends, so one chain cannot serve both.
  EXPECT_EQ(1, procedure_chains({procedure_of_setting(a), procedure_of_setting(b)}, lapsing, shared,
                                results));
  b = a;
  b.n_final_changepoints = 8;
  a.final_step_size = b.final_step_size = 0.3;  // levels that need not be whole
  EXPECT_EQ(1, procedure_chains({procedure_of_setting(a), procedure_of_setting(b)}, lapsing, shared,
                                results));
  // A refusal has to leave the output untouched, so that a caller can fall back on procedure_chain
  // without clearing anything.
  EXPECT_TRUE(shared.empty());
}

TEST(ProcedureChain, StopsWhereItWouldOutgrowItsBounds) {
  // Three step groups in no whole-number ratio over 200 trials: the level
  // hash grows with every trial (0.5 GiB and 20 s before the bounds).
  Observer o;
  o.form = ObserverForm::logistic;
  o.alternatives = 2;
  Procedure pr;
  pr.harder_direction = -1;
  pr.start = 0;
  pr.harder_steps = {1, 0.7071067811865476, 0.3};
  pr.up_down_ratio = 1.3;
  pr.stop = Stop{StopKind::trials, 0, 200};
  pr.estimator = Estimator{EstimateKind::last_trials, 40};
  ProcedureFigures f;
  EXPECT_EQ(-3, procedure_chain(pr, o, f));
  // Only the number of trials changes, which shows that the refusal above came from growth over
  // the trials and not from the step sizes as such.
  pr.stop.trials = 30;  // small enough
  EXPECT_EQ(0, procedure_chain(pr, o, f));
  ChainOptions tight;
  // 64 KiB. The chain of 30 trials that has just succeeded under the default bound must now be
  // refused.
  tight.max_memory = 1 << 16;
  EXPECT_EQ(-3, procedure_chain(pr, o, f, tight));
}

TEST(ProcedureChain, DroppedStatesMoveEveryFigureWithinItsStatedError) {
  Observer o;
  o.form = ObserverForm::logistic;
  o.alternatives = 2;
  Procedure weighted;  // four steps, ratio 1.822, 60 trials, the last 30
  weighted.harder_direction = -1;
  weighted.start = 0;
  weighted.harder_steps = {4, 2, 1, 0.5};
  weighted.up_down_ratio = 1.822;
  weighted.stop = Stop{StopKind::trials, 0, 60};
  weighted.estimator = Estimator{EstimateKind::last_trials, 30};
  Procedure today = weighted;  // changepoint stop with an overrun share
  today.up_down_ratio = 1;
  today.harder_steps = {1, 1, 1, 1, 0.5};
  today.stop = Stop{StopKind::changepoints, 12, 0};
  today.estimator = Estimator{EstimateKind::skip_changepoints, 4};
  today.trial_limit = 60;
  for (const Procedure& pr : {weighted, today}) {
    ProcedureFigures exact, pruned;
    // Solved with default options, where drop_below is 0, so this is the reference that the pruned
    // results are measured against.
    ASSERT_EQ(0, procedure_chain(pr, o, exact));
    EXPECT_EQ(0, exact.dropped_mass);
    for (double bound : {1e-14, 1e-10, 1e-7}) {
      // The brace sets the first member of ChainOptions, drop_below. Putting another field ahead
      // of it in the struct would change what this line tests.
      ASSERT_EQ(0, procedure_chain(pr, o, pruned, ChainOptions{bound}));
      EXPECT_GT(pruned.dropped_mass, 0) << bound;
      EXPECT_LE(std::fabs(pruned.base.mean - exact.base.mean), pruned.error_level) << bound;
      EXPECT_LE(std::fabs(pruned.base.sd - exact.base.sd), pruned.error_sd) << bound;
      EXPECT_LE(std::fabs(pruned.base.end_index_mean - exact.base.end_index_mean),
                pruned.error_trials)
          << bound;
      EXPECT_LE(std::fabs(pruned.pc_trials_mean - exact.pc_trials_mean), pruned.error_percent)
          << bound;
      // Dropped runs are missing from p_overrun, so the pruned value can only be too low. Adding
      // the whole dropped mass assumes that all of them would have overrun, which gives the upper
      // end checked next.
      EXPECT_LE(pruned.base.p_overrun, exact.base.p_overrun);
      EXPECT_GE(pruned.base.p_overrun + pruned.dropped_mass, exact.base.p_overrun);
    }
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The median, which only the simulation answers, against every answer
// sequence of short runs.
TEST(SimulateProcedure, MedianAgreesWithEveryAnswerSequence) {
  Observer o;
  o.form = ObserverForm::loaded;
  o.loaded = logistic_2afc;
  Procedure odd = tiny(2, 1, StopKind::changepoints, 4, 0, 14);  // 3 changepoints
  odd.estimator = Estimator{EstimateKind::median, 1};
  // Stopping by trials as well lets a run halt with one changepoint or none. After skipping one
  // nothing is left to take a median of, so this case also exercises p_noest.
  Procedure even = tiny(1, 2, StopKind::either, 5, 11, 13);  // 0 to 4 changepoints
  even.estimator = Estimator{EstimateKind::median, 1};
  even.up_down_ratio = 1.5;
  for (const Procedure& pr : {odd, even}) {
    const Enumerated e = enumerate_all(pr, o);
    const double mean = e.M1 / e.est, sd = std::sqrt(e.M2 / e.est - mean * mean);
    SimulationOptions options;
    options.runs = 40000;
    options.seed = 5;
    options.threads = 4;
    ProcedureFigures f;
    ASSERT_EQ(0, simulate_procedure(pr, o, options, f));
    // Expected number of runs that carry an estimate: the runs times the share that halts times
    // the share of those with something to average. It sets the standard error of the simulated
    // mean, of which four are allowed.
    const double n = options.runs * (1 - e.overrun) * (1 - e.noest / e.P);
    EXPECT_NEAR(mean, f.base.mean, 4 * sd / std::sqrt(n));
    // The standard error of a share p is at most sqrt(p / runs). The added 1e-9 keeps the
    // tolerance above zero when the share is 0, as it is for the first procedure, where each
    // halting run has three changepoints to use.
    EXPECT_NEAR(e.noest / e.P, f.p_noest, 4 * std::sqrt(e.noest / e.P / options.runs) + 1e-9);
    EXPECT_NEAR(e.overrun, f.base.p_overrun, 4 * std::sqrt(e.overrun / options.runs) + 1e-9);
  }
}

// The maximum-likelihood shift of the observer's own function is
// consistent: over long runs the estimates centre on the reference.
TEST(SimulateProcedure, MaximumLikelihoodFitCentresOnTheObserversThreshold) {
  Observer o;
  o.form = ObserverForm::logistic;
  o.alternatives = 2;
  Procedure pr;
  pr.n_down = 1;
  pr.harder_direction = -1;
  pr.start = 3;
  pr.harder_steps = {0.5};
  // With single answers moving the level by 0.5 harder or 1.5 easier, the track balances where 0.5
  // p = 1.5 (1 - p), at p = 0.75. The trials thus gather around the level that the reference
  // describes.
  pr.up_down_ratio = 3;
  pr.stop = Stop{StopKind::trials, 0, 300};
  pr.estimator = Estimator{EstimateKind::ml_fit, 0};
  SimulationOptions options;
  options.runs = 2000;
  options.threads = 4;
  options.ml_reference = 10;  // the observer's level at 75 % is 0: estimates near 10
  ProcedureFigures f;
  ASSERT_EQ(0, simulate_procedure(pr, o, options, f));
  // Four standard errors cover the scatter of the mean over 2000 runs; the extra 0.02 leaves room
  // for the small bias an estimate from 300 trials can keep.
  EXPECT_NEAR(10, f.base.mean, 4 * f.se_mean + 0.02);
  EXPECT_LT(f.base.sd, 0.5);
  EXPECT_EQ(0, f.p_noest);
}

}  // namespace
}  // namespace vantrel
