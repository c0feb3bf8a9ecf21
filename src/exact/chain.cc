#include "exact/chain.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "exact/chance.h"

namespace vantrel {
namespace {

// Probability of a set of paths with its weighted sums: S the sum of the
// main changepoint levels so far, Q the sum of their squares, F the trial
// number of the first main changepoint (0 until it is recorded).
struct Moments {
  double P = 0;
  double S1 = 0;  // sum of p * S
  double S2 = 0;  // sum of p * S^2
  double Q = 0;   // sum of p * Q
  double F1 = 0;  // sum of p * F
  double F2 = 0;  // sum of p * F^2
};

void add_scaled(Moments& to, const Moments& from, double w) {
  to.P += w * from.P;
  to.S1 += w * from.S1;
  to.S2 += w * from.S2;
  to.Q += w * from.Q;
  to.F1 += w * from.F1;
  to.F2 += w * from.F2;
}

// The levels a run reaches, numbered as they are first reached. A level is
// starting_level + a*starting_step_size + b*final_step_size. When the two
// steps are in a ratio p:q of small whole numbers, (a, b) and (a', b') with
// a*p + b*q = a'*p + b'*q are the same level and share one number, so the
// chain does not split by the steps that led there.
class LevelLattice {
 public:
  static constexpr int START_STEP = 0;
  static constexpr int FINAL_STEP = 1;

  LevelLattice(const ExactSetting& s) : s_(s) { merged_ = find_ratio(); }

  int size() const { return static_cast<int>(X_.size()); }
  double level(int id) const { return X_[id]; }
  double chance(int id) const { return chance_[id]; }

  int id_of(int a, int b) {
    const auto [it, added] = ids_.try_emplace(key(a, b), size());
    if (added) {
      double X = s_.starting_level;
      if (a != 0) X += a * s_.starting_step_size;
      if (b != 0) X += b * s_.final_step_size;
      X_.push_back(X);
      chance_.push_back(chance_correct(s_.pfn(X)));
      ab_.push_back({a, b});
      next_.push_back({-1, -1, -1, -1});
    }
    return it->second;
  }

  // The level one step up (direction +1) or down from id, by the step kind.
  // The first call for a neighbour adds it; later calls only look it up.
  int neighbour(int id, int direction, int step) {
    const int slot = (direction > 0 ? 0 : 1) + 2 * step;
    if (next_[id][slot] < 0) {
      auto [a, b] = ab_[id];
      (step == START_STEP ? a : b) += direction;
      const int found = id_of(a, b);
      next_[id][slot] = found;
    }
    return next_[id][slot];
  }

 private:
  bool find_ratio() {
    const double s1 = s_.starting_step_size, s2 = s_.final_step_size;
    if (!std::isfinite(s1) || !std::isfinite(s2)) return false;
    if (s2 == 0) {
      p_ = s1 == 0 ? 0 : 1;
      q_ = 0;
      return true;
    }
    if (s1 == 0) {
      p_ = 0;
      q_ = 1;
      return true;
    }
    for (std::int64_t q = 1; q <= 1000; ++q) {
      const double ratio = s1 * static_cast<double>(q) / s2;
      if (!(std::fabs(ratio) < 1e9)) break;
      const double p = std::nearbyint(ratio);
      if (p != 0 && p * s2 == s1 * static_cast<double>(q)) {
        p_ = static_cast<std::int64_t>(p);
        q_ = q;
        return true;
      }
    }
    return false;
  }

  std::int64_t key(int a, int b) const {
    if (merged_) return a * p_ + b * q_;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(a))
                                         << 32 |
                                     static_cast<std::uint32_t>(b));
  }

  const ExactSetting& s_;
  bool merged_ = false;
  std::int64_t p_ = 0, q_ = 0;
  std::unordered_map<std::int64_t, int> ids_;
  std::vector<double> X_;
  std::vector<double> chance_;
  std::vector<std::array<int, 2>> ab_;
  std::vector<std::array<int, 4>> next_;
};

// What the halting runs add up to. T is the run's end index (the trial
// number of its last changepoint), L its length T - F + 1.
struct Halted {
  Moments m;
  double T1 = 0, T2 = 0;  // sums of p * T and p * T^2
  double L1 = 0, L2 = 0;  // sums of p * L and p * L^2
};

