#include "staircase/run_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers.h"
#include "staircase/generator.h"
#include "staircase/limits.h"

namespace vantrel {
namespace {

// Column positions of a trace line
// "%3d   %3.0f    %d %c%c%c   %2d       %6.2f %s %5.2f     %2.0f         %2d\n".
constexpr std::size_t TRACE_PREFIX_LEN = 23;  // trial, X, correct, markers, change_idx
constexpr std::size_t COMPARISON_POS = 37;
constexpr std::size_t STEP_SIZE_POS = 51;
constexpr std::size_t DIRECTION_POS = 62;

const char EARLY_EXIT_TEXT[] = "\n EARLY EXIT:  curr_trial = 384 >= 384 = MAX_TRIALS_PER_RUN\n";

// Linear test function: percent correct = pfn_slope * X + pfn_intercept.
double pfn_slope = 0.5;
double pfn_intercept = 30;
double linear_pfn(double X) { return pfn_slope * X + pfn_intercept; }

double always_100_pfn(double) { return 100; }

// A scripted function: the n-th call returns script_values[n]. 100 forces a
// correct answer (no draw exceeds 100), -1 an incorrect one.
std::vector<double> script_values;
std::size_t script_calls = 0;
double scripted_pfn(double) { return script_values.at(script_calls++); }

// First call 50, later calls 100: only the initial direction depends on a draw.
int fifty_then_100_calls = 0;
double fifty_then_100_pfn(double) { return fifty_then_100_calls++ == 0 ? 50 : 100; }

double equal_value = 0;
double equal_pfn(double) { return equal_value; }
// Falling through equal_value at level 50.
double falling_through_equal_pfn(double X) { return equal_value - (X - 50); }

double nan_pfn(double) {
  volatile double zero = 0;
  return zero / zero;
}

// A run as the tests give it: settings with the defaults below, and the
// generator's state before the run. simulate sets out and the rule.
struct RunCase : RunSettings {
  RunCase() {
    pfn = linear_pfn;
    starting_level = 50;
    starting_step_size = 10;
    final_step_size = 5;
    max_num_reversals = 3;
    n_initial_changepoints = 2;
    expt_name = "2IFC";
    n_repeats = 1;
  }
  int adaptive_opt = 2;
  bool traced = true;               // the trace goes to the run's stream too
  std::int32_t generator_seed = 7;  // the generator's state before the run
  std::int32_t running_seed = 7;
};

struct RunOutcome {
  int result = 0;
  std::int32_t handed_seed = 0;
  std::string text;
  TrialRecord run_arr[MAX_TRIALS_PER_RUN] = {};
  ChangepointRecord reversal_arr[REVERSAL_ARRAY_LEN] = {};
};

// The names of a run's rule.
struct RunNames {
  NameBuf rule_long_name = "", adaptive_name = "";
};

// c with its trace going to out and its rule's names in names.
RunSettings settings_of(const RunCase& c, std::FILE* out, RunNames& names) {
  RunSettings settings = c;
  settings.trace = c.traced ? out : nullptr;
  settings.out = out;
  EXPECT_TRUE(set_run_rule(settings, c.adaptive_opt, names.rule_long_name, names.adaptive_name));
  return settings;
}

void simulate(const RunCase& c, RunOutcome& got) {
  test_support::MemoryFile out;
  RunNames names;
  vantrel::srandom(c.generator_seed);
  got.handed_seed = c.running_seed;
  got.result = run_block(settings_of(c, out.file(), names), got.run_arr, got.reversal_arr,
                         got.handed_seed, 0);
  got.text = out.text();
}

// The trial lines of a trace: from the column header to the first empty or
// "halting" line.
std::vector<std::string> trial_lines(const std::string& text) {
  std::vector<std::string> lines;
  const std::size_t header_end = text.find("direction\n");
  if (header_end == std::string::npos) return lines;
  std::size_t pos = header_end + 10;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    if (line.empty() || line.starts_with("halting")) break;
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// The C library's generator: seed, skip n draws, return the next.
std::int32_t c_library_draw_after(std::int32_t seed, int n_skipped) {
  ::srandom(static_cast<unsigned>(seed));
  for (int i = 0; i < n_skipped; ++i) (void)::random();
  return static_cast<std::int32_t>(::random());
}

class RunBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    pfn_slope = 0.5;
    pfn_intercept = 30;
    script_values.clear();
    script_calls = 0;
    fifty_then_100_calls = 0;
  }
};

// Seed 7 gives, from the C library's random(), the draws (in percent)
// 48.69 86.80 59.26 21.47 1.02 51.48, then 2138782586 raw. With the function
// 0.5 X + 30 from level 50: the initial draw is the trial-0 draw, 55 >= 48.69,
// so direction +1. Rule 2U1D:
//   t0 X50 55 > 48.69 correct, too early
//   t1 X50 55 < 86.80 incorrect: fall, changepoint 0 (50, 1, +1)
//   t2 X40 50 < 59.26 incorrect: fall
//   t3 X30 45 > 21.47 correct, too early
//   t4 X30 45 > 1.02  correct: rise, changepoint 1 (30, 4, -1); step now 5
//   t5 X35 47.5 < 51.48 incorrect: fall, changepoint 2 (35, 5, +1): halt
TEST_F(RunBlock, CompleteShortTrace) {
  RunOutcome got;
  simulate(RunCase{}, got);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(
      "\nstarting run 1 of 1\n"
      "start seed =          7,  RAND_MAX = 2147483647\n\n"
      "2IFC  2U1D\n\n"
      "  * changepoint,   . change level,   ^ increasing,   v decreasing,    "
      "< > cutpoint_vs_temp\n\n"
      "trial   X correct change_idx cutpoint    temp   step_size  direction\n"
      "  0    50    1       -1        55.00   > 48.69     10          1\n"
      "  1    50    0 *.v    0        55.00 <   86.80     10         -1\n"
      "  2    40    0  .v    0        50.00 <   59.26     10         -1\n"
      "  3    30    1   v    0        45.00   > 21.47     10         -1\n"
      "  4    30    1 *.^    1        45.00   >  1.02     10          1\n"
      "  5    35    0 *.v    2        47.50 <   51.48      5         -1\n"
      "halting_criterion = TRUE\n",
      got.text);
  EXPECT_EQ(2138782586, got.handed_seed);
  EXPECT_EQ(c_library_draw_after(7, 6), got.handed_seed);

  const ChangepointRecord want[] = {{50, 1, +1}, {30, 4, -1}, {35, 5, +1}};
  for (int slot = 0; slot < REVERSAL_ARRAY_LEN; ++slot) {
    const ChangepointRecord w = slot < 3 ? want[slot] : ChangepointRecord{};
    EXPECT_EQ(w.X, got.reversal_arr[slot].X) << "slot " << slot;
    EXPECT_EQ(w.idx, got.reversal_arr[slot].idx) << "slot " << slot;
    EXPECT_EQ(w.direction, got.reversal_arr[slot].direction) << "slot " << slot;
  }
  const double want_X[] = {50, 50, 40, 30, 30, 35, 0};
  const int want_correct[] = {1, 0, 0, 1, 1, 0, 0};
  for (int t = 0; t < 7; ++t) {
    EXPECT_EQ(want_X[t], got.run_arr[t].X) << "trial " << t;
    EXPECT_EQ(want_correct[t], got.run_arr[t].correct) << "trial " << t;
  }
}

// The worked 2U1D sequence (answers 1 1 1 0 0 1 1 at levels 36 36 40 40 36
// 32 32, initial direction -1), forced by a scripted function.
TEST_F(RunBlock, WorkedSequenceMarkers) {
  script_values = {-1, 100, 100, 100, -1, -1, 100, 100};
  RunCase s;
  s.pfn = scripted_pfn;
  s.starting_level = 36;
  s.starting_step_size = 4;
  s.final_step_size = 4;
  s.n_initial_changepoints = 3;
  RunOutcome got;
  simulate(s, got);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(8u, script_calls);  // once for the initial direction, once per trial

  const char* want_prefix[] = {
      "  0    36    1       -1", "  1    36    1 *.^    0", "  2    40    1   ^    0",
      "  3    40    0 *.v    1", "  4    36    0  .v    1", "  5    32    1   v    1",
      "  6    32    1 *.^    2",
  };
  const char* want_direction[] = {"-1", " 1", " 1", "-1", "-1", "-1", " 1"};
  const std::vector<std::string> lines = trial_lines(got.text);
  ASSERT_EQ(7u, lines.size()) << got.text;
  for (int t = 0; t < 7; ++t) {
    EXPECT_EQ(want_prefix[t], lines[t].substr(0, TRACE_PREFIX_LEN)) << "trial " << t;
    EXPECT_EQ(want_direction[t], lines[t].substr(DIRECTION_POS)) << "trial " << t;
  }
  EXPECT_TRUE(got.text.ends_with("halting_criterion = TRUE\n"));
  EXPECT_EQ(std::string("*.^"), std::string(change_char, 3));

  const ChangepointRecord want[] = {{36, 1, -1}, {40, 3, +1}, {32, 6, -1}};
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(want[slot].X, got.reversal_arr[slot].X) << "slot " << slot;
    EXPECT_EQ(want[slot].idx, got.reversal_arr[slot].idx) << "slot " << slot;
    EXPECT_EQ(want[slot].direction, got.reversal_arr[slot].direction) << "slot " << slot;
  }
}

