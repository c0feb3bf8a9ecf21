#include "exact/simulate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/params.h"
#include "exact/counter_draws.h"
#include "exact/request.h"
#include "exact/setting.h"

namespace vantrel {
namespace {

// The quadratic example with rule 3U1D, where the program's own generator
// puts the mean about 0.13 levels (14 of its standard errors over 20
// seeds) above the exact one.
ExactSetting quadratic_rule_3() {
  Params params;
  params.adaptive_opt = 3;
  params.pfn_opt = 2;
  params.pfn_coefficient_filename =
      (std::filesystem::path(VANTREL_SOURCE_DIR) / "examples" / "test_pfn_coeffs_pfn2.txt")
          .string();
  ExactSetting setting;
  // A fatal ASSERT works only in a function returning void, so a failed load is recorded here and
  // the helper still returns its setting.
  EXPECT_EQ(0, load_exact_setting(params, setting));
  return setting;
}

TEST(SimulateRuns, AgreesWithTheChainWhereTheProgramsGeneratorDoesNot) {
  const ExactSetting setting = quadratic_rule_3();
  ExactFigures exact;
  ASSERT_EQ(0, exact_figures(setting, exact));
  const std::int64_t n = 30000;
  SimulatedFigures simulated;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, n, 1, 4, simulated));
  const ExactFigures& f = simulated.unlimited.figures;
  EXPECT_EQ(n, simulated.unlimited.n);
  EXPECT_LT(std::fabs(f.mean - exact.mean), 4 * exact.sd / std::sqrt(n)) << f.mean;
  EXPECT_LT(std::fabs(f.sd - exact.sd), 4 * exact.sd / std::sqrt(2.0 * n)) << f.sd;
  EXPECT_LT(std::fabs(f.end_index_mean - exact.end_index_mean),
            4 * exact.end_index_sd / std::sqrt(n));
  // The within-run stdev with k - 1, as the chain's: with k it would read
  // 4.2 % low.
  EXPECT_NEAR(exact.rms_stdev, f.rms_stdev, 0.01 * exact.rms_stdev);
  EXPECT_LE(simulated.unlimited.min, f.mean);
  EXPECT_GE(simulated.unlimited.max, f.mean);
  EXPECT_LT(simulated.cutoff.n, n);  // some runs spread wider than 6 levels
}

TEST(SimulateRuns, GivesTheSameFiguresWhateverTheThreads) {
  const ExactSetting setting = quadratic_rule_3();
  SimulatedFigures one, many;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 9, 1, one));
  // 5000 runs make five blocks, the last of 904 runs, so the seven threads asked for come down to
  // five workers.
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 9, 7, many));
  for (const auto& [a, b] :
       {std::pair{&one.unlimited, &many.unlimited}, std::pair{&one.cutoff, &many.cutoff}}) {
    EXPECT_EQ(a->n, b->n);
    // Compared for exact equality, since the fixed summing order promises the same bits and not
    // just close values.
    EXPECT_EQ(a->figures.mean, b->figures.mean);
    EXPECT_EQ(a->figures.sd, b->figures.sd);
    EXPECT_EQ(a->figures.rms_stdev, b->figures.rms_stdev);
    EXPECT_EQ(a->figures.end_index_sd, b->figures.end_index_sd);
    EXPECT_EQ(a->min, b->min);
    EXPECT_EQ(a->max, b->max);
  }
  SimulatedFigures other_seed;
  ASSERT_EQ(0, simulate_runs(setting, 6.0, 5000, 10, 7, other_seed));
  // Without this, a simulation that ignored its seed would pass the comparisons above.
  EXPECT_NE(one.unlimited.figures.mean, other_seed.unlimited.figures.mean);
}

TEST(SimulateRuns, HoldsNoTableThatGrowsWithTheRuns) {
  // 2^40 runs kept a sum per block of 1024: 2^30 of them, far beyond the
  // memory (std::bad_alloc before a run was done). Now a cancel ends it.
  const ExactSetting setting = quadratic_rule_3();
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.store(true);
  });
  SimulatedFigures figures;
  EXPECT_EQ(-2, simulate_runs(setting, 6.0, std::int64_t{1} << 40, 1, 2, figures, &cancel));
  canceller.join();
}

