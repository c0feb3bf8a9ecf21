/*
 * Estimates the statistics of staircase runs by simulating them on several threads. simulate_runs
 * cuts the runs into blocks that workers claim from an atomic counter, simulate_block repeats a
 * run until an attempt completes and adds its figures to the block's own sums, and pass_of turns
 * the merged sums into means and deviations. A block's slot is written by one worker alone, so the
 * sums need no lock, but they may be read only after the threads are joined.
 */
#include "exact/simulate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "exact/counter_draws.h"
#include "staircase/generator.h"
#include "staircase/records.h"
#include "staircase/run_block.h"

namespace vantrel {
namespace {

// Runs are summed in blocks of this many, each block in run order and the
// blocks in block order, so the sums do not depend on the threads.
constexpr std::int64_t BLOCK_RUNS = 1024;

// The stdev cutoff of the unlimited pass.
constexpr double UNLIMITED_CUTOFF = 999.99;

// The sums of one pass over some runs.
struct PassSums {
  std::int64_t n = 0;
  double mean_sum = 0, mean_squares = 0, stdev_squares = 0;
  double first_sum = 0, first_squares = 0;
  double end_sum = 0, end_squares = 0;
  double length_sum = 0, length_squares = 0;
  // The starting values lie outside the expected estimates, so the first run replaces both; a pass
  // without runs keeps them, which also makes merging an empty block harmless.
  double min = 1e20, max = -1e20;

  void add(double mean, double stdev, double first, double end, double length) {
    ++n;
    mean_sum += mean;
    mean_squares += mean * mean;
    stdev_squares += stdev * stdev;
    first_sum += first;
    first_squares += first * first;
    end_sum += end;
    end_squares += end * end;
    length_sum += length;
    length_squares += length * length;
    if (min > mean) min = mean;
    if (mean > max) max = mean;
  }