// 100 everywhere with 2U1D: initial direction +1, every answer correct, a
// rise at trials 1, 3, 5, ..., never a changepoint, so the run overruns.
TEST_F(RunBlock, AlwaysCorrectOverrunsAndStillHandsOverTheSeed) {
  for (bool traced : {false, true}) {
    RunCase s;
    s.pfn = always_100_pfn;
    s.starting_level = 10;
    s.starting_step_size = 2;
    s.final_step_size = 2;
    s.traced = traced;
    s.running_seed = 12345;
    RunOutcome got;
    simulate(s, got);
    EXPECT_EQ(-1, got.result) << traced;
    // 384 trial draws after reseeding, the hand-over is the next one.
    EXPECT_EQ(c_library_draw_after(12345, MAX_TRIALS_PER_RUN), got.handed_seed) << traced;
    for (int t = 0; t < MAX_TRIALS_PER_RUN; ++t) {
      ASSERT_EQ(10 + 2 * (t / 2), got.run_arr[t].X) << traced << " trial " << t;
      ASSERT_EQ(1, got.run_arr[t].correct) << traced << " trial " << t;
    }
    for (int slot = 0; slot < MAX_NUM_REVERSALS; ++slot)
      EXPECT_EQ(0, got.reversal_arr[slot].idx) << traced << " slot " << slot;
    if (!traced) {
      EXPECT_EQ(EARLY_EXIT_TEXT, got.text) << traced;
      continue;
    }
    const std::vector<std::string> lines = trial_lines(got.text);
    ASSERT_EQ(384u, lines.size());
    EXPECT_EQ("  0    10    1       -1       100.00   > ", lines[0].substr(0, 41));
    EXPECT_EQ("  1    10    1  .^   -1       100.00   > ", lines[1].substr(0, 41));
    EXPECT_EQ("383   392    1  .^   -1       100.00   > ", lines[383].substr(0, 41));
    for (const std::string& line : lines) EXPECT_EQ(" 1", line.substr(DIRECTION_POS));
    EXPECT_TRUE(got.text.ends_with(std::string(lines[383]) + "\n" + EARLY_EXIT_TEXT));
    EXPECT_EQ(std::string::npos, got.text.find("halting"));
  }
}