TEST(CounterDraws, StreamsAreUniformAndKeyedBySeedAndRun) {
  // Mean and variance of 2^31 equally likely values 0 .. 2^31 - 1, against
  // 100000 draws spread over 1000 streams.
  const double top = 2147483648.0;
  double sum = 0, squares = 0;
  const int n = 100000;
  for (int run = 0; run < 1000; ++run) {
    CounterDraws draws = counter_stream(42, run);
    for (int i = 0; i < n / 1000; ++i) {
      const double d = draw(draws);
      ASSERT_GE(d, 0);
      ASSERT_LT(d, top);
      sum += d;
      squares += d * d;
    }
  }
  const double mean = sum / n, variance = squares / n - mean * mean;
  // The sd of a uniform spread over a width w is w / sqrt(12). For 100000 draws the variance has a
  // relative standard error of about 0.3 percent, well inside the 2 percent allowed below.
  const double sd = top / std::sqrt(12.0);
  EXPECT_LT(std::fabs(mean - top / 2), 4 * sd / std::sqrt(n));
  EXPECT_NEAR(sd * sd, variance, 0.02 * sd * sd);

  CounterDraws a = counter_stream(42, 7), b = counter_stream(42, 7);
  // One stream differs from a in the run alone and the other in the seed alone, so both parts of
  // the key are tested separately.
  CounterDraws c = counter_stream(42, 8), d = counter_stream(43, 7);
  const std::int32_t first = draw(a);
  EXPECT_EQ(first, draw(b));
  EXPECT_NE(first, draw(c));
  EXPECT_NE(first, draw(d));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// ---------------------------------------------------------------------------
// Any procedure, simulated.

Observer logistic_2afc(double alpha, double beta) {
  Observer o;
  o.form = ObserverForm::logistic;
  o.alpha = alpha;
  o.beta = beta;
  o.alternatives = 2;
  return o;
}

// The level where the rising logistic 2AFC reaches percent pc.
double logistic_level(const Observer& o, double pc) {
  const double F = (pc - 50) / 50;
  return o.alpha + std::log(F / (1 - F)) / o.beta;
}

std::string describe(const Procedure& pr) {
  std::string text = std::to_string(pr.n_down) + "down" + std::to_string(pr.m_up) + "up";
  text += pr.counting == Counting::since ? " since" : " consecutive";
  text += " start " + std::to_string(pr.start) + " steps";
  for (double s : pr.harder_steps) text += " " + std::to_string(s);
  text += " ratio " + std::to_string(pr.up_down_ratio);
  if (pr.fast_start) text += " fast-start";
  if (pr.bounded)
    text += std::string(pr.bounds_mode == BoundsRule::clamp ? " clamp " : " track ") +
            std::to_string(pr.lower_bound) + "," + std::to_string(pr.upper_bound);
  text += " stop " + std::to_string(static_cast<int>(pr.stop.kind)) + " c" +
          std::to_string(pr.stop.changepoints) + " t" + std::to_string(pr.stop.trials);
  text += " estimator " + std::to_string(static_cast<int>(pr.estimator.kind)) + " k" +
          std::to_string(pr.estimator.k) + " limit " + std::to_string(pr.trial_limit);
  return text;
}

// A design drawn from every feature the chain answers, from a fixed seed.
Procedure random_design(std::mt19937& g) {
  auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
  Procedure pr;
  pr.n_down = 1 + pick(3);
  pr.m_up = 1 + pick(2);
  pr.counting = pick(2) ? Counting::since : Counting::consecutive;
  pr.harder_direction = -1;  // the logistic rises: lower levels are harder
  pr.start = pick(5) - 2.0;
  const double steps[][3] = {{1, 0.5, 0.5}, {2, 1, 0.5}, {0.8, 0.8, 0.4}, {1.5, 0.75, 0.3}};
  const int schedule = pick(4);
  pr.harder_steps.clear();
  for (int i = 0; i < 1 + pick(3); ++i) pr.harder_steps.push_back(steps[schedule][i]);
  const double ratios[] = {1, 1, 3, 0.5, 1.5, 0.5488};
  pr.up_down_ratio = ratios[pick(6)];
  pr.fast_start = pick(3) == 0;
  if (pick(3) == 0) {
    pr.bounded = true;
    pr.lower_bound = -3 + pick(2);
    pr.upper_bound = 2 + pick(2);
    pr.bounds_mode = pick(2) ? BoundsRule::clamp : BoundsRule::track;
  }
  const int stop = pick(4);
  pr.stop.kind = static_cast<StopKind>(stop);
  pr.stop.changepoints = 6 + pick(8);
  pr.stop.trials = 25 + pick(30);
  pr.trial_limit = 60 + pick(40);
  const EstimateKind linear[] = {
      EstimateKind::skip_changepoints, EstimateKind::trials_after_changepoint,
      EstimateKind::peaks_valleys, EstimateKind::last_changepoints, EstimateKind::last_trials};
  pr.estimator.kind = linear[pick(5)];
  pr.estimator.k = 1 + pick(4);
  if (pr.estimator.kind == EstimateKind::last_changepoints) pr.stop.kind = StopKind::changepoints;
  if (pr.estimator.kind == EstimateKind::last_trials) pr.stop.kind = StopKind::trials;
  pr.n_repeats = 100;
  return pr;
}

TEST(SimulateProcedure, AgreesWithTheChainOnRandomDesigns) {
  std::mt19937 g(20270104);
  const Observer o = logistic_2afc(0, 1.2);
  for (int design = 0; design < 14; ++design) {
    const Procedure pr = random_design(g);
    const std::string name = describe(pr);
    ASSERT_EQ("", procedure_problem(pr)) << name;
    ASSERT_TRUE(chain_can_answer(pr, nullptr)) << name;
    ProcedureFigures exact, sim;
    ASSERT_EQ(0, procedure_chain(pr, o, exact)) << name;
    SimulationOptions options;
    options.runs = 20000;
    options.seed = 1000 + design;
    options.threads = 4;
    ASSERT_EQ(0, simulate_procedure(pr, o, options, sim)) << name;
    auto within = [&](const char* what, double e, double s, double se) {
      EXPECT_LE(std::fabs(e - s), 4 * se + 1e-12)
          << name << ": " << what << " exact " << e << " simulated " << s << " se " << se;
    };
    within("mean", exact.base.mean, sim.base.mean, sim.se_mean);
    within("sd", exact.base.sd, sim.base.sd, sim.se_sd);
    within("mean_of_square", exact.mean_of_square, sim.mean_of_square, sim.se_mean_of_square);
    within("end_index_mean", exact.base.end_index_mean, sim.base.end_index_mean,
           std::max(sim.se_end_index_mean, exact.base.end_index_sd / std::sqrt(20000.0)));
    within("p_overrun", exact.base.p_overrun, sim.base.p_overrun,
           std::sqrt(std::max(exact.base.p_overrun * (1 - exact.base.p_overrun), 1e-12) / 20000.0));
    within("p_noest", exact.p_noest, sim.p_noest,
           std::sqrt(std::max(exact.p_noest * (1 - exact.p_noest), 1e-12) / 20000.0));
    within("pc_trials_mean", exact.pc_trials_mean, sim.pc_trials_mean, sim.se_pc_trials_mean);
    within("pc_used_mean", exact.pc_used_mean, sim.pc_used_mean, sim.se_pc_used_mean);
  }
}

TEST(SimulateProcedure, GivesTheSameFiguresAndRunsWhateverTheThreads) {
  Procedure pr;
  pr.harder_direction = -1;
  pr.start = 3;
  pr.harder_steps = {1, 0.5};
  pr.stop = Stop{StopKind::either, 12, 60};
  pr.estimator = Estimator{EstimateKind::median, 2};
  const Observer o = logistic_2afc(0, 1);
  SimulationOptions options;
  options.runs = 5000;
  options.seed = 9;
  ProcedureFigures one, many;
  std::vector<SimulatedRun> runs_one, runs_many;
  options.threads = 1;
  ASSERT_EQ(0, simulate_procedure(pr, o, options, one, nullptr, &runs_one));
  options.threads = 7;
  ASSERT_EQ(0, simulate_procedure(pr, o, options, many, nullptr, &runs_many));
  EXPECT_EQ(one.base.mean, many.base.mean);
  EXPECT_EQ(one.base.sd, many.base.sd);
  EXPECT_EQ(one.pc_trials_mean, many.pc_trials_mean);
  EXPECT_EQ(one.trials_p95, many.trials_p95);
  ASSERT_EQ(5000u, runs_one.size());
  double sum = 0;
  for (std::size_t i = 0; i < runs_one.size(); ++i) {
    EXPECT_EQ(runs_one[i].trials, runs_many[i].trials);
    EXPECT_EQ(std::isnan(runs_one[i].estimate), std::isnan(runs_many[i].estimate));
    if (!std::isnan(runs_one[i].estimate)) sum += runs_one[i].estimate;
    EXPECT_LE(runs_one[i].trials, 60);
  }
  EXPECT_NEAR(one.base.mean, sum / (5000 * (1 - one.p_noest)), 1e-9);
}

TEST(SimulateProcedure, StopsWhenCancelledWithoutHoldingTheRuns) {
  // 2^40 runs would take a table of 2^30 blocks if the blocks were all kept.
  Procedure pr;
  pr.harder_direction = -1;
  pr.start = 0;
  pr.harder_steps = {1};
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.store(true);
  });
  SimulationOptions options;
  options.runs = MAX_SIMULATED_RUNS;
  options.threads = 2;
  ProcedureFigures f;
  EXPECT_EQ(-2, simulate_procedure(pr, logistic_2afc(0, 1), options, f, &cancel));
  canceller.join();
}

