/*
 * Estimates a staircase's figures by running it many times with random draws. simulate_runs drives
 * the shared trial loop of the changepoint-averaging procedure, while simulate_procedure plays any
 * Procedure through simulate_one. Both cut the runs into blocks, let run_blocks spread them over
 * threads, and add the block sums in block order after the threads have joined. Run r takes its
 * draws from a stream set by the seed and r, so the figures do not depend on the number of
 * threads. An attempt that hits the trial limit is repeated on the same stream, and too many
 * repeats end the whole simulation with -1.
 */
#include "exact/simulate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "exact/counter_draws.h"
#include "exact/request.h"
#include "staircase/generator.h"
#include "staircase/records.h"
#include "staircase/run_block.h"
#include "stats/collate.h"
#include "stats/one_pass.h"

namespace vantrel {
namespace {

// Runs are summed in blocks of this many, each block in run order and the
// blocks in block order, so the sums do not depend on the threads.
constexpr std::int64_t BLOCK_RUNS = 1024;

// Blocks done between two summings: the memory a simulation holds.
constexpr std::int64_t ROUND_BLOCKS = 256;

// Run work(b) for blocks first .. last - 1 on threads threads (the calling
// one among them), each block on one thread, taken in turn.
template <typename Work>
void run_blocks(std::int64_t first, std::int64_t last, int threads, Work& work) {
  // fetch_add hands a block number to exactly one thread. The counter ends beyond last, once for
  // each thread that finds no work, which does no harm because the test is b >= last.
  std::atomic<std::int64_t> next_block{first};
  auto loop = [&]() {
    for (;;) {
      const std::int64_t b = next_block.fetch_add(1);
      if (b >= last) return;
      work(b);
    }
  };
  // No more threads than blocks, and at least one: 8 threads asked for 3 blocks become 3.
  const int n_threads =
      static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, last - first)));
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread is the first worker.
  for (int t = 1; t < n_threads; ++t) pool.emplace_back(loop);
  loop();
  // The joins also make the workers' writes visible, so the caller can read the block sums without
  // a lock.
  for (std::thread& thread : pool) thread.join();
}

// The sums of one pass over some runs.
struct PassSums {
  // Only sums and sums of squares are kept, so two parts can be merged by adding them and the
  // means and deviations taken once at the end.
  std::int64_t n = 0;
  double mean_sum = 0, mean_squares = 0, stdev_squares = 0;
  double first_sum = 0, first_squares = 0;
  double end_sum = 0, end_squares = 0;
  double length_sum = 0, length_squares = 0;
  // Chosen so that the first mean added replaces both. A pass that took no run keeps 1e20 and
  // -1e20.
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

  // Floating-point addition depends on its order, so callers must merge blocks in a fixed order to
  // get repeatable figures.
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

// The two passes look at the same runs under different limits on the spread, so one run may count
// in both, in one or in neither. The overruns belong to the block, not to a pass.
struct BlockSums {
  PassSums unlimited, cutoff;
  std::int64_t overruns = 0;
  bool stuck = false;  // a run overran MAX_ATTEMPTS_PER_RUN times
};

SimulatedPass pass_of(const PassSums& p, std::int64_t overruns, std::int64_t n_runs,
                      int n_repeats) {
  SimulatedPass pass;
  // This is the number of runs that met the cutoff, which can be smaller than n_runs. When it is
  // 0, rms_stdev becomes 0/0, a NaN.
  const double n = static_cast<double>(p.n);
  ExactFigures& f = pass.figures;
  mean_and_stdev(p.mean_sum, p.mean_squares, n, f.mean, f.sd);
  f.stderr_of_mean = f.sd / std::sqrt(n);
  f.rms_stdev = std::sqrt(p.stdev_squares / n);
  mean_and_stdev(p.first_sum, p.first_squares, n, f.first_index_mean, f.first_index_sd);
  mean_and_stdev(p.length_sum, p.length_squares, n, f.length_mean, f.length_sd);
  mean_and_stdev(p.end_sum, p.end_squares, n, f.end_index_mean, f.end_index_sd);
  // Each completed run is one halted attempt, so the attempts number overruns + n_runs: 50
  // overruns beside 950 runs give 0.05.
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
  // Changepoints count from 0, so 3 initial and 8 final ones average the elements 3 to 10.
  const int first_main = s.n_initial_changepoints;
  const int last_main = s.n_initial_changepoints + s.n_final_changepoints - 1;
  const double k = s.n_final_changepoints;
  for (std::int64_t r = first_run; r < last_run; ++r) {
    // Made once per run and not per attempt, so a repeated attempt goes on with fresh draws. A new
    // stream inside the loop would replay the same overrun until the limit.
    CounterDraws draws = counter_stream(seed, static_cast<std::uint64_t>(r));
    int attempts = 0;
    for (;;) {
      // The first draw of an attempt sets the starting direction, before those of the trials.
      // Changing this order changes the results for a given seed.
      const double initial_draw = percent_of_draw(draw(draws));
      const int direction = run_block_detail::initial_direction(s.pfn, run, initial_draw);
      char markers[3];
      std::int32_t last_draw = 0;
      if (run_block_detail::run_trials_drawing<false>(s.pfn, run, direction, draws, run_arr,
                                                      reversal_arr, markers, last_draw) == 0)
        break;
      ++sums.overruns;
      // Ends a run that might otherwise repeat without end, for example when the observer's
      // answers hardly ever reverse the direction.
      if (++attempts >= MAX_ATTEMPTS_PER_RUN) {
        sums.stuck = true;
        return;
      }
    }
    double sum = 0, squares = 0;
    for (int i = first_main; i <= last_main; ++i) {
      sum += reversal_arr[i].X;
      squares += reversal_arr[i].X * reversal_arr[i].X;
    }
    double mean = 0, stdev = 0;
    mean_and_stdev(sum, squares, k, mean, stdev);
    // Stored indices start at 0 and trial numbers at 1, and the length includes both ends: indices
    // 11 and 39 give trials 12 to 40 and a length of 29.
    const double first = reversal_arr[first_main].idx + 1;
    const double end = reversal_arr[last_main].idx + 1;
    const double length = end - first + 1;
    if (UNLIMITED_STDEV_CUTOFF > stdev) sums.unlimited.add(mean, stdev, first, end, length);
    if (stdev_cutoff > stdev) sums.cutoff.add(mean, stdev, first, end, length);
  }
}

}  // namespace

