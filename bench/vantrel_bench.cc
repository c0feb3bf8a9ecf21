// Benchmarks: the two floor loops, one reseed (through the generator, and
// straight into a run's draw buffer), run_block per trial for each
// psychometric function case (through the pointer and by name; with each
// trial form, the level graph's included, under rules 2, 3 and 4), and the
// whole default simulation in process, whose time is printed at the end as
// a multiple of each floor's.
//
//   build-release/bench/vantrel_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fast_floor_loop.h"
#include "floor_loop.h"
#include "pfn/catalogue.h"
#include "pfn/coeff_file.h"
#include "pfn/functions.h"
#include "pfn/registers.h"
#include "pfn/select.h"
#include "staircase/generator.h"
#include "staircase/limits.h"
#include "staircase/rules.h"
#include "staircase/run_block.h"

namespace vantrel {
namespace {

// The default invocation's runs as one of the floor loops does them.
void time_floor(benchmark::State& state, FloorResult (*run)(const FloorSettings&)) {
  const FloorSettings settings;
  long n_trials = 0;
  for (auto _ : state) {
    const FloorResult result = run(settings);
    benchmark::DoNotOptimize(result.mean_estimate);
    n_trials += result.n_trials;
  }
  state.counters["per_trial"] = benchmark::Counter(
      static_cast<double>(n_trials), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Floor(benchmark::State& state) { time_floor(state, run_floor); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FastFloor(benchmark::State& state) { time_floor(state, run_fast_floor); }
BENCHMARK(BM_FastFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// One reseed, as every run does one: the 31 seeded words and the 310
// discarded draws. Seeds chained, as the runs chain them.
void BM_Reseed(benchmark::State& state) {
  std::int32_t seed = 7777777;
  for (auto _ : state) {
    vantrel::srandom(seed);
    seed = vantrel::random();
  }
  benchmark::DoNotOptimize(seed);
}
BENCHMARK(BM_Reseed);

// The reseed as a run does it: straight into the run's draw buffer, the
// warm-up in registers. Seeds chained through the buffer's first draw.
void BM_SeedDraws(benchmark::State& state) {
  std::int32_t seed = 7777777;
  DrawBuffer buffer;
  for (auto _ : state) {
    seed_draws(seed, buffer);
    seed = draw(buffer);
  }
  benchmark::DoNotOptimize(seed);
}
BENCHMARK(BM_SeedDraws);

// Coefficient registers for each function, as initialize_pfn would load
// them; every function falls with the level, so the default 2U1D staircase
// settles near 70.7 percent correct as with the default linear function.
void load_linear() {
  reset_pfn_registers();
  c1 = -2.5;
  c0 = 165.0;
}

void load_gaussian() {
  reset_pfn_registers();
  m0 = 40.0;  // midpoint
  c0 = 8.0;   // spread
  k0 = -1.0;  // falling
  k1 = perfect_performance - chance_performance;
}

// Twenty segments 4 levels wide from level 0 up, all on the default line,
// so a level near 38 is found at the tenth comparison.
void load_piecewise_linear_20() {
  reset_pfn_registers();
  for (int segment = 0; segment < MAX_PFN5_SEGMENTS; ++segment) {
    *K_REGS[segment] = 4.0 * (segment + 1);
    *M_REGS[segment] = -2.5;
    *C_REGS[segment] = 165.0;
  }
  pfn5_num_segments = MAX_PFN5_SEGMENTS;
}

// Degree 12: the polynomial covers levels 10 to 90 and is the default line
// plus a tiny X^12 term, so all thirteen terms are computed every trial.
void load_polynomial_12() {
  reset_pfn_registers();
  k0 = 0.0, m0 = -1.0, c0 = 100.0;
  k1 = 10.0, m1 = -1.5, c1 = 105.0;
  k2 = 95.0, m2 = -2.0, c2 = 200.0;
  k3 = 100.0, m3 = -2.0, c3 = 200.0;
  k10 = 90.0;
  c10 = 165.0;
  c11 = -2.5;
  for (int power = 2; power <= 11; ++power) *C_REGS[10 + power] = 0.0;
  c22 = 1e-22;
}

// The coefficient set of an example file (examples/), loaded as the
// program loads it, with its listing and description sent nowhere.
void load_example(int pfn_opt, const char* file_name) {
  reset_pfn_registers();
  PfnCoeffs pfn_coeffs;
  PfnArr pfn_arr;
  NameBuf pfn_name;
  const std::string path = std::string(VANTREL_EXAMPLES_DIR "/") + file_name;
  const bool loaded = load_pfn_coeffs(pfn_opt, pfn_coeffs, path.c_str(), 1, nullptr) == 0 &&
                      initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name) != nullptr;
  if (!loaded) std::fprintf(stderr, "cannot load %s\n", path.c_str());
}

template <int kPfnOpt>
void load_example_file() {
  load_example(kPfnOpt, ("test_pfn_coeffs_pfn" + std::to_string(kPfnOpt) + ".txt").c_str());
}

struct FunctionCase {
  const char* name;
  PsychometricFn pfn;
  void (*load)();
};

const FunctionCase FUNCTION_CASES[] = {
    {"pfn1", pfn1, load_linear},
    {"pfn6", pfn6, load_gaussian},
    {"pfn5_20_segments", pfn5, load_piecewise_linear_20},
    {"pfn22", pfn22, load_polynomial_12},
    {"pfn2_example", pfn2, load_example_file<2>},
    {"pfn3_example", pfn3, load_example_file<3>},
    {"pfn5_example", pfn5, load_example_file<5>},
    {"pfn12_example", pfn12, load_example_file<12>},
    {"pfn13_example", pfn13, load_example_file<13>},
    {"pfn14_example", pfn14, load_example_file<14>},
    {"pfn15_example", pfn15, load_example_file<15>},
    {"pfn16_example", pfn16, load_example_file<16>},
    {"pfn22_example", pfn22, load_example_file<22>},
    {"pfn31_example", pfn31, load_example_file<31>},
    {"pfn32_example", pfn32, load_example_file<32>},
    {"pfn33_example", pfn33, load_example_file<33>},
};

// The trials a run can take: branching on the answer, without a branch on
// it, or on the level graph (which the driver gives every untraced run).
enum TrialForm { BRANCHING = 0, BRANCH_FREE = 1, ON_GRAPH = 2 };
const char* const TRIAL_FORM_NAMES[] = {"branching", "branch-free", "on the graph"};

// One run of the default staircase per iteration, seeds chained as the
// driver chains them; the arrays are reused, as the driver reuses them.
// The run calls the function through its pointer (run_block) or by name (the
// run_block the driver calls for it, run_block_for), with the trial form
// given, under rule 2, 3 or 4; on the graph, the graph lasts the whole
// benchmark, as it lasts an invocation.
void time_run_block(benchmark::State& state, const FunctionCase& fn, bool by_name, TrialForm form,
                    int adaptive_opt) {
  const RunBlockFn run = by_name ? run_block_for(fn.pfn) : run_block;
  NameBuf expt_name = "", rule_long_name = "", adaptive_name = "";
  init_expt_opt(2, perfect_performance, chance_performance, expt_name);
  fn.load();
  auto run_arr = std::make_unique<TrialRecord[]>(MAX_TRIALS_PER_RUN);
  auto reversal_arr = std::make_unique<ChangepointRecord[]>(REVERSAL_ARRAY_LEN);
  std::FILE* null_stream = std::fopen("/dev/null", "w");
  // The default invocation's settings under the rule, untraced, early exits
  // sent nowhere, with the trial form asked for.
  Params p;
  p.adaptive_opt = adaptive_opt;
  RunSettings settings =
      run_settings(p, fn.pfn, nullptr, null_stream, expt_name, rule_long_name, adaptive_name);
  settings.branch_free = form == BRANCH_FREE;
  LevelGraph graph;
  if (form == ON_GRAPH) {
    if (!reset_level_graph(graph, settings.starting_step_size, settings.final_step_size,
                           settings.rule_sign)) {
      state.SkipWithError("no memory for the level graph");
      return;
    }
    settings.graph = &graph;
  }
  std::int32_t running_seed = 7777777;
  vantrel::srandom(running_seed);
  long n_trials = 0;
  for (auto _ : state) {
    const int result = run(settings, run_arr.get(), reversal_arr.get(), running_seed, 0);
    // A halted run's last trial is that of its last changepoint.
    n_trials += result == 0 ? reversal_arr[31].idx + 1 : MAX_TRIALS_PER_RUN;
  }
  std::fclose(null_stream);
  state.counters["per_trial"] = benchmark::Counter(
      static_cast<double>(n_trials), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: the function case, 0 through the pointer or 1 by name.
void BM_RunBlock(benchmark::State& state) {
  const FunctionCase& fn = FUNCTION_CASES[state.range(0)];
  const bool by_name = state.range(1) != 0;
  state.SetLabel(std::string(fn.name) + (by_name ? " by name" : " by pointer"));
  time_run_block(state, fn, by_name, BRANCHING, 2);
}
BENCHMARK(BM_RunBlock)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(FUNCTION_CASES) - 1, 1), {0, 1}})
    ->UseRealTime();

// Arguments: the function case, the rule (2, 3, 4), the trial form
// (TrialForm); by name. What the catalogue's choice of trial for runs off
// the graph is made from, and the graph's trial beside them.
void BM_RunBlockTrial(benchmark::State& state) {
  const FunctionCase& fn = FUNCTION_CASES[state.range(0)];
  const int adaptive_opt = static_cast<int>(state.range(1));
  const TrialForm form = static_cast<TrialForm>(state.range(2));
  state.SetLabel(std::string(fn.name) + " rule " + std::to_string(adaptive_opt) + " " +
                 TRIAL_FORM_NAMES[form]);
  time_run_block(state, fn, true, form, adaptive_opt);
}
BENCHMARK(BM_RunBlockTrial)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(FUNCTION_CASES) - 1, 1),
                   {2, 3, 4},
                   {BRANCHING, BRANCH_FREE, ON_GRAPH}})
    ->MinTime(0.1)
    ->UseRealTime();

// The default invocation without its start-up and closing: the run
// storage, 30000 runs, their summaries, the collation (display_opt 0 writes
// no report) and the release; overrun messages and early exits, were there
// any, go to /dev/null.
void BM_DefaultSimulation(benchmark::State& state) {
  auto inv = std::make_unique<Invocation>();
  inv->params.display_opt = 0;
  inv->plan = plan_outputs(0, false, true, 0);
  inv->plan.messages = inv->plan.early_exit = Destination::first_file;
  init_expt_opt(inv->params.expt_opt, perfect_performance, chance_performance, inv->expt_name);
  load_linear();
  inv->pfn = pfn1;
  std::snprintf(inv->pfn_name, sizeof inv->pfn_name, "linear");
  for (auto _ : state) {
    if (inv->streams.first.open("/dev/null") != 0 || simulate(*inv) != SimulationOutcome::complete)
      state.SkipWithError("the default simulation did not complete");
    (void)release(*inv);
  }
}
BENCHMARK(BM_DefaultSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time per iteration.
class TimeKeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
        seconds_per_iteration[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(reports);
  }
  std::map<std::string, double> seconds_per_iteration;
};

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vantrel::TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& times = reporter.seconds_per_iteration;
  const auto simulation = times.find("BM_DefaultSimulation");
  if (simulation == times.end()) return 0;
  std::printf("\ndefault simulation in process: %.1f ms", simulation->second * 1e3);
  for (const char* floor : {"BM_Floor", "BM_FastFloor"}) {
    const auto found = times.find(floor);
    if (found != times.end())
      std::printf(", %s %.1f ms (ratio %.2f)", floor + 3, found->second * 1e3,
                  simulation->second / found->second);
  }
  std::printf("\n");
  return 0;
}