// The initial direction uses the generator as the previous run left it, not
// the running seed. First draws in percent: seed 1 84.02, seed 5 27.47.
TEST_F(RunBlock, InitialDirectionDrawnBeforeReseeding) {
  struct Case {
    std::int32_t generator_seed, running_seed;
    int result;  // -1: direction +1, all rises; 0: direction -1, reversal at trial 1
  };
  const Case cases[] = {{5, 1, -1}, {1, 5, 0}};
  for (const Case& c : cases) {
    fifty_then_100_calls = 0;
    RunCase s;
    s.pfn = fifty_then_100_pfn;
    s.max_num_reversals = 1;
    s.traced = false;
    s.generator_seed = c.generator_seed;
    s.running_seed = c.running_seed;
    RunOutcome got;
    simulate(s, got);
    EXPECT_EQ(c.result, got.result) << c.generator_seed;
    EXPECT_EQ(c.result == 0 ? 1 : 0, got.reversal_arr[0].idx) << c.generator_seed;
  }
}

// Chained runs, as the driver makes them, repeated from the same start seed.
// From seed 4242 the third run drifts below level -40 and overruns.
TEST_F(RunBlock, SameSeedSameTracesAndHandOvers) {
  std::string traces[2];
  std::int32_t seeds[2] = {};
  std::vector<int> results[2];
  for (int attempt = 0; attempt < 2; ++attempt) {
    test_support::MemoryFile out;
    RunNames names;
    RunSettings settings = settings_of(RunCase{}, out.file(), names);
    settings.n_repeats = 3;
    std::int32_t running_seed = 4242;
    vantrel::srandom(running_seed);
    for (int run_idx = 0; run_idx < 3; ++run_idx) {
      TrialRecord run_arr[MAX_TRIALS_PER_RUN] = {};
      ChangepointRecord reversal_arr[REVERSAL_ARRAY_LEN] = {};
      const int result = run_block(settings, run_arr, reversal_arr, running_seed, run_idx);
      results[attempt].push_back(result);
    }
    traces[attempt] = out.text();
    seeds[attempt] = running_seed;
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(seeds[0], seeds[1]);
  EXPECT_EQ((std::vector<int>{0, 0, -1}), results[0]);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(std::string::npos, traces[0].find("starting run 3 of 3\n"));
}

// The changepoints of the seed-7 run of CompleteShortTrace, halted earlier.
TEST_F(RunBlock, HaltsAfterMaxNumReversals) {
  struct Case {
    int max_num_reversals;
    int last_trial;
    std::int32_t handed_seed;  // C library draw last_trial + 1 after srandom(7)
  };
  const Case cases[] = {{1, 1, 1272579899}, {2, 4, 1105564443}, {3, 5, 2138782586}};
  const ChangepointRecord want[] = {{50, 1, +1}, {30, 4, -1}, {35, 5, +1}};
  for (const Case& c : cases) {
    RunCase s;
    s.max_num_reversals = c.max_num_reversals;
    s.traced = false;
    RunOutcome got;
    simulate(s, got);
    EXPECT_EQ(0, got.result) << c.max_num_reversals;
    EXPECT_EQ("", got.text) << c.max_num_reversals;
    EXPECT_EQ(c.handed_seed, got.handed_seed) << c.max_num_reversals;
    EXPECT_NE(0, got.run_arr[c.last_trial].X) << c.max_num_reversals;
    EXPECT_EQ(0, got.run_arr[c.last_trial + 1].X) << c.max_num_reversals;
    for (int slot = 0; slot < MAX_NUM_REVERSALS; ++slot) {
      const ChangepointRecord w = slot < c.max_num_reversals ? want[slot] : ChangepointRecord{};
      EXPECT_EQ(w.X, got.reversal_arr[slot].X) << c.max_num_reversals << " slot " << slot;
      EXPECT_EQ(w.idx, got.reversal_arr[slot].idx) << c.max_num_reversals << " slot " << slot;
      EXPECT_EQ(w.direction, got.reversal_arr[slot].direction)
          << c.max_num_reversals << " slot " << slot;
    }
  }
}

// Seed 7 again with every move at the final step 5:
//   t0 X50 correct; t1 X50 incorrect, changepoint (50, 1, +1); t2 X45 52.5 <
//   59.26 fall; t3, t4 X40 correct, changepoint (40, 4, -1); t5 X45 52.5 >
//   51.48 correct, too early; t6 X45 52.5 < 99.59 changepoint (45, 6, +1).
TEST_F(RunBlock, NoInitialChangepointsUsesFinalStepThroughout) {
  RunCase s;
  s.n_initial_changepoints = 0;
  RunOutcome got;
  simulate(s, got);
  EXPECT_EQ(0, got.result);
  const double want_X[] = {50, 50, 45, 40, 40, 45, 45};
  for (int t = 0; t < 7; ++t) EXPECT_EQ(want_X[t], got.run_arr[t].X) << "trial " << t;
  EXPECT_EQ(45, got.reversal_arr[2].X);
  EXPECT_EQ(6, got.reversal_arr[2].idx);
  const std::vector<std::string> lines = trial_lines(got.text);
  ASSERT_EQ(7u, lines.size()) << got.text;
  for (int t = 0; t < 7; ++t)
    EXPECT_EQ(t == 0 ? "10" : " 5", lines[t].substr(STEP_SIZE_POS, 2)) << "trial " << t;
}

// 2D1U forced by a script: initial direction +1 (-1 never beats a draw, so
// -rule_sign); two correct lower the level, ending a rise; an incorrect one
// raises it, ending a fall, whose changepoint stores direction -1.
TEST_F(RunBlock, DownRuleRecordsFallWithMinusOne) {
  script_values = {-1, 100, 100, -1};
  RunCase s;
  s.pfn = scripted_pfn;
  s.starting_level = 20;
  s.starting_step_size = 5;
  s.final_step_size = 5;
  s.max_num_reversals = 2;
  s.adaptive_opt = -2;
  s.traced = false;
  RunOutcome got;
  simulate(s, got);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(20, got.reversal_arr[0].X);
  EXPECT_EQ(1, got.reversal_arr[0].idx);
  EXPECT_EQ(+1, got.reversal_arr[0].direction);
  EXPECT_EQ(15, got.reversal_arr[1].X);
  EXPECT_EQ(2, got.reversal_arr[1].idx);
  EXPECT_EQ(-1, got.reversal_arr[1].direction);
}

// A cutpoint equal to the draw is correct; a not-a-number one is incorrect;
// both print " = ".
TEST_F(RunBlock, EqualAndUnorderedComparisons) {
  ::srandom(7);
  equal_value = static_cast<double>(::random()) * 100.0 / 2147483647.0;  // 48.69...
  struct Case {
    const char* name;
    PsychometricFn pfn;
    const char* want_start;  // trial 0 up to the comparison text
  };
  const Case cases[] = {
      {"equal", equal_pfn, "  0    50    1       -1        48.69  =  48.69"},
      {"nan", nan_pfn, "  0    50    0  .v   -1          nan  =  48.69"},
  };
  for (const Case& c : cases) {
    RunCase s;
    s.pfn = c.pfn;
    RunOutcome got;
    simulate(s, got);
    const std::vector<std::string> lines = trial_lines(got.text);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(c.want_start, lines[0].substr(0, 46)) << c.name;
    EXPECT_EQ(" = ", lines[0].substr(COMPARISON_POS, 3)) << c.name;
  }
}

// The trial without a branch on its answer, and the trial on the level
// graph (with room for every level, and with room for a few, so that runs
// go back to evaluating the function: at the first level, or in mid-run),
// make the same runs: arrays (unwritten records included), hand-over seeds,
// markers, results and early-exit lines, over rules, functions, step
// switches and overruns.
TEST_F(RunBlock, BranchFreeTrialMakesTheSameRuns) {
  struct Case {
    const char* name;
    PsychometricFn pfn;
    double level, start_step, final_step;
    int max_num_reversals, n_initial;
  };
  const Case cases[] = {
      {"linear", linear_pfn, 50, 10, 5, 32, 20},
      {"linear, switch at once", linear_pfn, 50, 4, 1.5, 12, 0},
      {"linear, one changepoint", linear_pfn, 40, 3, 3, 1, 1},
      {"linear, switch at the halt", linear_pfn, 50, 10, 5, 6, 6},
      {"always correct: overruns", always_100_pfn, 10, 2, 2, 32, 20},
      {"not a number", nan_pfn, 50, 1, 1, 32, 20},
      {"zero steps", linear_pfn, 50, 0, 0, 3, 2},
      // Sums of these steps seldom meet: levels differ in their last bits.
      {"steps 1 and 1/sqrt 2", linear_pfn, 50, 1, 0.70710678118654752, 32, 20},
      {"from level -0", linear_pfn, -0.0, 1, 0.5, 32, 20},
      // The first trial's draw at its cutpoint, which makes it correct.
      {"a draw at the cutpoint", falling_through_equal_pfn, 50, 10, 5, 32, 20},
  };
  vantrel::srandom(4242);
  equal_value = percent_of_draw(vantrel::random());
  for (const Case& c : cases) {
    for (int adaptive_opt : {2, -2, 3, -3, 4, -4}) {
      // Forms: the branching trial, the branch-free one, on a graph with room
      // for every level, for 6 levels, for none.
      constexpr int kForms = 5;
      const int graph_capacity[kForms] = {-1, -1, LevelGraph::MAX_LEVELS, 6, 0};
      RunOutcome got[kForms];
      std::string early_exits[kForms];
      for (int form = 0; form < kForms; ++form) {
        RunCase run;
        run.pfn = c.pfn;
        run.starting_level = c.level;
        run.starting_step_size = c.start_step;
        run.final_step_size = c.final_step;
        run.max_num_reversals = c.max_num_reversals;
        run.n_initial_changepoints = c.n_initial;
        run.adaptive_opt = adaptive_opt;
        run.traced = false;
        run.branch_free = form == 1;
        test_support::MemoryFile out;
        RunNames names;
        RunSettings settings = settings_of(run, out.file(), names);
        LevelGraph graph;
        if (graph_capacity[form] >= 0) {
          ASSERT_TRUE(reset_level_graph(graph, c.start_step, c.final_step, settings.rule_sign,
                                        graph_capacity[form]));
          settings.graph = &graph;
        }
        vantrel::srandom(99);
        std::int32_t seed = 4242;
        // Four chained runs into the same arrays, as the driver makes them;
        // each run's markers and arrays are kept, as the driver reads them
        // after each run.
        for (int r = 0; r < 4; ++r) {
          got[form].result = got[form].result * 2 + run_block(settings, got[form].run_arr,
                                                              got[form].reversal_arr, seed, r);
          got[form].text += std::string(change_char, 3);
          got[form].text.append(reinterpret_cast<const char*>(got[form].run_arr),
                                sizeof got[form].run_arr);
          got[form].text.append(reinterpret_cast<const char*>(got[form].reversal_arr),
                                sizeof got[form].reversal_arr);
        }
        got[form].handed_seed = seed;
        early_exits[form] = out.text();
      }
      for (int form = 1; form < kForms; ++form) {
        const std::string what = std::string(c.name) + ", rule " + std::to_string(adaptive_opt) +
                                 ", form " + std::to_string(form);
        EXPECT_EQ(got[0].result, got[form].result) << what;
        EXPECT_EQ(got[0].handed_seed, got[form].handed_seed) << what;
        EXPECT_TRUE(got[0].text == got[form].text) << what;  // markers and arrays, run by run
        EXPECT_EQ(early_exits[0], early_exits[form]) << what;
        EXPECT_EQ(0, std::memcmp(got[0].run_arr, got[form].run_arr, sizeof got[0].run_arr)) << what;
        EXPECT_EQ(
            0, std::memcmp(got[0].reversal_arr, got[form].reversal_arr, sizeof got[0].reversal_arr))
            << what;
      }
    }
  }
}

// The rule is looked up once, into the settings; rules the run's counting
// cannot follow are refused.
TEST(SetRunRule, NumbersAndNamesOfTheRule) {
  struct Case {
    int adaptive_opt;
    bool known;
    int num_correct_needed, rule_sign;
    const char* long_name;
    const char* short_name;
  };
  const Case cases[] = {
      {2, true, 2, 1, "Adaptive two up one down", "2U1D"},
      {-3, true, 3, -1, "Adaptive three down one up", "3D1U"},
      {4, true, 4, 1, "Adaptive four up one down", "4U1D"},
      {999, true, 2, 1, "", ""},
      {5, false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.num_correct_needed = settings.rule_sign = 9;  // replaced
    RunNames names;
    std::snprintf(names.adaptive_name, sizeof names.adaptive_name, "old");
    EXPECT_EQ(c.known,
              set_run_rule(settings, c.adaptive_opt, names.rule_long_name, names.adaptive_name))
        << c.adaptive_opt;
    EXPECT_EQ(c.num_correct_needed, settings.num_correct_needed) << c.adaptive_opt;
    EXPECT_EQ(c.rule_sign, settings.rule_sign) << c.adaptive_opt;
    EXPECT_STREQ(c.long_name, names.rule_long_name) << c.adaptive_opt;
    EXPECT_STREQ(c.short_name, names.adaptive_name) << c.adaptive_opt;
    EXPECT_EQ(names.adaptive_name, settings.adaptive_name) << c.adaptive_opt;
  }
}

}  // namespace
}  // namespace vantrel