int simulate_runs(const ExactSetting& s, double stdev_cutoff, std::int64_t n_runs,
                  std::int64_t seed, int threads, SimulatedFigures& figures,
                  const std::atomic<bool>* cancel) {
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
  // If the null device cannot be opened, the line goes to standard error, since the run needs a
  // valid stream. The sink is declared before the threads are started, so it outlives them.
  run.out = sink ? sink.get() : stderr;

  // Rounds up: 2500 runs make 3 blocks, the last with 452 runs.
  const std::int64_t n_blocks = (n_runs + BLOCK_RUNS - 1) / BLOCK_RUNS;
  PassSums unlimited, cutoff;
  std::int64_t overruns = 0;
  std::vector<BlockSums> blocks(static_cast<std::size_t>(std::min(n_blocks, ROUND_BLOCKS)));
  std::atomic<bool> stuck{false};
  for (std::int64_t first = 0; first < n_blocks && !stuck.load(); first += ROUND_BLOCKS) {
    // Cancelling is looked at between rounds, so up to 256 * 1024 = 262144 runs may finish first.
    // The caller's figures are not written in that case.
    if (cancel && cancel->load()) return -2;
    const std::int64_t last = std::min(n_blocks, first + ROUND_BLOCKS);
    // The slots are reused from round to round, so last round's sums have to go before the workers
    // add to them.
    for (BlockSums& block : blocks) block = BlockSums{};
    auto work = [&](std::int64_t b) {
      // Kept per thread, so the large arrays are not allocated anew for each block and no two
      // threads share one.
      thread_local std::vector<TrialRecord> run_arr(MAX_TRIALS_PER_RUN);
      thread_local std::vector<ChangepointRecord> reversal_arr(REVERSAL_ARRAY_LEN);
      // Blocks skipped here leave empty sums, which do no harm because a stuck run makes the whole
      // call return -1.
      if (stuck.load()) return;
      BlockSums& sums = blocks[static_cast<std::size_t>(b - first)];
      simulate_block(s, run, stdev_cutoff, seed, b * BLOCK_RUNS,
                     std::min(n_runs, (b + 1) * BLOCK_RUNS), run_arr.data(), reversal_arr.data(),
                     sums);
      if (sums.stuck) stuck.store(true);
    };
    run_blocks(first, last, threads, work);
    // Done by the calling thread in ascending order, whatever order the blocks finished in.
    for (std::int64_t b = first; b < last; ++b) {
      const BlockSums& block = blocks[static_cast<std::size_t>(b - first)];
      unlimited.add(block.unlimited);
      cutoff.add(block.cutoff);
      overruns += block.overruns;
    }
  }
  if (stuck.load()) return -1;

  figures.unlimited = pass_of(unlimited, overruns, n_runs, s.n_repeats);
  figures.cutoff = pass_of(cutoff, overruns, n_runs, s.n_repeats);
  figures.overruns = overruns;
  return 0;
}