// A 1-down/1-up rule with an easier step R times the harder one drifts
// nowhere only where the chance of a correct answer is R/(1+R) on average:
// E[p dH - (1-p) R dH] = 0 (Kaernbach 1991). The chain's mean percent
// correct over trials T1+1 .. T2 of a trial stop (T2 pc(T2) - T1 pc(T1)
// over T2 - T1, so the start's share cancels) is that average. The levels
// return only after multiples of a period (4 trials for R = 3: three
// harder steps undo one easier step), so the window holds a whole number
// of the periods of every R below (3, 4, 5 and 5 trials).
TEST(ProcedureChain, WeightedOneUpOneDownSettlesAtTheRatiosShare) {
  const Observer o = logistic_2afc(0, 1);
  for (double R : {3.0, 2.0, 4.0, 1.5}) {
    Procedure pr;
    pr.n_down = 1;
    pr.harder_direction = -1;
    pr.start = 0;
    pr.harder_steps = {0.5};
    pr.up_down_ratio = R;
    pr.trial_limit = 2040;
    double cumulative[2];
    const int T[2] = {600, 2040};
    for (int i = 0; i < 2; ++i) {
      pr.stop = Stop{StopKind::trials, 0, T[i]};
      pr.estimator = Estimator{EstimateKind::last_trials, 1};
      ProcedureFigures f;
      ASSERT_EQ(0, procedure_chain(pr, o, f, ChainOptions{1e-300}));
      cumulative[i] = f.pc_trials_mean * T[i];
    }
    const double stationary = (cumulative[1] - cumulative[0]) / (T[1] - T[0]);
    EXPECT_NEAR(100 * R / (1 + R), stationary, 1e-6) << R;
  }
}