double sd_of(double mean, double mean_of_square) {
  const double variance = mean_of_square - mean * mean;
  return std::sqrt(variance > 0 ? variance : 0);
}

// The probability of every state of the run before one trial, with the
// states of one level stored together, layer by layer (a layer: the states
// with one count of changepoints). A layer is cleared when it is first
// written in a trial, and only the layers written are read.
class StateTable {
 public:
  StateTable(int layers, int num_correct_needed)
      : n_(num_correct_needed),
        layer_len_(2 * num_correct_needed),
        block_(layers * 2 * num_correct_needed) {}

  int cell(int changepoints, int direction, int streak) const {
    return (changepoints * 2 + (direction > 0 ? 1 : 0)) * n_ + streak;
  }
  const std::vector<int>& alive() const { return alive_; }
  const Moments* level(int id) const { return &cells_[static_cast<std::size_t>(id) * block_]; }

  /// Whether layer c of level id holds states written in this trial.
  bool has_layer(int id, int c) const { return (layers_[id] >> c) & 1; }
  /// The lowest and highest such layer. REQUIRES: id is alive.
  int first_layer(int id) const { return std::countr_zero(layers_[id]); }
  int last_layer(int id) const { return 63 - std::countl_zero(layers_[id]); }
  /// The cells of layer c: [cell(c, -1, 0), that + layer_len()).
  int layer_len() const { return layer_len_; }

  int levels_held() const { return static_cast<int>(layers_.size()); }

  /// Room for the levels 0 .. n_levels - 1.
  void hold_levels(int n_levels) {
    if (static_cast<std::size_t>(n_levels) <= layers_.size()) return;
    layers_.resize(n_levels, 0);
    cells_.resize(static_cast<std::size_t>(n_levels) * block_);
  }

  /// The state (changepoints, direction, streak) of level id, for writing.
  /// REQUIRES: hold_levels(n) with n > id.
  [[gnu::always_inline]] Moments& at(int id, int changepoints, int direction, int streak) {
    Moments* first = &cells_[static_cast<std::size_t>(id) * block_];
    const std::uint64_t bit = std::uint64_t{1} << changepoints;
    if (!(layers_[id] & bit)) open_layer(id, changepoints);
    return first[cell(changepoints, direction, streak)];
  }

  void clear() {
    for (int id : alive_) layers_[id] = 0;
    alive_.clear();
  }

 private:
  [[gnu::noinline]] void open_layer(int id, int changepoints) {
    if (layers_[id] == 0) alive_.push_back(id);
    layers_[id] |= std::uint64_t{1} << changepoints;
    Moments* cleared = &cells_[static_cast<std::size_t>(id) * block_ + changepoints * layer_len_];
    for (int i = 0; i < layer_len_; ++i) cleared[i] = Moments{};
  }

  int n_;
  int layer_len_;
  int block_;
  std::vector<Moments> cells_;
  std::vector<std::uint64_t> layers_;  // bit c: layer c written
  std::vector<int> alive_;
};

}  // namespace