// ---------------------------------------------------------------------------
// Any procedure.

namespace {

// The chance and percent at a level, kept for the levels met lately: a
// run's levels repeat, and the chance of a catalogue function costs a
// search over the generator's draws.
class LevelCache {
 public:
  // Keeps a reference, so the observer must outlive the cache. Nothing is locked, so a cache must
  // stay with one thread.
  explicit LevelCache(const Observer& o) : o_(o) {}
  void at(double X, double& chance, double& percent) {
    // The key is the exact bit pattern, without tolerance. Levels that differ by rounding get
    // separate entries, as do 0.0 and -0.0.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(X);
    // Round levels have zeros in their low bits, so the shifts bring high bits down. Without them
    // 0.5 and 1.5 would both land in slot 0; with them 1.5 goes to slot 3072. The mask works
    // because SLOTS is a power of two.
    Slot& slot = slots_[(bits ^ (bits >> 29) ^ (bits >> 41)) & (SLOTS - 1)];
    // Each level has one possible slot. Two levels that collide overwrite each other, which costs
    // time but does not change a value.
    if (!slot.used || slot.bits != bits) {
      double p = observer_chance(o_, X);
      // Written as !(p > 0) so that a NaN also becomes 0. Values of 1 or more become 1.
      slot.chance = !(p > 0) ? 0 : p < 1 ? p : 1;
      slot.percent = observer_percent(o_, X);
      slot.bits = bits;
      slot.used = true;
    }
    chance = slot.chance;
    percent = slot.percent;
  }

 private:
  static constexpr std::size_t SLOTS = 4096;
  struct Slot {
    std::uint64_t bits = 0;
    double chance = 0, percent = 0;
    // Needed because level 0.0 has all bits zero and would otherwise match a slot that was never
    // filled.
    bool used = false;
  };
  const Observer& o_;
  std::vector<Slot> slots_ = std::vector<Slot>(SLOTS);
};

// A draw's top 53 bits as a fraction of 2^53: below chance means correct.
// For chance k / 2^31 that is the 31-bit draw below k, the program's own
// comparison.
double unit_of(CounterDraws& draws) {
  // The counter is the stream's only moving part, and one draw advances it by one.
  const std::uint64_t value = splitmix64_mix(draws.key + splitmix64_mix(draws.counter++));
  // 53 bits fit a double exactly, so the result lies in [0, 1). With a strict comparison, a chance
  // of 0 is then never correct and a chance of 1 always is.
  return static_cast<double>(value >> 11) * 0x1.0p-53;
}

// What one halted run gives.
struct RunOutcome {
  // When false, the estimate, stdev, items, first and pc_used keep their zeros and must not be
  // read as results.
  bool has_estimate = false;
  double estimate = 0, stdev = 0;
  int items = 0;
  double first = 0;  // trial number of the first item
  int trials = 0;
  double pc_trials = 0, pc_used = 0;
};

// The sums have three different denominators: halted for trials and pc_trials, estimated for what
// depends on an estimate, and spread_runs for stdev2. The third and fourth powers serve the
// standard error of the sd.
struct ProcedureSums {
  std::int64_t halted = 0, estimated = 0, overruns = 0, spread_runs = 0;
  double est1 = 0, est2 = 0, est3 = 0, est4 = 0, stdev2 = 0;
  double first1 = 0, first2 = 0, length1 = 0, length2 = 0, trials1 = 0, trials2 = 0;
  double pc_trials1 = 0, pc_trials2 = 0, pc_used1 = 0, pc_used2 = 0;
  bool stuck = false;