// García-Pérez (1998): with the harder step 0.2845, 0.5488, 0.7393, 0.8415
// times the easier one, 1- to 4-down/1-up rules track 77.85, 80.35, 83.15,
// 85.84 %. Logistic 2AFC, easier step 1 logistic unit, 384 trials from the
// target level.
TEST(ProcedureChain, GarciaPerezRatiosTrackTheirTargets) {
  const Observer o = logistic_2afc(0, 1);
  const struct {
    int down;
    double ratio, target;
  } cases[] = {{1, 0.2845, 77.85}, {2, 0.5488, 80.35}, {3, 0.7393, 83.15}, {4, 0.8415, 85.84}};
  for (const auto& c : cases) {
    Procedure pr;
    pr.n_down = c.down;
    pr.harder_direction = -1;
    pr.start = logistic_level(o, c.target);
    pr.harder_steps = {c.ratio};
    pr.up_down_ratio = 1 / c.ratio;
    pr.stop = Stop{StopKind::trials, 0, 384};
    pr.estimator = Estimator{EstimateKind::last_trials, 384};
    ProcedureFigures f;
    ASSERT_EQ(0, procedure_chain(pr, o, f, ChainOptions{1e-14}));
    EXPECT_LT(f.dropped_mass, 1e-9);
    EXPECT_NEAR(c.target, f.pc_trials_mean, 0.25) << c.down;
  }
}