  // Floating-point addition depends on its order, so the caller has to merge the blocks in a fixed
  // order to get the same bits again.
  void add(const PassSums& o) {
    n += o.n;
    mean_sum += o.mean_sum;
    mean_squares += o.mean_squares;
    stdev_squares += o.stdev_squares;
    first_sum += o.first_sum;
    first_squares += o.first_squares;
    end_sum += o.end_sum;
    end_squares += o.end_squares;
    length_sum += o.length_sum;
    length_squares += o.length_squares;
    if (min > o.min) min = o.min;
    if (o.max > max) max = o.max;
  }
};

struct BlockSums {
  PassSums unlimited, cutoff;
  std::int64_t overruns = 0;
  bool stuck = false;  // a run overran MAX_ATTEMPTS_PER_RUN times
};

// Mean and the one-pass sd with n - 1, as the simulator's report has them.
void mean_and_sd(double n, double sum, double squares, double& mean, double& sd) {
  mean = sum / n;
  // For the values 2, 4 and 6 the sum is 12 and the squares 56, so the mean is 4 and the sd is
  // sqrt((56 - 3 * 16) / 2) = 2.
  sd = std::sqrt((squares - n * mean * mean) / (n - 1));
}

SimulatedPass pass_of(const PassSums& p, std::int64_t overruns, std::int64_t n_runs,
                      int n_repeats) {
  SimulatedPass pass;
  const double n = static_cast<double>(p.n);
  ExactFigures& f = pass.figures;
  mean_and_sd(n, p.mean_sum, p.mean_squares, f.mean, f.sd);
  f.stderr_of_mean = f.sd / std::sqrt(n);
  f.rms_stdev = std::sqrt(p.stdev_squares / n);
  mean_and_sd(n, p.first_sum, p.first_squares, f.first_index_mean, f.first_index_sd);
  mean_and_sd(n, p.length_sum, p.length_squares, f.length_mean, f.length_sd);
  mean_and_sd(n, p.end_sum, p.end_squares, f.end_index_mean, f.end_index_sd);
  // Every run completes once, so the attempts number overruns + n_runs: 100 overruns beside 900
  // runs give 0.1. n_runs is used and not p.n, which leaves out the runs above the cutoff.
  f.p_overrun = static_cast<double>(overruns) / static_cast<double>(overruns + n_runs);
  f.p_give_up = p_give_up(f.p_overrun, n_repeats);
  f.p_halt = 1 - f.p_overrun;
  pass.min = p.min;
  pass.max = p.max;
  pass.n = p.n;
  return pass;
}

// The runs of one block, on buffers of the calling thread.
void simulate_block(const ExactSetting& s, const RunSettings& run, double stdev_cutoff,
                    std::int64_t seed, std::int64_t first_run, std::int64_t last_run,
                    TrialRecord* run_arr, ChangepointRecord* reversal_arr, BlockSums& sums) {
  // With 20 initial and 12 final changepoints the estimate uses elements 20 to 31.
  const int first_main = s.n_initial_changepoints;
  const int last_main = s.n_initial_changepoints + s.n_final_changepoints - 1;
  const double k = s.n_final_changepoints;
  for (std::int64_t r = first_run; r < last_run; ++r) {
    // Made once per run, outside the retry loop: made anew for a retry, it would repeat the same
    // draws and so the same overrun.
    CounterDraws draws = counter_stream(seed, static_cast<std::uint64_t>(r));
    int attempts = 0;
    for (;;) {
      const double initial_draw = percent_of_draw(draw(draws));
      const int direction = run_block_detail::initial_direction(s.pfn, run, initial_draw);
      char markers[3];
      std::int32_t last_draw = 0;
      // Zero means the run completed, and reversal_arr then holds its changepoints; any other
      // result counts as an overrun and the next attempt writes over the buffers.
      if (run_block_detail::run_trials_drawing<false>(s.pfn, run, direction, draws, run_arr,
                                                      reversal_arr, markers, last_draw) == 0)
        break;
      ++sums.overruns;
      if (++attempts >= MAX_ATTEMPTS_PER_RUN) {
        // The block's sums stay incomplete here, which does no harm because simulate_runs returns
        // -1 before it merges any block.
        sums.stuck = true;
        return;
      }
    }
    double sum = 0, squares = 0;
    for (int i = first_main; i <= last_main; ++i) {
      sum += reversal_arr[i].X;
      squares += reversal_arr[i].X * reversal_arr[i].X;
    }
    const double mean = sum / k;
    const double stdev = std::sqrt((squares - k * mean * mean) / (k - 1));
    // With idx 49 and 89, first is 50, end is 90 and the length is 41, both ends counted.
    const double first = reversal_arr[first_main].idx + 1;
    const double end = reversal_arr[last_main].idx + 1;
    const double length = end - first + 1;
    // Both comparisons are false for a NaN stdev, so such a run joins neither pass.
    if (UNLIMITED_CUTOFF > stdev) sums.unlimited.add(mean, stdev, first, end, length);
    if (stdev_cutoff > stdev) sums.cutoff.add(mean, stdev, first, end, length);
  }
}

}  // namespace

int simulate_runs(const ExactSetting& s, double stdev_cutoff, std::int64_t n_runs,
                  std::int64_t seed, int threads, SimulatedFigures& figures) {
  // The trial limit's early-exit line goes nowhere.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::fopen("/dev/null", "w"), &std::fclose);
  RunSettings run;
  run.pfn = s.pfn;
  run.starting_level = s.starting_level;
  run.starting_step_size = s.starting_step_size;
  run.final_step_size = s.final_step_size;
  run.max_num_reversals = s.n_initial_changepoints + s.n_final_changepoints;
  run.n_initial_changepoints = s.n_initial_changepoints;
  run.num_correct_needed = s.num_correct_needed;
  run.rule_sign = s.rule_sign;
  run.trace = nullptr;
  run.out = sink ? sink.get() : stderr;

  // Rounds up: 30000 runs make 30 blocks, the last holding the 304 runs from 29696 on.
  const std::int64_t n_blocks = (n_runs + BLOCK_RUNS - 1) / BLOCK_RUNS;
  // Sized before the threads start and not resized afterwards, so the workers' references into it
  // stay valid.
  std::vector<BlockSums> blocks(static_cast<std::size_t>(n_blocks));
  std::atomic<std::int64_t> next_block{0};
  std::atomic<bool> stuck{false};
  auto work = [&]() {
    std::vector<TrialRecord> run_arr(MAX_TRIALS_PER_RUN);
    std::vector<ChangepointRecord> reversal_arr(REVERSAL_ARRAY_LEN);
    for (;;) {
      // The counter may run past n_blocks, once per worker, and that ends the worker. A stuck run
      // is noticed only here, so the other workers still finish the block they are in.
      const std::int64_t b = next_block.fetch_add(1);
      if (b >= n_blocks || stuck.load()) return;
      BlockSums& sums = blocks[static_cast<std::size_t>(b)];
      simulate_block(s, run, stdev_cutoff, seed, b * BLOCK_RUNS,
                     std::min(n_runs, (b + 1) * BLOCK_RUNS), run_arr.data(), reversal_arr.data(),
                     sums);
      if (sums.stuck) stuck.store(true);
    }
  };
  // More threads than blocks would find nothing to do, and the lower bound of 1 stands for the
  // calling thread, which works as well.
  const int n_threads =
      static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, n_blocks)));
  std::vector<std::thread> pool;
  for (int t = 1; t < n_threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  // On this path figures is left as the caller passed it.
  if (stuck.load()) return -1;

  PassSums unlimited, cutoff;
  std::int64_t overruns = 0;
  for (const BlockSums& block : blocks) {
    unlimited.add(block.unlimited);
    cutoff.add(block.cutoff);
    overruns += block.overruns;
  }
  figures.unlimited = pass_of(unlimited, overruns, n_runs, s.n_repeats);
  figures.cutoff = pass_of(cutoff, overruns, n_runs, s.n_repeats);
  figures.overruns = overruns;
  return 0;
}

}  // namespace vantrel