int exact_figures(const ExactSetting& s, ExactFigures& figures) {
  const int n = s.num_correct_needed;
  const int n_init = s.n_initial_changepoints;
  const int layers = s.n_initial_changepoints + s.n_final_changepoints;  // halt at this many
  const double k = s.n_final_changepoints;

  LevelLattice lattice(s);
  StateTable cur(layers, n), next(layers, n);
  Halted halted;

  // Before trial 0: the initial direction, drawn at the starting level.
  const int start = lattice.id_of(0, 0);
  const double p_start = lattice.chance(start);
  cur.hold_levels(lattice.size());
  if (p_start > 0) cur.at(start, 0, s.rule_sign, 0).P = p_start;
  if (p_start < 1) cur.at(start, 0, -s.rule_sign, 0).P = 1 - p_start;

  for (int t = 0; t < s.max_trials && !cur.alive().empty(); ++t) {
    const double trial_number = t + 1;
    // Only next grows while cur is read: a level first reached in this
    // trial is added to the lattice and to next as the move finds it.
    next.hold_levels(lattice.size());
    for (int id : cur.alive()) {
      const Moments* states = cur.level(id);
      const double X = lattice.level(id);
      const double p = lattice.chance(id);
      for (int c = cur.first_layer(id); c <= cur.last_layer(id); ++c) {
        if (!cur.has_layer(id, c)) continue;
        for (int direction : {-1, +1}) {
          for (int streak = 0; streak < n; ++streak) {
            const Moments& state = states[cur.cell(c, direction, streak)];
            if (state.P == 0) continue;
            // A change of level in new_direction, with chance w.
            auto change = [&](int new_direction, double w) {
              const bool changepoint = direction != new_direction;
              const int c2 = c + (changepoint ? 1 : 0);
              Moments m;
              add_scaled(m, state, w);
              if (changepoint && c2 > n_init) {  // a main changepoint, at X
                m.S2 += 2 * X * m.S1 + X * X * m.P;
                m.S1 += X * m.P;
                m.Q += X * X * m.P;
                if (c2 == n_init + 1) {
                  m.F1 = trial_number * m.P;
                  m.F2 = trial_number * trial_number * m.P;
                }
              }
              if (c2 == layers) {
                add_scaled(halted.m, m, 1);
                halted.T1 += trial_number * m.P;
                halted.T2 += trial_number * trial_number * m.P;
                const double T_plus_one = trial_number + 1;  // L = (T + 1) - F
                halted.L1 += T_plus_one * m.P - m.F1;
                halted.L2 += T_plus_one * T_plus_one * m.P - 2 * T_plus_one * m.F1 + m.F2;
                return;
              }
              const int step = c2 >= n_init ? LevelLattice::FINAL_STEP : LevelLattice::START_STEP;
              const int to = lattice.neighbour(id, new_direction, step);
              if (to >= next.levels_held()) next.hold_levels(lattice.size());
              add_scaled(next.at(to, c2, new_direction, 0), m, 1);
            };
            if (p > 0) {
              if (streak + 1 < n)
                add_scaled(next.at(id, c, direction, streak + 1), state, p);
              else
                change(s.rule_sign, p);
            }
            if (p < 1) change(-s.rule_sign, 1 - p);
          }
        }
      }
    }
    cur.clear();
    std::swap(cur, next);
  }

  double remaining = 0;
  for (int id : cur.alive()) {
    const Moments* states = cur.level(id);
    for (int c = cur.first_layer(id); c <= cur.last_layer(id); ++c)
      if (cur.has_layer(id, c))
        for (int i = cur.cell(c, -1, 0); i < cur.cell(c, -1, 0) + cur.layer_len(); ++i)
          remaining += states[i].P;
  }

  figures = ExactFigures{};
  figures.p_overrun = remaining;
  figures.p_halt = halted.m.P;
  if (!(halted.m.P > 0)) return -1;
  const double P = halted.m.P;
  figures.mean = halted.m.S1 / (k * P);
  figures.sd = sd_of(figures.mean, halted.m.S2 / (k * k * P));
  figures.stderr_of_mean = figures.sd / std::sqrt(static_cast<double>(s.n_repeats));
  // Within a run: (Q - S^2/k) / (k - 1), averaged over the runs.
  const double spread = halted.m.Q / P - halted.m.S2 / (k * P);
  figures.rms_stdev = std::sqrt((spread > 0 ? spread : 0) / (k - 1));
  figures.first_index_mean = halted.m.F1 / P;
  figures.first_index_sd = sd_of(figures.first_index_mean, halted.m.F2 / P);
  figures.length_mean = halted.L1 / P;
  figures.length_sd = sd_of(figures.length_mean, halted.L2 / P);
  figures.end_index_mean = halted.T1 / P;
  figures.end_index_sd = sd_of(figures.end_index_mean, halted.T2 / P);
  figures.p_give_up = p_give_up(remaining, s.n_repeats);
  return 0;
}

double p_give_up(double p_overrun, int n_repeats) {
  // The eleventh overrun comes after s halted runs, s = 0 .. n_repeats - 1:
  // C(10 + s, s) q^11 (1 - q)^s. The terms are summed relative to q^11.
  const double q = p_overrun;
  if (!(q > 0)) return 0;
  const int overruns = MAX_OVERRUNS_SURVIVED + 1;
  double term = 1, sum = 1;
  for (int halts = 1; halts < n_repeats; ++halts) {
    term *= static_cast<double>(MAX_OVERRUNS_SURVIVED + halts) / halts * (1 - q);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return std::exp(overruns * std::log(q) + std::log(sum));
}

}  // namespace vantrel