// An observer that notes every level it is asked about outside [-1, 1.5].
std::atomic<int> outside_bounds{0};
double noting_logistic(double X) {
  if (X < -1 || X > 1.5) outside_bounds.fetch_add(1);
  return 50 + 50 / (1 + std::exp(-X));
}

TEST(Bounds, NoPresentedLevelLiesOutside) {
  // Both engines ask the observer about every level they present (the
  // simulation at least once per level, through its cache).
  for (BoundsRule mode : {BoundsRule::clamp, BoundsRule::track}) {
    Procedure pr;
    pr.harder_direction = -1;
    pr.start = 4;  // outside: the first trial is at the ceiling
    pr.harder_steps = {1, 0.7};
    pr.up_down_ratio = 1.3;
    pr.bounded = true;
    pr.lower_bound = -1;
    pr.upper_bound = 1.5;
    pr.bounds_mode = mode;
    pr.stop = Stop{StopKind::trials, 0, 80};
    pr.estimator = Estimator{EstimateKind::trials_after_changepoint, 0};
    Observer o;
    o.form = ObserverForm::loaded;
    o.loaded = noting_logistic;
    outside_bounds = 0;
    ProcedureFigures exact, sim;
    ASSERT_EQ(0, procedure_chain(pr, o, exact));
    SimulationOptions options;
    options.runs = 4000;
    options.threads = 3;
    ASSERT_EQ(0, simulate_procedure(pr, o, options, sim));
    EXPECT_EQ(0, outside_bounds.load());
    EXPECT_NEAR(1, exact.base.p_halt, 1e-12);
    EXPECT_GE(exact.base.mean, -1);
    EXPECT_LE(exact.base.mean, 1.5);
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

double always_correct(double) { return 100; }
double wall_at_340(double X) { return X < 340 ? 100 : -1; }
double wall_at_344(double X) { return X < 344 ? 100 : -1; }

TEST(RunsCanHalt, AsTheChainSaysWithoutSolvingIt) {
  // Rule 4U1D with steps of 4 up to a wall: at 340 the 32nd changepoint
  // falls on trial 384, the last there is; at 344 it would need 388.
  const struct {
    PsychometricFn pfn;
    int num_correct_needed;
    bool halts;
  } cases[] = {{always_correct, 2, false}, {wall_at_340, 4, true}, {wall_at_344, 4, false}};
  for (const auto& c : cases) {
    ExactSetting s;
    s.pfn = c.pfn;
    s.num_correct_needed = c.num_correct_needed;
    s.starting_step_size = s.final_step_size = 4;
    EXPECT_EQ(c.halts, runs_can_halt(procedure_of_setting(s), observer_of_setting(s)));
  }
  Procedure trials;
  trials.stop = Stop{StopKind::trials, 0, 384};
  EXPECT_TRUE(runs_can_halt(trials, Observer{}));
  trials.stop.trials = 385;
  EXPECT_FALSE(runs_can_halt(trials, Observer{}));
}

}  // namespace
}  // namespace vantrel