  void add(const RunOutcome& r) {
    ++halted;
    trials1 += r.trials;
    trials2 += static_cast<double>(r.trials) * r.trials;
    pc_trials1 += r.pc_trials;
    pc_trials2 += r.pc_trials * r.pc_trials;
    // A run without an estimate still counts for its trials and percent correct, which is why
    // those are added first.
    if (!r.has_estimate) return;
    ++estimated;
    const double e = r.estimate, e2 = e * e;
    est1 += e;
    est2 += e2;
    est3 += e2 * e;
    est4 += e2 * e2;
    // A single item has no spread, and its zero would pull the root mean square down.
    if (r.items > 1) {
      ++spread_runs;
      stdev2 += r.stdev * r.stdev;
    }
    first1 += r.first;
    first2 += r.first * r.first;
    // Reaches to the run's last trial, not to the last item used.
    const double length = r.trials - r.first + 1;
    length1 += length;
    length2 += length * length;
    pc_used1 += r.pc_used;
    pc_used2 += r.pc_used * r.pc_used;
  }
  void add(const ProcedureSums& o) {
    halted += o.halted;
    estimated += o.estimated;
    overruns += o.overruns;
    spread_runs += o.spread_runs;
    est1 += o.est1;
    est2 += o.est2;
    est3 += o.est3;
    est4 += o.est4;
    stdev2 += o.stdev2;
    first1 += o.first1;
    first2 += o.first2;
    length1 += o.length1;
    length2 += o.length2;
    trials1 += o.trials1;
    trials2 += o.trials2;
    pc_trials1 += o.pc_trials1;
    pc_trials2 += o.pc_trials2;
    pc_used1 += o.pc_used1;
    pc_used2 += o.pc_used2;
    stuck = stuck || o.stuck;
  }
};

// One run's buffers, reused from run to run.
struct RunBuffers {
  // These are parallel groups: trial_levels with answers by trial, the cp_ vectors by changepoint,
  // and items with item_trials by item. Trial indices in them start at 0.
  std::vector<double> trial_levels;
  std::vector<int> answers;
  std::vector<double> cp_levels;
  std::vector<int> cp_trials;
  std::vector<char> cp_peak;
  std::vector<double> items;
  std::vector<int> item_trials;
};

double clamp_to(double X, double lo, double hi) { return X < lo ? lo : X > hi ? hi : X; }

// The log-likelihood of the run's answers under the observer shifted by delta.
double log_likelihood(const Observer& o, const RunBuffers& b, int trials, double delta) {
  double sum = 0;
  for (int t = 0; t < trials; ++t) {
    double p = observer_percent(o, b.trial_levels[t] - delta) / 100;
    // Keeps the logarithms finite. Without it, one wrong answer where the observer is sure would
    // give minus infinity; with it the answer costs about -27.6. The test is written so that a NaN
    // is caught as well.
    if (!(p > 1e-12)) p = 1e-12;
    if (p > 1 - 1e-12) p = 1 - 1e-12;
    sum += b.answers[t] ? std::log(p) : std::log1p(-p);
  }
  return sum;
}

// The shift of greatest likelihood: a grid over the range, then golden
// sections around the grid's best point.
double ml_shift(const Observer& o, const RunBuffers& b, int trials) {
  // Reads the first level, so the run must have at least one trial.
  double lo = b.trial_levels[0], hi = lo;
  for (int t = 1; t < trials; ++t) {
    lo = std::min(lo, b.trial_levels[t]);
    hi = std::max(hi, b.trial_levels[t]);
  }
  // At least 1, so a run that stayed on one level still has a range to search, from -1 to 1.
  // Levels from 2 to 6 give a span of 4, shifts from -8 to 8 and a grid spacing of 0.25.
  const double span = std::max(hi - lo, 1.0);
  // delta shifts the function: the level X - delta is what the observer sees.
  const double d_lo = -span - (hi - lo), d_hi = span + (hi - lo);
  constexpr int GRID = 64;
  int best = 0;
  double best_value = -INFINITY;
  for (int i = 0; i <= GRID; ++i) {
    const double d = d_lo + (d_hi - d_lo) * i / GRID;
    const double v = log_likelihood(o, b, trials, d);
    // A strict comparison keeps the lowest shift among equal ones.
    if (v > best_value) {
      best_value = v;
      best = i;
    }
  }
  // The bracket reaches one grid point to either side of the best, cut off at the ends of the
  // grid. The grid comes first because golden sections alone may settle on a lesser peak.
  double a = d_lo + (d_hi - d_lo) * std::max(0, best - 1) / GRID;
  double c = d_lo + (d_hi - d_lo) * std::min(GRID, best + 1) / GRID;
  const double g = 0.6180339887498949;
  double x1 = c - g * (c - a), x2 = a + g * (c - a);
  double f1 = log_likelihood(o, b, trials, x1), f2 = log_likelihood(o, b, trials, x2);
  // One inner point is reused at each step, so a step costs one new likelihood. Forty steps shrink
  // the bracket by 0.618 each, to about 4e-9 of its width.
  for (int i = 0; i < 40; ++i) {
    if (f1 >= f2) {
      c = x2;
      x2 = x1;
      f2 = f1;
      x1 = c - g * (c - a);
      f1 = log_likelihood(o, b, trials, x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (c - a);
      f2 = log_likelihood(o, b, trials, x2);
    }
  }
  return (a + c) / 2;
}

// One run, attempts included, of procedure d: 0 and the outcome, 1 when it
// overran MAX_ATTEMPTS_PER_RUN times.
int simulate_one(const Procedure& d, const Observer& o, double ml_reference, CounterDraws& draws,
                 LevelCache& cache, RunBuffers& b, int& overruns, RunOutcome& out) {
  // A stop of kind both or either sets both flags. A stop on one count leaves the other flag
  // false, so the test for the end can combine them.
  const bool by_changepoints = d.stop.kind != StopKind::trials;
  const bool by_trials = d.stop.kind != StopKind::changepoints;
  const int K = static_cast<int>(d.harder_steps.size());
  const bool clamp = d.bounded && d.bounds_mode == BoundsRule::clamp;
  const bool track = d.bounded && d.bounds_mode == BoundsRule::track;
  const double lo = d.lower_bound, hi = d.upper_bound;
  const int limit = d.trial_limit;
  // Sized to the limit so that trials can write by index. Entries past the current run's last
  // trial may be left from an earlier run, so readers must stop at T.
  b.trial_levels.resize(static_cast<std::size_t>(limit));
  b.answers.resize(static_cast<std::size_t>(limit));
  overruns = 0;
  for (;;) {
    // With clamp the walk itself stays inside the bounds. With track it may leave them, and only
    // the level presented is clamped.
    double track_X = clamp ? clamp_to(d.start, lo, hi) : d.start;
    double chance = 0, percent = 0;
    cache.at(d.bounded ? clamp_to(track_X, lo, hi) : track_X, chance, percent);
    // One draw at the starting level decides the direction the run is taken to be moving in. It is
    // not counted as a trial, but it settles whether the first move is a changepoint.
    int direction = unit_of(draws) < chance ? d.harder_direction : -d.harder_direction;
    int n_correct = 0, n_incorrect = 0;  // since: counts; consecutive: the run's length
    int last_answer = -1;
    b.cp_levels.clear();
    b.cp_trials.clear();
    b.cp_peak.clear();
    double pc_sum = 0;
    int t = 0;
    bool halted = false;
    for (; t < limit; ++t) {
      // With bounds of -2 to 6 and a tracked level of 6.5, the trial is given at 6. A move down by
      // 0.5 brings the track to 6, and the level presented does not change.
      const double X = track ? clamp_to(track_X, lo, hi) : track_X;
      cache.at(X, chance, percent);
      const int correct = unit_of(draws) < chance ? 1 : 0;
      b.trial_levels[t] = X;
      b.answers[t] = correct;
      pc_sum += percent;
      const int C = static_cast<int>(b.cp_levels.size());
      int move = 0;
      // Until the first changepoint a fast start moves after each answer, without filling the
      // counters.
      if (d.fast_start && C == 0) {
        move = correct ? 1 : -1;
      } else if (d.counting == Counting::since) {
        // Both counts run on since the last move, and an answer of the other kind does not clear
        // them. With 2 down and 2 up, correct, wrong, correct moves harder here but not in the
        // consecutive form below.
        if (correct && ++n_correct == d.n_down) move = 1;
        if (!correct && ++n_incorrect == d.m_up) move = -1;
      } else {
        // A change of answer starts both counts again. last_answer is -1 at the start and after a
        // move, so the next answer counts as a change.
        if (correct != last_answer) n_correct = n_incorrect = 0;
        last_answer = correct;
        if (correct && ++n_correct == d.n_down) move = 1;
        if (!correct && ++n_incorrect == d.m_up) move = -1;
      }
      if (move != 0) {
        n_correct = n_incorrect = 0;
        last_answer = -1;
        const int to = move > 0 ? d.harder_direction : -d.harder_direction;
        // A changepoint is a move against the current direction, recorded at the level just
        // presented. It is a peak if the level had been rising, so this must come before direction
        // is updated.
        if (to != direction) {
          b.cp_levels.push_back(X);
          b.cp_trials.push_back(t);
          b.cp_peak.push_back(direction > 0 ? 1 : 0);
        }
        direction = to;
        // Counted again after the push, so the move that makes a changepoint already uses the next
        // step. With steps 4 and 2, the first reversing move is 2, and the last step then repeats.
        // The list must not be empty.
        const int c = static_cast<int>(b.cp_levels.size());
        const double harder_step = d.harder_steps[static_cast<std::size_t>(std::min(c, K - 1))];
        // The ratio scales moves to the easier side alone: a harder step of 0.25 with a ratio of 3
        // gives an easier step of 0.75.
        const double step = move > 0 ? harder_step : d.up_down_ratio * harder_step;
        track_X += to * step;
        if (clamp) track_X = clamp_to(track_X, lo, hi);
      }
      const int c = static_cast<int>(b.cp_levels.size());
      const bool c_done = by_changepoints && c >= d.stop.changepoints;
      const bool t_done = by_trials && t + 1 >= d.stop.trials;
      if (d.stop.kind == StopKind::both ? c_done && t_done : c_done || t_done) {
        halted = true;
        // The break skips the loop's own increment, so this turns the index into the number of
        // trials done.
        ++t;
        break;
      }
    }
    if (!halted) {
      // At the limit the run is given up and out is not written. Before that, the attempt starts
      // over with cleared changepoints and counters, while the draws go on.
      if (++overruns >= MAX_ATTEMPTS_PER_RUN) return 1;
      continue;
    }
    // The estimate.
    const int T = t, C = static_cast<int>(b.cp_levels.size()), k = d.estimator.k;
    out = RunOutcome{};
    out.trials = T;
    out.pc_trials = pc_sum / T;
    b.items.clear();
    b.item_trials.clear();
    auto changepoints_from = [&](int from) {
      for (int j = from; j < C; ++j) {
        b.items.push_back(b.cp_levels[j]);
        b.item_trials.push_back(b.cp_trials[j]);
      }
    };
    auto trials_from = [&](int from) {
      for (int i = from; i < T; ++i) {
        b.items.push_back(b.trial_levels[i]);
        b.item_trials.push_back(i);
      }
    };
    double estimate = 0;
    bool has = false;
    switch (d.estimator.kind) {
      case EstimateKind::skip_changepoints:
      case EstimateKind::median:
        changepoints_from(k);
        break;
      case EstimateKind::last_changepoints:
        // A run with fewer than k changepoints uses all it has.
        changepoints_from(std::max(0, C - k));
        break;
      case EstimateKind::trials_after_changepoint:
        // k = 0 takes the whole run. If the fourth changepoint is at index 30, k = 4 starts at 31.
        // With fewer than k changepoints, starting at T leaves no items and so no estimate.
        trials_from(k == 0 ? 0 : k <= C ? b.cp_trials[k - 1] + 1 : T);
        break;
      case EstimateKind::last_trials:
        trials_from(std::max(0, T - k));
        break;
      case EstimateKind::peaks_valleys: {
        // The items are still collected, for the spread and the percent correct, though the
        // estimate comes from the two means below.
        changepoints_from(k);
        double peaks = 0, valleys = 0;
        int np = 0, nv = 0;
        for (int j = k; j < C; ++j) {
          if (b.cp_peak[j]) {
            peaks += b.cp_levels[j];
            ++np;
          } else {
            valleys += b.cp_levels[j];
            ++nv;
          }
        }
        // Needs at least one of each kind. Peaks and valleys weigh the same however many there
        // are: peaks 4 and 6 with a valley at 1 give (5 + 1) / 2 = 3, where the plain mean would
        // be 3.67.
        has = np > 0 && nv > 0;
        if (has) estimate = (peaks / np + valleys / nv) / 2;
        break;
      }
      case EstimateKind::ml_fit:
        trials_from(0);
        break;
    }
    const int n = static_cast<int>(b.items.size());
    if (d.estimator.kind != EstimateKind::peaks_valleys) has = n > 0;
    if (has) {
      double sum = 0, squares = 0, pc = 0;
      for (int i = 0; i < n; ++i) {
        sum += b.items[i];
        squares += b.items[i] * b.items[i];
        double chance_unused = 0, percent_at = 0;
        cache.at(b.items[i], chance_unused, percent_at);
        pc += percent_at;
      }
      double mean = 0, stdev = 0;
      mean_and_stdev(sum, squares, n, mean, stdev);
      if (d.estimator.kind == EstimateKind::median) {
        // Sorting breaks the pairing of items with item_trials. That does no harm here because the
        // sums are already taken and only item_trials[0], the earliest trial, is read afterwards.
        std::sort(b.items.begin(), b.items.end());
        estimate = n % 2 ? b.items[n / 2] : (b.items[n / 2 - 1] + b.items[n / 2]) / 2;
      } else if (d.estimator.kind == EstimateKind::ml_fit) {
        // The fit gives a shift of the observer's function, so the reference level is added to
        // turn it into a level.
        estimate = ml_reference + ml_shift(o, b, T);
      } else if (d.estimator.kind != EstimateKind::peaks_valleys) {
        estimate = mean;
      }
      out.has_estimate = true;
      out.estimate = estimate;
      out.stdev = stdev;
      out.items = n;
      out.first = b.item_trials[0] + 1;
      out.pc_used = pc / n;
    }
    return 0;
  }
}

struct ProcedureBlock {
  ProcedureSums sums;
};

// The standard error of an sd from n estimates' second and fourth central moments.
double se_of_sd(double sd, double m2, double m4, double n) {
  // The variance of the variance is divided by (2 sd)^2, so a zero sd has no answer and gives NaN.
  // The max below guards against a slightly negative value from rounding.
  if (!(sd > 0) || !(n > 1)) return std::nan("");
  const double var_of_var = (m4 - m2 * m2) / n;
  return std::sqrt(std::max(var_of_var, 0.0)) / (2 * sd);
}

}  // namespace

int simulate_procedure(const Procedure& d, const Observer& o, const SimulationOptions& options,
                       ProcedureFigures& figures, const std::atomic<bool>* cancel,
                       std::vector<SimulatedRun>* runs) {
  // Cleared at the start, so a call that ends with -1 or -2 leaves default figures, not those of
  // an earlier call.
  figures = ProcedureFigures{};
  const std::int64_t n_runs = options.runs;
  // Sized before the threads start, so each run can write its own element without a lock or a
  // reallocation.
  if (runs) runs->assign(static_cast<std::size_t>(n_runs), SimulatedRun{});
  const std::int64_t n_blocks = (n_runs + BLOCK_RUNS - 1) / BLOCK_RUNS;
  ProcedureSums total;
  std::vector<ProcedureSums> blocks(static_cast<std::size_t>(std::min(n_blocks, ROUND_BLOCKS)));
  // Indexed by the number of trials, so the limit itself needs a place: hence one more than
  // trial_limit.
  std::vector<std::int64_t> trials_hist(static_cast<std::size_t>(d.trial_limit) + 1, 0);
  std::mutex hist_mutex;
  std::atomic<bool> stop{false};
  bool cancelled = false;
  for (std::int64_t first = 0; first < n_blocks; first += ROUND_BLOCKS) {
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
    const std::int64_t last = std::min(n_blocks, first + ROUND_BLOCKS);
    for (ProcedureSums& block : blocks) block = ProcedureSums{};
    auto work = [&](std::int64_t blk) {
      // Cancelling is also seen between blocks, so a round can end early. The skipped blocks are
      // left empty, which is why the flag is tested again after the round.
      if (stop.load() || (cancel && cancel->load())) return;
      LevelCache cache(o);
      RunBuffers buffers;
      // Counted privately and merged once per block, which keeps the lock short. The counts are
      // integers, so the order of merging does not matter.
      std::vector<std::int64_t> hist(trials_hist.size(), 0);
      ProcedureSums& sums = blocks[static_cast<std::size_t>(blk - first)];
      const std::int64_t end = std::min(n_runs, (blk + 1) * BLOCK_RUNS);
      for (std::int64_t r = blk * BLOCK_RUNS; r < end; ++r) {
        CounterDraws draws = counter_stream(options.seed, static_cast<std::uint64_t>(r));
        int overruns = 0;
        RunOutcome outcome;
        const int stuck =
            simulate_one(d, o, options.ml_reference, draws, cache, buffers, overruns, outcome);
        sums.overruns += overruns;
        if (stuck) {
          sums.stuck = true;
          stop.store(true);
          return;
        }
        sums.add(outcome);
        ++hist[static_cast<std::size_t>(outcome.trials)];
        if (runs) {
          SimulatedRun& run = (*runs)[static_cast<std::size_t>(r)];
          // NaN marks a run without an estimate, so it cannot be mistaken for an estimate of 0.
          run.estimate = outcome.has_estimate ? outcome.estimate : std::nan("");
          run.trials = outcome.trials;
          run.overruns = overruns;
        }
      }
      const std::lock_guard<std::mutex> hold(hist_mutex);
      for (std::size_t i = 0; i < hist.size(); ++i) trials_hist[i] += hist[i];
    };
    run_blocks(first, last, std::max(1, options.threads), work);
    for (std::int64_t b = first; b < last; ++b)
      total.add(blocks[static_cast<std::size_t>(b - first)]);
    // Tested before the cancel flag, so a simulation that is both stuck and cancelled returns -1.
    if (total.stuck) return -1;
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
  }
  if (cancelled) return -2;

  const double nan = std::nan("");
  ExactFigures& f = figures.base;
  // Each run halts once in the end, so the attempts are the runs plus their overruns.
  const double attempts = static_cast<double>(total.overruns + n_runs);
  const double halted = static_cast<double>(total.halted),
               est = static_cast<double>(total.estimated);
  f.p_overrun = static_cast<double>(total.overruns) / attempts;
  f.p_halt = 1 - f.p_overrun;
  f.p_give_up = p_give_up(f.p_overrun, d.n_repeats);
  figures.se_p_overrun = std::sqrt(f.p_overrun * (1 - f.p_overrun) / attempts);
  figures.p_noest = (halted - est) / halted;
  figures.se_p_noest = std::sqrt(figures.p_noest * (1 - figures.p_noest) / halted);
  mean_and_stdev(total.trials1, total.trials2, halted, f.end_index_mean, f.end_index_sd);
  figures.se_end_index_mean = f.end_index_sd / std::sqrt(halted);
  double pc_sd = 0;
  mean_and_stdev(total.pc_trials1, total.pc_trials2, halted, figures.pc_trials_mean, pc_sd);
  figures.se_pc_trials_mean = pc_sd / std::sqrt(halted);
  if (est > 0) {
    mean_and_stdev(total.est1, total.est2, est, f.mean, f.sd);
    figures.se_mean = f.sd / std::sqrt(est);
    figures.mean_of_square = total.est2 / est;
    const double m = total.est1 / est, raw2 = total.est2 / est, raw3 = total.est3 / est,
                 raw4 = total.est4 / est;
    // Central moments from the raw ones. For estimates 1 and 3 the mean is 2 and the raw moments
    // are 5, 14 and 41, so m2 = 5 - 4 = 1 and m4 = 41 - 112 + 120 - 48 = 1.
    const double m2 = raw2 - m * m;
    const double m4 = raw4 - 4 * m * raw3 + 6 * m * m * raw2 - 3 * m * m * m * m;
    figures.se_sd = se_of_sd(f.sd, m2, m4, est);
    figures.se_mean_of_square = std::sqrt(std::max(raw4 - raw2 * raw2, 0.0) / est);
    f.rms_stdev = total.spread_runs > 0
                      ? std::sqrt(total.stdev2 / static_cast<double>(total.spread_runs))
                      : nan;
    mean_and_stdev(total.first1, total.first2, est, f.first_index_mean, f.first_index_sd);
    mean_and_stdev(total.length1, total.length2, est, f.length_mean, f.length_sd);
    double used_sd = 0;
    mean_and_stdev(total.pc_used1, total.pc_used2, est, figures.pc_used_mean, used_sd);
    figures.se_pc_used_mean = used_sd / std::sqrt(est);
  } else {
    f.mean = f.sd = f.rms_stdev = f.first_index_mean = f.first_index_sd = nan;
    f.length_mean = f.length_sd = figures.mean_of_square = figures.pc_used_mean = nan;
    figures.se_mean = figures.se_sd = figures.se_mean_of_square = figures.se_pc_used_mean = nan;
  }
  // Divides by the procedure's own repeats, not by the simulated runs: this is the error of the
  // experiment's mean, while se_mean is the error of the simulation.
  f.stderr_of_mean = f.sd / std::sqrt(static_cast<double>(d.n_repeats));
  std::int64_t below = 0;
  figures.trials_median = figures.trials_p95 = nan;
  for (std::size_t T = 1; T < trials_hist.size(); ++T) {
    below += trials_hist[T];
    // The first length by which half of the halted runs have ended. For 500 runs that is the trial
    // at which the count reaches 250, and 475 for the 95% figure. Whole numbers avoid rounding,
    // and stopping at the later figure is right because the median is met no later.
    if (std::isnan(figures.trials_median) && 2 * below >= total.halted)
      figures.trials_median = static_cast<double>(T);
    if (std::isnan(figures.trials_p95) && 100 * below >= 95 * total.halted) {
      figures.trials_p95 = static_cast<double>(T);
      break;
    }
  }
  return 0;
}

bool runs_can_halt(const Procedure& procedure, const Observer& observer) {
  // A trial stop within the limit ends each run by itself, so no chain is needed. A stop on
  // changepoints, on both counts, or past the limit goes on to the chain.
  if ((procedure.stop.kind == StopKind::trials || procedure.stop.kind == StopKind::either) &&
      procedure.stop.trials <= procedure.trial_limit)
    return true;
  // A copy, so that changing the estimator does not touch the caller's procedure.
  Procedure halting = procedure;
  halting.estimator = Estimator{EstimateKind::median, 0};  // no estimate to carry
  ProcedureFigures f;
  return procedure_chain(halting, observer, f, ChainOptions{1e-12}) == 0;
}

}  // namespace vantrel
