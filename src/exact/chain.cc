#include "exact/chain.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "exact/chance.h"

namespace vantrel {
namespace {

// Probability of a set of paths with its weighted sums: S the sum of the
// main changepoint levels so far, Q the sum of their squares, F the trial
// number of the first main changepoint (0 until it is recorded).
// With kExtras also W, the sum of the percent correct over the trials so
// far, and U, over the main changepoints.
template <bool kExtras>
struct MomentsOf {
  double P = 0;
  double S1 = 0;  // sum of p * S
  double S2 = 0;  // sum of p * S^2
  double Q = 0;   // sum of p * Q
  double F1 = 0;  // sum of p * F
  double F2 = 0;  // sum of p * F^2
};
// Aligned to a cache line: a state read or written touches one line.
template <>
struct alignas(64) MomentsOf<true> {
  double P = 0, S1 = 0, S2 = 0, Q = 0, F1 = 0, F2 = 0;
  double W = 0;  // sum of p * (percent correct summed over the trials)
  double U = 0;  // sum of p * (percent correct summed over the main changepoints)
};

// to += w * from, field by field; with kExtras W takes from_W in place of
// from.W (a state's W with its own trial's percent added).
template <typename M>
[[gnu::always_inline]] inline void add_scaled(M& to, const M& from, double w, double from_W = 0) {
  to.P += w * from.P;
  to.S1 += w * from.S1;
  to.S2 += w * from.S2;
  to.Q += w * from.Q;
  to.F1 += w * from.F1;
  to.F2 += w * from.F2;
  if constexpr (std::is_same_v<M, MomentsOf<true>>) {
    to.W += w * from_W;
    to.U += w * from.U;
  }
}

// to = w * from, field by field, W from from_W: add_scaled into a new
// sum, which would add each product to +0. That differs only where a
// product is -0 (+0 + -0 is +0), and a -0 changes no sum it is added to:
// the chain's sums start at +0 and, as a sum of doubles is -0 only when
// both are, are never -0 themselves.
template <typename M>
[[gnu::always_inline]] inline void scale_into(M& to, const M& from, double w, double from_W = 0) {
  to.P = w * from.P;
  to.S1 = w * from.S1;
  to.S2 = w * from.S2;
  to.Q = w * from.Q;
  to.F1 = w * from.F1;
  to.F2 = w * from.F2;
  if constexpr (std::is_same_v<M, MomentsOf<true>>) {
    to.W = w * from_W;
    to.U = w * from.U;
  }
}

// add_scaled for a state before the first main changepoint, whose sums
// but P (and W) are still exactly 0: only those move, and the others stay
// the same zeros add_scaled would leave.
template <typename M>
[[gnu::always_inline]] inline void add_scaled_early(M& to, const M& from, double w,
                                                    double from_W = 0) {
  to.P += w * from.P;
  if constexpr (std::is_same_v<M, MomentsOf<true>>) to.W += w * from_W;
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

  /// With an observer, its chance (clamped) and percent; else the
  /// setting's function through chance_correct.
  LevelLattice(const ExactSetting& s, const Observer* o = nullptr) : s_(s), o_(o) {
    merged_ = find_ratio();
  }

  int size() const { return static_cast<int>(X_.size()); }
  double level(int id) const { return X_[id]; }
  double chance(int id) const { return chance_[id]; }
  double percent(int id) const { return percent_[id]; }

  int id_of(int a, int b) {
    const auto [it, added] = ids_.try_emplace(key(a, b), size());
    if (added) {
      double X = s_.starting_level;
      if (a != 0) X += a * s_.starting_step_size;
      if (b != 0) X += b * s_.final_step_size;
      X_.push_back(X);
      if (o_) {
        const double p = observer_chance(*o_, X);
        chance_.push_back(!(p > 0) ? 0 : p < 1 ? p : 1);
        percent_.push_back(observer_percent(*o_, X));
      } else {
        chance_.push_back(chance_correct(s_.pfn(X)));
      }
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
  const Observer* o_;
  std::vector<double> percent_;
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
template <typename Moments>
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
template <typename Moments>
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

  /// No cell yet (for a caller's record of a cell's index).
  static constexpr std::size_t UNSET = ~std::size_t{0};
  /// The index of level id's first cell, for cell_at: layer c's cells
  /// follow at c * layer_len(). An index stays valid as levels are added (a
  /// pointer would not).
  std::size_t layer_start(int id) const { return static_cast<std::size_t>(id) * block_; }
  Moments& cell_at(std::size_t index) { return cells_[index]; }

  /// Clear layer c of level id for this trial's writes, and count the level
  /// alive. REQUIRES: hold_levels(n) with n > id; !has_layer(id, c).
  [[gnu::noinline]] void open_layer(int id, int changepoints) {
    if (layers_[id] == 0) alive_.push_back(id);
    layers_[id] |= std::uint64_t{1} << changepoints;
    Moments* cleared = &cells_[static_cast<std::size_t>(id) * block_ + changepoints * layer_len_];
    for (int i = 0; i < layer_len_; ++i) cleared[i] = Moments{};
  }

 private:
  int n_;
  int layer_len_;
  int block_;
  std::vector<Moments> cells_;
  std::vector<std::uint64_t> layers_;  // bit c: layer c written
  std::vector<int> alive_;
};

// What the chain of today's setting gives beyond ExactFigures, with
// kExtras.
struct TodayExtras {
  double drop_below = 0;  ///< states below this are dropped (given)
  double dropped = 0;     ///< their probability
  double mean_of_square = 0, pc_trials_mean = 0, pc_used_mean = 0;
  std::vector<double> halts_at;  // by trial number
};

template <typename Moments>
int finish_today(const ExactSetting& s, int n_final, const Halted<Moments>& halted,
                 double remaining, double pc_trials, ExactFigures& figures, TodayExtras* extras);

// A setting that halts at fewer changepoints than the chain it is followed
// in (the same setting but for n_final_changepoints): its states are the
// chain's own in the layers below its halt, as every state's sums are
// written from one level only, in the order of that level's states. What
// it needs of its own: the order in which its chain would hold its levels
// (which orders the sums of its halting runs), and those sums.
struct ShorterStop {
  int layers = 0;  ///< halts at this many changepoints
  ExactFigures* figures = nullptr;
  TodayExtras* extras = nullptr;
  int result = 0;  ///< solve_today's return for it
  Halted<MomentsOf<true>> halted;
  double pc_trials = 0;
  std::vector<int> alive, upcoming;  // its levels in this trial and the next, in its order
  std::vector<int> listed;           // by level: the trial + 1 it was last put in upcoming
};

// The chain of today's setting; with kExtras and an observer (which then
// answers in place of setting.pfn) it also gives extras; with shorter, also
// the figures of each of those settings (kExtras only).
template <bool kExtras, bool kShared = false>
int solve_today(const ExactSetting& s, const Observer* o, ExactFigures& figures,
                TodayExtras* extras, std::vector<ShorterStop>* shorter = nullptr) {
  using Moments = MomentsOf<kExtras>;
  static_assert(!kShared || kExtras, "shorter stops are followed with extras");
  const int n = s.num_correct_needed;
  const int n_init = s.n_initial_changepoints;
  const int layers = s.n_initial_changepoints + s.n_final_changepoints;  // halt at this many

  LevelLattice lattice(s, o);
  StateTable<Moments> cur(layers, n), next(layers, n);
  Halted<Moments> halted;
  double pc_trials = 0;
  if constexpr (kExtras) extras->halts_at.assign(static_cast<std::size_t>(s.max_trials) + 1, 0.0);

  // Before trial 0: the initial direction, drawn at the starting level.
  const int start = lattice.id_of(0, 0);
  const double p_start = lattice.chance(start);
  cur.hold_levels(lattice.size());
  if (p_start > 0) cur.at(start, 0, s.rule_sign, 0).P = p_start;
  if (p_start < 1) cur.at(start, 0, -s.rule_sign, 0).P = 1 - p_start;

  // For shorter stops, by level, for this trial: the first write into each
  // level the level's moves reach (slot 0 itself, 1 + 2 * harder + step a
  // neighbour), without and with a changepoint, numbered in the order they
  // come, with the layer written from; and the sums of the moves that
  // would halt a shorter stop's run (by its layers), in the order made.
  struct FirstWrite {
    int order = -1, layer = 0;
  };
  struct LevelWrites {
    FirstWrite first[5][2];
    int level[5] = {-1, -1, -1, -1, -1};
    std::size_t halts_from = 0, halts_to = 0;
  };
  std::vector<LevelWrites> writes;
  std::vector<std::pair<int, Moments>> halts;
  std::vector<int> stop_at;  // by layers: the shorter stop halting there, or -1
  if constexpr (kShared) {
    stop_at.assign(static_cast<std::size_t>(layers) + 1, -1);
    for (std::size_t j = 0; j < shorter->size(); ++j) {
      ShorterStop& stop = (*shorter)[j];
      stop_at[static_cast<std::size_t>(stop.layers)] = static_cast<int>(j);
      stop.alive.assign(1, start);
      stop.extras->halts_at.assign(static_cast<std::size_t>(s.max_trials) + 1, 0.0);
    }
  }

  // The smallest probability a state moves with: the least double above
  // 0, or with extras drop_below when it is set.
  double lowest_kept = std::numeric_limits<double>::denorm_min();
  if constexpr (kExtras)
    if (extras->drop_below > 0) lowest_kept = extras->drop_below;
  // One trial's moves from the states of level id, with the rule's count
  // kN (0: n, not known to the compiler) and its sign kSign. The states
  // are read layer by layer, each layer by direction (-1 then +1) and
  // streak, and each state moves on its correct answer, then on its
  // incorrect one. The order of the writes into each sum is that of the
  // states, so every sum is the same double whatever the order of the
  // levels; next opens its layers (and counts its levels alive), and the
  // lattice adds its levels, in the order the moves first reach them, so
  // the halting runs are summed in the same order too.
  auto move_level = [&]<int kN, int kSign>(int id, int t) {
    const int nn = kN > 0 ? kN : n;
    const double trial_number = t + 1;
    const Moments* states = cur.level(id);
    const double X = lattice.level(id);
    const double p = lattice.chance(id);
    const double q = 1 - p;
    double pc = 0;
    if constexpr (kExtras) pc = lattice.percent(id);
    // The levels one step harder ([1]) or easier ([0]) by the step kind,
    // found when first needed.
    int to_level[2][2] = {{-1, -1}, {-1, -1}};
    const std::size_t layer_len = 2 * static_cast<std::size_t>(nn);
    LevelWrites* written = nullptr;
    int writes_seen = 0;
    auto first_write = [&](int slot, bool changepoint, int c, int level) {
      FirstWrite& first = written->first[slot][changepoint];
      if (first.order < 0) first = {writes_seen++, c};
      written->level[slot] = level;
    };
    if constexpr (kShared) {
      if (writes.size() < static_cast<std::size_t>(lattice.size())) writes.resize(lattice.size());
      written = &writes[static_cast<std::size_t>(id)];
      *written = LevelWrites{};
      written->halts_from = halts.size();
    }
    for (int c = cur.first_layer(id); c <= cur.last_layer(id); ++c) {
      if (!cur.has_layer(id, c)) continue;
      const Moments* layer_states = states + cur.cell(c, -1, 0);
      // The layers of next that this layer's states move to, each opened
      // at its first write: [harder][changepoint], and a longer streak here.
      std::size_t changed[2][2] = {{StateTable<Moments>::UNSET, StateTable<Moments>::UNSET},
                                   {StateTable<Moments>::UNSET, StateTable<Moments>::UNSET}};
      std::size_t longer = StateTable<Moments>::UNSET;
      const bool halts_on_changepoint = c + 1 == layers;
      // Before the first main changepoint (early) only P (and W) are not 0.
      auto move_layer = [&]<bool early>() __attribute__((always_inline)) {
        auto move_direction = [&]<int direction>() __attribute__((always_inline)) {
          const int row = direction > 0 ? nn : 0;
          for (int streak = 0; streak < nn; ++streak) {
            const Moments& state = layer_states[row + streak];
            // Empty states are passed over, and with extras those below
            // drop_below are dropped (one comparison when none are).
            if (!(state.P >= lowest_kept)) {
              if constexpr (kExtras)
                if (state.P != 0) extras->dropped += state.P;
              continue;
            }
            // With extras, this trial's percent correct joins the run's sum.
            double W_now = 0;
            if constexpr (kExtras) W_now = state.W + pc * state.P;
            // A change of level, harder or easier, with chance w, carrying
            // the sums m.
            auto change = [&]<bool harder>(double w) __attribute__((always_inline)) {
              constexpr int new_direction = harder ? kSign : -kSign;
              constexpr bool changepoint = direction != new_direction;
              const int c2 = c + (changepoint ? 1 : 0);
              Moments m;
              if constexpr (early) {
                m.P = w * state.P;
                if constexpr (kExtras) m.W = w * W_now;
              } else {
                scale_into(m, state, w, W_now);
              }
              if (changepoint && c2 > n_init) {  // a main changepoint, at X
                m.S2 += 2 * X * m.S1 + X * X * m.P;
                m.S1 += X * m.P;
                m.Q += X * X * m.P;
                if constexpr (kExtras) m.U += pc * m.P;
                if (c2 == n_init + 1) {
                  m.F1 = trial_number * m.P;
                  m.F2 = trial_number * trial_number * m.P;
                }
              }
              if (changepoint && halts_on_changepoint) {
                if constexpr (kExtras) {
                  pc_trials += m.W / trial_number;
                  extras->halts_at[static_cast<std::size_t>(t) + 1] += m.P;
                }
                if constexpr (kExtras)
                  add_scaled(halted.m, m, 1, m.W);
                else
                  add_scaled(halted.m, m, 1);
                halted.T1 += trial_number * m.P;
                halted.T2 += trial_number * trial_number * m.P;
                const double T_plus_one = trial_number + 1;  // L = (T + 1) - F
                halted.L1 += T_plus_one * m.P - m.F1;
                halted.L2 += T_plus_one * T_plus_one * m.P - 2 * T_plus_one * m.F1 + m.F2;
                return;
              }
              if constexpr (kShared)
                if (changepoint && stop_at[static_cast<std::size_t>(c2)] >= 0)
                  halts.push_back({c2, m});
              std::size_t& layer = changed[harder][changepoint];
              if (layer == StateTable<Moments>::UNSET) {
                const int step = c2 >= n_init ? LevelLattice::FINAL_STEP : LevelLattice::START_STEP;
                int& to = to_level[harder][step];
                if (to < 0) {
                  to = lattice.neighbour(id, new_direction, step);
                  if (to >= next.levels_held()) next.hold_levels(lattice.size());
                }
                if (!next.has_layer(to, c2)) next.open_layer(to, c2);
                layer = next.layer_start(to) + c2 * layer_len;
                if constexpr (kShared) first_write(1 + 2 * harder + step, changepoint, c, to);
              }
              Moments& target = next.cell_at(layer + (new_direction > 0 ? nn : 0));
              double m_W = 0;
              if constexpr (kExtras) m_W = m.W;
              if (early && c2 <= n_init)
                add_scaled_early(target, m, 1, m_W);
              else
                add_scaled(target, m, 1, m_W);
            };
            if (p > 0) {
              if (streak + 1 < nn) {
                if (longer == StateTable<Moments>::UNSET) {
                  if (!next.has_layer(id, c)) next.open_layer(id, c);
                  longer = next.layer_start(id) + c * layer_len;
                  if constexpr (kShared) first_write(0, false, c, id);
                }
                Moments& target = next.cell_at(longer + row + streak + 1);
                if constexpr (early)
                  add_scaled_early(target, state, p, W_now);
                else
                  add_scaled(target, state, p, W_now);
              } else {
                change.template operator()<true>(p);
              }
            }
            if (p < 1) change.template operator()<false>(q);
          }
        };
        move_direction.template operator()<-1>();
        move_direction.template operator()<+1>();
      };
      if (c <= n_init)
        move_layer.template operator()<true>();
      else
        move_layer.template operator()<false>();
    }
    if constexpr (kShared) written->halts_to = halts.size();
  };
  auto move_levels = [&]<int kN, int kSign>(int t) {
    for (int id : cur.alive()) move_level.template operator()<kN, kSign>(id, t);
  };
  auto move_trial = [&]<int kSign>(int t) {
    switch (n) {
      case 1:
        return move_levels.template operator()<1, kSign>(t);
      case 2:
        return move_levels.template operator()<2, kSign>(t);
      case 3:
        return move_levels.template operator()<3, kSign>(t);
      case 4:
        return move_levels.template operator()<4, kSign>(t);
      default:
        return move_levels.template operator()<0, kSign>(t);
    }
  };

  // A shorter stop's trial: its halting runs summed level by level in its
  // own order, and its next trial's order, each level's reached in the
  // order of their first writes that its chain makes (those into layers
  // below its halt).
  auto follow_stop = [&](ShorterStop& stop, int t) {
    const double trial_number = t + 1;
    if (stop.listed.size() < static_cast<std::size_t>(lattice.size()))
      stop.listed.resize(lattice.size(), 0);
    for (int id : stop.alive) {
      const LevelWrites& written = writes[static_cast<std::size_t>(id)];
      for (std::size_t i = written.halts_from; i < written.halts_to; ++i) {
        if (halts[i].first != stop.layers) continue;
        const Moments& m = halts[i].second;
        if constexpr (kExtras) {
          stop.pc_trials += m.W / trial_number;
          stop.extras->halts_at[static_cast<std::size_t>(t) + 1] += m.P;
          add_scaled(stop.halted.m, m, 1, m.W);
        }
        stop.halted.T1 += trial_number * m.P;
        stop.halted.T2 += trial_number * trial_number * m.P;
        const double T_plus_one = trial_number + 1;  // L = (T + 1) - F
        stop.halted.L1 += T_plus_one * m.P - m.F1;
        stop.halted.L2 += T_plus_one * T_plus_one * m.P - 2 * T_plus_one * m.F1 + m.F2;
      }
      // A write without a changepoint from layer c stays in c, one with a
      // changepoint goes to c + 1; the stop's chain makes those below
      // its halt, and the first of each kind is the one of least layer.
      std::pair<int, int> reached[5];
      int count = 0;
      for (int slot = 0; slot < 5; ++slot) {
        int order = -1;
        for (int changepoint = 0; changepoint < 2; ++changepoint) {
          const FirstWrite& first = written.first[slot][changepoint];
          if (first.order >= 0 && first.layer + changepoint < stop.layers &&
              (order < 0 || first.order < order))
            order = first.order;
        }
        if (order < 0) continue;
        int at = count++;
        for (; at > 0 && reached[at - 1].first > order; --at) reached[at] = reached[at - 1];
        reached[at] = {order, written.level[slot]};
      }
      for (int i = 0; i < count; ++i) {
        const int level = reached[i].second;
        if (stop.listed[static_cast<std::size_t>(level)] == t + 1) continue;
        stop.listed[static_cast<std::size_t>(level)] = t + 1;
        stop.upcoming.push_back(level);
      }
    }
    stop.alive.swap(stop.upcoming);
    stop.upcoming.clear();
  };

  for (int t = 0; t < s.max_trials && !cur.alive().empty(); ++t) {
    // Only next grows while cur is read: a level first reached in this
    // trial is added to the lattice and to next as the move finds it.
    next.hold_levels(lattice.size());
    if constexpr (kShared) halts.clear();
    if (s.rule_sign > 0)
      move_trial.template operator()<+1>(t);
    else
      move_trial.template operator()<-1>(t);
    if constexpr (kShared)
      for (ShorterStop& stop : *shorter) follow_stop(stop, t);
    cur.clear();
    std::swap(cur, next);
  }

  // The runs still going after the last trial: the states of the layers
  // below halt of the levels alive, in that order.
  auto remaining_of = [&](const std::vector<int>& alive, int halt) {
    double remaining = 0;
    for (int id : alive) {
      const Moments* states = cur.level(id);
      for (int c = cur.first_layer(id); c <= cur.last_layer(id) && c < halt; ++c)
        if (cur.has_layer(id, c))
          for (int i = cur.cell(c, -1, 0); i < cur.cell(c, -1, 0) + cur.layer_len(); ++i)
            remaining += states[i].P;
    }
    return remaining;
  };
  if constexpr (kShared)
    for (ShorterStop& stop : *shorter)
      stop.result =
          finish_today(s, stop.layers - n_init, stop.halted, remaining_of(stop.alive, stop.layers),
                       stop.pc_trials, *stop.figures, stop.extras);
  return finish_today(s, s.n_final_changepoints, halted, remaining_of(cur.alive(), layers),
                      pc_trials, figures, extras);
}

// The figures of today's setting, but for n_final changepoints, from the
// sums of its halting runs and the probability of the runs still going.
template <typename Moments>
int finish_today(const ExactSetting& s, int n_final, const Halted<Moments>& halted,
                 double remaining, double pc_trials, ExactFigures& figures, TodayExtras* extras) {
  const double k = n_final;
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
  if constexpr (std::is_same_v<Moments, MomentsOf<true>>) {
    extras->mean_of_square = halted.m.S2 / (k * k * P);
    extras->pc_trials_mean = pc_trials / P;
    extras->pc_used_mean = halted.m.U / (k * P);
  }
  return 0;
}

}  // namespace

int exact_figures(const ExactSetting& s, ExactFigures& figures) {
  return solve_today<false>(s, nullptr, figures, nullptr);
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
  // A probability: rounding in the sum may carry it just past 1.
  return std::min(1.0, std::exp(overruns * std::log(q) + std::log(sum)));
}

// ---------------------------------------------------------------------------
// Any procedure.

namespace {

// The procedure as the engine runs it, with the description's choices
// reduced to numbers.
struct ChainProcedure {
  int down = 2, up = 1;
  Counting counting = Counting::since;
  int harder = +1;
  double start = 36;
  std::vector<double> steps;
  double up_down_ratio = 1;
  bool fast_start = false;
  bool bounded = false, track = false;
  double lower = 0, upper = 0;
  int stop_changepoints = 0, stop_trials = 0;
  bool stop_when_both = false;
  EstimateKind estimator = EstimateKind::skip_changepoints;
  int estimator_k = 0;
  int limit = MAX_TRIALS_PER_RUN;
  int n_repeats = 30000;
  double drop_below = 0;
};

ChainProcedure engine_procedure(const Procedure& d, const ChainOptions& options) {
  ChainProcedure pr;
  pr.down = d.n_down;
  pr.up = d.m_up;
  pr.counting = d.counting;
  pr.harder = d.harder_direction;
  pr.start = d.start;
  pr.steps = d.harder_steps;
  pr.up_down_ratio = d.up_down_ratio;
  pr.fast_start = d.fast_start;
  pr.bounded = d.bounded;
  pr.track = d.bounded && d.bounds_mode == BoundsRule::track;
  pr.lower = d.lower_bound;
  pr.upper = d.upper_bound;
  const bool by_changepoints = d.stop.kind != StopKind::trials;
  const bool by_trials = d.stop.kind != StopKind::changepoints;
  pr.stop_changepoints = by_changepoints ? d.stop.changepoints : 0;
  pr.stop_trials = by_trials ? d.stop.trials : 0;
  pr.stop_when_both = d.stop.kind == StopKind::both;
  pr.estimator = d.estimator.kind;
  pr.estimator_k = d.estimator.k;
  pr.limit = d.trial_limit;
  pr.n_repeats = d.n_repeats;
  pr.drop_below = options.drop_below;
  return pr;
}

// A chance as the chain uses it: within [0, 1], not a number as 0.
double clamped_chance(const Observer& o, double X) {
  const double p = observer_chance(o, X);
  if (!(p > 0)) return 0;
  return p < 1 ? p : 1;
}

// The weighted sums a state carries, by position in its row: the
// probability, the estimate's items' sum and its square, the sum of the
// percent correct over the trials, the items' sum of squares, the sum of
// the percent correct over the items, the trial number of the first item
// and its square, and for peaks-valleys the valleys' sum, its square and
// the product of the peaks' and the valleys'.
enum Field {
  P = 0,
  S1,
  S2,
  W,
  Q,
  U,
  F1,
  F2,
  V1,
  V2,
  PV,
};
// Rows hold the first so many. A window of trials fixed in advance (a
// trial stop, the last trials): before it opens only P, then P, S1, S2,
// since every run halts at the stop and the other sums (W, Q, U) are then
// sums over the states of each trial, kept outside the rows. Otherwise to
// F2, or for peaks-valleys all.
constexpr int NARROW_WIDTH = 1;
constexpr int FIXED_WIDTH = 3;
constexpr int BASE_WIDTH = 8;
constexpr int PV_WIDTH = 11;
// Levels with MIN to MAX layers keep them side by side: with fewer, most
// levels reach only some (the slots of the ratio 1.822 on four steps take
// twice the time side by side); with more, the memory would grow too.
constexpr std::int64_t MIN_DENSE_LAYERS = 8;
constexpr std::int64_t MAX_DENSE_LAYERS = 64;

// The distinct step sizes of a procedure (its classes), the levels
// origin + sum of coordinate * size, and the levels a run reaches, numbered
// as first reached. Sizes in ratios of whole numbers (denominators up to
// 100000, the lattice rule) form one group, whose levels are told apart by one whole number, so
// that the chain does not split by the steps that led to a level; sizes in
// no such ratio are separate coordinates of the level's key (the level
// hash), exact but larger. A clamped level starts a lattice of its own at the bound.
class ProcedureLattice {
 public:
  static constexpr std::int64_t MAX_DENOMINATOR = 100000;

  enum Origin { START = 0, LOWER = 1, UPPER = 2 };

  ProcedureLattice(const ChainProcedure& pr, const Observer& o) : pr_(pr), o_(o) {
    const int K = static_cast<int>(pr.steps.size());
    for (int e = 0; e < K; ++e) {
      harder_class_.push_back(class_of(pr.steps[e]));
      easier_class_.push_back(class_of(pr.up_down_ratio * pr.steps[e]));
    }
    group_classes();
    origin_[START] = pr.start;
    origin_[LOWER] = pr.lower;
    origin_[UPPER] = pr.upper;
  }

  int size() const { return static_cast<int>(X_.size()); }
  int classes() const { return static_cast<int>(value_.size()); }
  int groups() const { return n_groups_; }
  /// About the memory the levels hold.
  std::int64_t bytes() const {
    return static_cast<std::int64_t>(X_.size()) *
           (3 * sizeof(double) + sizeof(int) + (classes() + 2 * classes()) * sizeof(int) + 160);
  }
  double level(int id) const { return X_[id]; }
  double chance(int id) const { return chance_[id]; }
  double percent(int id) const { return percent_[id]; }
  int harder_class(int entry) const { return harder_class_[entry]; }

  int easier_class(int entry) const { return easier_class_[entry]; }

  int start_id() {
    std::vector<int> zero(value_.size(), 0);
    if (pr_.bounded && !pr_.track) {
      if (pr_.start < pr_.lower) return id_of(LOWER, zero);
      if (pr_.start > pr_.upper) return id_of(UPPER, zero);
    }
    return id_of(START, zero);
  }

  // The level one step of class cls in level direction (+1 higher) from id.
  int neighbour(int id, int cls, int direction) {
    const std::size_t slot =
        static_cast<std::size_t>(id) * next_stride() + 2 * cls + (direction > 0 ? 0 : 1);
    if (next_[slot] < 0) {
      std::vector<int>& coords = scratch_;
      coords.assign(coords_.begin() + static_cast<std::ptrdiff_t>(id) * classes(),
                    coords_.begin() + static_cast<std::ptrdiff_t>(id + 1) * classes());
      coords[cls] += direction;
      int origin = origin_of_[id];
      if (pr_.bounded && !pr_.track) {
        const double X = value_at(origin, coords);
        if (X < pr_.lower || X > pr_.upper) {
          origin = X < pr_.lower ? LOWER : UPPER;
          std::fill(coords.begin(), coords.end(), 0);
        }
      }
      const int found = id_of(origin, coords);
      next_[slot] = found;
    }
    return next_[slot];
  }

 private:
  std::size_t next_stride() const { return 2 * value_.size(); }

  int class_of(double v) {
    for (std::size_t i = 0; i < value_.size(); ++i)
      if (std::bit_cast<std::uint64_t>(value_[i]) == std::bit_cast<std::uint64_t>(v))
        return static_cast<int>(i);
    value_.push_back(v);
    return static_cast<int>(value_.size()) - 1;
  }

  // v / lead = p / q with q <= MAX_DENOMINATOR, to within a few parts in
  // 10^13 (the rounding of sizes given in decimals, such as 1.822 times 4,
  // but not the nearest fraction to an irrational ratio, which is about
  // 1/q^2 away).
  static bool ratio(double v, double lead, std::int64_t& p, std::int64_t& q) {
    for (q = 1; q <= MAX_DENOMINATOR; ++q) {
      const double vq = v * static_cast<double>(q);
      const double r = vq / lead;
      if (!(std::fabs(r) < 1e12)) return false;
      const double n = std::nearbyint(r);
      if (n != 0 && std::fabs(n * lead - vq) <= 2e-13 * std::fabs(vq)) {
        p = static_cast<std::int64_t>(n);
        return true;
      }
    }
    return false;
  }

  void group_classes() {
    struct Group {
      int lead;
      std::int64_t lcm;
      std::vector<std::array<std::int64_t, 3>> members;  // class, p, q
    };
    std::vector<Group> groups;
    group_.assign(value_.size(), 0);
    for (int i = 0; i < classes(); ++i) {
      const double v = value_[i];
      bool joined = false;
      if (v != 0) {
        for (std::size_t g = 0; g < groups.size() && !joined; ++g) {
          std::int64_t p = 0, q = 0;
          if (value_[groups[g].lead] == 0 || !ratio(v, value_[groups[g].lead], p, q)) continue;
          const std::int64_t lcm = std::lcm(groups[g].lcm, q);
          if (lcm > MAX_DENOMINATOR) continue;
          groups[g].lcm = lcm;
          groups[g].members.push_back({i, p, q});
          group_[i] = static_cast<int>(g);
          joined = true;
        }
      }
      if (!joined) {
        group_[i] = static_cast<int>(groups.size());
        groups.push_back({i, 1, {{i, 1, 1}}});
      }
    }
    multiple_.assign(value_.size(), 0);
    for (const Group& g : groups)
      for (const auto& [cls, p, q] : g.members)
        multiple_[cls] = value_[cls] == 0 ? 0 : p * (g.lcm / q);
    n_groups_ = static_cast<int>(groups.size());
  }

  double value_at(int origin, const std::vector<int>& coords) const {
    double X = origin_[origin];
    for (int i = 0; i < classes(); ++i)
      if (coords[i] != 0) X += coords[i] * value_[i];
    return X;
  }

  int id_of(int origin, const std::vector<int>& coords) {
    sums_.assign(static_cast<std::size_t>(n_groups_) + 1, 0);
    sums_[0] = origin;
    for (int i = 0; i < classes(); ++i) sums_[1 + group_[i]] += coords[i] * multiple_[i];
    bool added = false;
    int id = size();
    if (n_groups_ == 1 && std::llabs(sums_[1]) < (std::int64_t{1} << 60)) {
      // One group (every step in whole-number ratios): the level's number
      // and origin in one word.
      const auto [it, is_new] = single_ids_.try_emplace(sums_[1] * 4 + origin, id);
      added = is_new;
      id = it->second;
    } else {
      std::string key(reinterpret_cast<const char*>(sums_.data()), sums_.size() * sizeof sums_[0]);
      const auto [it, is_new] = ids_.try_emplace(std::move(key), id);
      added = is_new;
      id = it->second;
    }
    if (added) {
      double X = value_at(origin, coords);
      if (pr_.track) X = std::clamp(X, pr_.lower, pr_.upper);
      X_.push_back(X);
      chance_.push_back(clamped_chance(o_, X));
      percent_.push_back(observer_percent(o_, X));
      origin_of_.push_back(origin);
      coords_.insert(coords_.end(), coords.begin(), coords.end());
      next_.resize(next_.size() + next_stride(), -1);
    }
    return id;
  }

  const ChainProcedure& pr_;
  const Observer& o_;
  double origin_[3] = {0, 0, 0};
  std::vector<double> value_;
  std::vector<int> harder_class_, easier_class_;
  std::vector<int> group_;
  std::vector<std::int64_t> multiple_;
  int n_groups_ = 0;
  std::unordered_map<std::string, int> ids_;
  std::unordered_map<std::int64_t, int> single_ids_;
  std::vector<int> scratch_;
  std::vector<std::int64_t> sums_;
  std::vector<double> X_, chance_, percent_;
  std::vector<int> origin_of_;
  std::vector<int> coords_;
  std::vector<int> next_;
};

// With dropped mass, how far each figure may lie from the exact answer:
// P_kept the halting runs' probability that the figures are over (those
// with an estimate where they are fewer), halts_at[T] the probability of
// halting at trial T, figures the rest filled.
void fill_errors(const ChainProcedure& pr, double dropped, double P_kept,
                 const std::vector<double>& halts_at, ProcedureFigures& figures) {
  const ExactFigures& f = figures.base;
  const int limit = pr.limit;
  double halted_P = 0;
  for (double p : halts_at) halted_P += p;
  // Every figure averages g over the halting runs; the dropped ones'
  // g lies within the levels a run can present (the estimate, its
  // square), 1 .. limit (trials) or 0 .. 100 (percent correct).
  double largest_step = 0;
  for (double step : pr.steps)
    largest_step = std::max({largest_step, std::fabs(step), std::fabs(pr.up_down_ratio * step)});
  double lowest = pr.start - limit * largest_step, highest = pr.start + limit * largest_step;
  if (pr.bounded) {
    lowest = std::max(lowest, pr.lower);
    highest = std::min(highest, pr.upper);
  }
  const double share = dropped / std::max(P_kept - dropped, 1e-300);
  const double span = highest - lowest;
  const double top = std::max(std::fabs(highest), std::fabs(lowest));
  figures.error_level = share * span;
  const double error_square = share * top * top;
  const double error_variance =
      error_square + (2 * std::fabs(f.mean) + figures.error_level) * figures.error_level;
  // |sqrt(a) - sqrt(b)| is at most sqrt(|a - b|), and |a - b| / sqrt(b).
  auto root_error = [](double error_of_square, double root) {
    const double plain = std::sqrt(error_of_square);
    return root > 0 ? std::min(plain, error_of_square / root) : plain;
  };
  figures.error_sd = root_error(error_variance, f.sd);
  figures.error_trials = share * limit;
  figures.error_percent = share * 100;
  figures.error_share = share;
  // The square of a spread of values within a range w, a mean of
  // squares about the mean, moves by at most share w^2.
  figures.error_trials_sd =
      root_error(share * limit * limit, std::min({f.end_index_sd, f.first_index_sd, f.length_sd}));
  // The quantiles: the dropped runs may halt at any trial, or overrun.
  double error_quantile = 0;
  for (const double q : {0.5, 0.95}) {
    int lowest_T = 0, highest_T = 0;
    double sum = 0;
    for (int T = 1; T <= limit && highest_T == 0; ++T) {
      sum += halts_at[static_cast<std::size_t>(T)];
      if (lowest_T == 0 && sum + dropped >= q * halted_P) lowest_T = T;
      if (sum >= q * (halted_P + dropped)) highest_T = T;
    }
    if (highest_T == 0) highest_T = limit;
    error_quantile = std::max(error_quantile, static_cast<double>(highest_T - lowest_T));
  }
  figures.error_quantile = error_quantile;
}

// The states of the chain, in two buffers: the current trial's, read, and
// the next one's, written. A slot is one layer of one level (a layer: one
// count of changepoints and of items), a block of rows by direction and
// rule state; slots are made once and kept, with the slots their states
// move to, so that a trial only follows what it found before. A level's
// slots are kept in order of their layer's code, and the levels in the
// order a trial first writes them.
class SlotTable {
 public:
  /// Where a slot's states go: stay, or a move harder or easier in either
  /// direction of travel.
  static constexpr int TARGETS = 5;
  static int target_index(int move, int direction) {
    return move == 0 ? 0 : 1 + (move > 0 ? 0 : 2) + (direction > 0 ? 1 : 0);
  }

  /// With dense_layers above 0 every level gets that many slots at once,
  /// layer code c in slot level * dense_layers + c, so that a level's
  /// layers lie side by side; else slots are made as layers are reached.
  SlotTable(int rule_states, int width, int dense_layers)
      : rule_states_(rule_states),
        width_(width),
        block_(1 + 2 * rule_states * width),
        dense_(dense_layers) {}

  int row_of(int direction, int rule_state) const {
    return ((direction > 0 ? 1 : 0) * rule_states_ + rule_state) * width_;
  }
  /// The levels the current trial holds, in the order they were written.
  const std::vector<int>& alive() const { return alive_[gen_ & 1]; }
  /// The slots of level id the current trial holds, in code order.
  void live_slots(int id, std::vector<std::pair<std::int64_t, int>>& out) const {
    out.clear();
    const std::vector<double>& buffer = rows_[gen_ & 1];
    if (dense_ > 0) {
      for (int code = 0; code < dense_; ++code) {
        const int slot = id * dense_ + code;
        if (buffer[static_cast<std::size_t>(slot) * block_] == gen_) out.push_back({code, slot});
      }
      return;
    }
    for (const auto& entry : level_slots_[id])
      if (buffer[static_cast<std::size_t>(entry.second) * block_] == gen_) out.push_back(entry);
  }
  const double* rows(int slot) const {
    return &rows_[gen_ & 1][static_cast<std::size_t>(slot) * block_ + 1];
  }
  int& target(int slot, int which) {
    return targets_[static_cast<std::size_t>(slot) * TARGETS + which];
  }

  /// The slot of layer code of level id, made when new.
  int slot_of(int id, std::int64_t code) {
    if (dense_ > 0) {
      const std::size_t levels = level_stamp_[0].size();
      if (static_cast<std::size_t>(id) >= levels) {
        const std::size_t slots = static_cast<std::size_t>(id + 1) * dense_;
        level_stamp_[0].resize(id + 1, -1);
        level_stamp_[1].resize(id + 1, -1);
        for (std::size_t slot = slot_level_.size(); slot < slots; ++slot)
          slot_level_.push_back(static_cast<int>(slot / dense_));
        targets_.resize(slots * TARGETS, -1);
        for (std::vector<double>& buffer : rows_) {
          const std::size_t from = buffer.size();
          buffer.resize(slots * block_, 0.0);
          for (std::size_t at = from; at < buffer.size(); at += block_) buffer[at] = -1;
        }
      }
      return id * dense_ + static_cast<int>(code);
    }
    if (static_cast<std::size_t>(id) >= level_slots_.size()) {
      level_slots_.resize(id + 1);
      level_stamp_[0].resize(id + 1, -1);
      level_stamp_[1].resize(id + 1, -1);
    }
    std::vector<std::pair<std::int64_t, int>>& L = level_slots_[id];
    auto it = std::lower_bound(
        L.begin(), L.end(), code,
        [](const std::pair<std::int64_t, int>& e, std::int64_t c) { return e.first < c; });
    if (it != L.end() && it->first == code) return it->second;
    const int slot = static_cast<int>(slot_level_.size());
    slot_level_.push_back(id);
    targets_.resize(targets_.size() + TARGETS, -1);
    for (std::vector<double>& buffer : rows_) {
      buffer.resize(buffer.size() + block_, 0.0);
      buffer[static_cast<std::size_t>(slot) * block_] = -1;
    }
    L.insert(it, {code, slot});
    return slot;
  }

  /// The rows of slot in the current trial (before the first trial) or the
  /// next one, cleared when first opened in that trial.
  double* open_current(int slot) { return open(slot, gen_ & 1, gen_); }
  double* open_next(int slot) { return open(slot, (gen_ + 1) & 1, gen_ + 1); }

  int width() const { return width_; }
  std::int64_t bytes() const {
    return static_cast<std::int64_t>((rows_[0].capacity() + rows_[1].capacity()) * sizeof(double) +
                                     targets_.capacity() * sizeof(int) +
                                     slot_level_.capacity() * sizeof(int) * 2);
  }

  /// Rows of width instead: the first fields of every row kept, the rest 0.
  void widen(int width) {
    const int block = 1 + 2 * rule_states_ * width;
    for (std::vector<double>& buffer : rows_) {
      std::vector<double> wide(slot_level_.size() * static_cast<std::size_t>(block), 0.0);
      for (std::size_t slot = 0; slot < slot_level_.size(); ++slot) {
        wide[slot * block] = buffer[slot * block_];
        for (int row = 0; row < 2 * rule_states_; ++row)
          std::copy_n(&buffer[slot * block_ + 1 + static_cast<std::size_t>(row) * width_], width_,
                      &wide[slot * block + 1 + static_cast<std::size_t>(row) * width]);
      }
      buffer.swap(wide);
    }
    width_ = width;
    block_ = block;
  }

  /// The next trial becomes the current one.
  void advance() {
    alive_[gen_ & 1].clear();
    ++gen_;
  }

 private:
  // A block: the trial that wrote it (as a double, exactly), then its rows.
  double* open(int slot, int buffer, int stamp) {
    double* block = &rows_[buffer][static_cast<std::size_t>(slot) * block_];
    if (block[0] != stamp) {
      block[0] = stamp;
      std::fill(block + 1, block + block_, 0.0);
      const int id = slot_level_[slot];
      if (level_stamp_[buffer][id] != stamp) {
        level_stamp_[buffer][id] = stamp;
        alive_[buffer].push_back(id);
      }
    }
    return block + 1;
  }

  int rule_states_, width_, block_;
  int dense_;
  int gen_ = 0;
  std::vector<double> rows_[2];
  std::vector<int> slot_level_;
  std::vector<int> targets_;
  std::vector<std::vector<std::pair<std::int64_t, int>>> level_slots_;
  std::vector<int> level_stamp_[2];
  std::vector<int> alive_[2];
};

// What the rule does with one answer from one rule state.
struct RuleMove {
  int move;  // +1 harder, -1 easier, 0 none
  int next;  // the rule state after it
};

// The rule's states and moves: since_change keeps (correct, incorrect)
// counts as correct * up + incorrect; consecutive keeps 0 (no answer since
// the change), 1 .. down-1 (a run of correct answers of that length) and
// down .. down+up-2 (a run of up to up-1 incorrect ones).
void rule_table(const ChainProcedure& pr, std::vector<RuleMove>& on_correct,
                std::vector<RuleMove>& on_incorrect) {
  const int n = pr.down, m = pr.up;
  on_correct.clear();
  on_incorrect.clear();
  if (pr.counting == Counting::since) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        on_correct.push_back(i + 1 == n ? RuleMove{+1, 0} : RuleMove{0, (i + 1) * m + j});
        on_incorrect.push_back(j + 1 == m ? RuleMove{-1, 0} : RuleMove{0, i * m + j + 1});
      }
    return;
  }
  for (int r = 0; r < n + m - 1; ++r) {
    const int correct_run = r >= 1 && r < n ? r : 0;
    const int incorrect_run = r >= n ? r - n + 1 : 0;
    on_correct.push_back(correct_run + 1 == n ? RuleMove{+1, 0} : RuleMove{0, correct_run + 1});
    on_incorrect.push_back(incorrect_run + 1 == m ? RuleMove{-1, 0}
                                                  : RuleMove{0, n + incorrect_run});
  }
}

// The sums of the halting runs whose estimate has one count of items (for
// peaks-valleys, one count of peaks and of valleys).
struct HaltBucket {
  int n = 0, peaks = 0, valleys = 0;
  std::vector<double> sums;
  double L1 = 0, L2 = 0;
};

}  // namespace

Procedure procedure_of_setting(const ExactSetting& s) {
  Procedure pr;
  pr.n_down = s.num_correct_needed;
  pr.m_up = 1;
  pr.harder_direction = s.rule_sign;
  pr.start = s.starting_level;
  pr.harder_steps.assign(static_cast<std::size_t>(s.n_initial_changepoints), s.starting_step_size);
  pr.harder_steps.push_back(s.final_step_size);
  pr.stop = Stop{StopKind::changepoints, s.n_initial_changepoints + s.n_final_changepoints, 0};
  pr.estimator = Estimator{EstimateKind::skip_changepoints, s.n_initial_changepoints};
  pr.trial_limit = s.max_trials;
  pr.n_repeats = s.n_repeats;
  return pr;
}

Observer observer_of_setting(const ExactSetting& s) {
  Observer o;
  o.form = ObserverForm::loaded;
  o.loaded = s.pfn;
  return o;
}

std::string procedure_problem(const Procedure& d) {
  const ChainProcedure pr = engine_procedure(d, ChainOptions{});
  if (pr.down < 1 || pr.down > 64) return "n_down must be 1 to 64";
  if (pr.up < 1 || pr.up > 64) return "m_up must be 1 to 64";
  if (pr.harder != 1 && pr.harder != -1) return "harder_direction must be +1 or -1";
  if (!std::isfinite(pr.start)) return "start must be a finite level";
  if (pr.steps.empty()) return "harder_steps must hold at least one step";
  for (double step : pr.steps)
    if (!std::isfinite(step)) return "harder_steps must be finite";
  if (!std::isfinite(pr.up_down_ratio) || !(pr.up_down_ratio > 0))
    return "up_down_ratio must be a positive number";
  if (pr.bounded &&
      (!std::isfinite(pr.lower) || !std::isfinite(pr.upper) || !(pr.lower <= pr.upper)))
    return "bounds must be finite with lower_bound <= upper_bound";
  if (pr.stop_changepoints < 0 || pr.stop_trials < 0) return "a stop must not be negative";
  if (pr.stop_changepoints == 0 && pr.stop_trials == 0) return "a stop must be at least 1";
  if (pr.limit < 1 || pr.limit > MAX_TRIAL_LIMIT) return "trial_limit must be 1 to 100000";
  if (pr.estimator_k < 0) return "the estimator's k must not be negative";
  if ((pr.estimator == EstimateKind::last_changepoints ||
       pr.estimator == EstimateKind::last_trials) &&
      pr.estimator_k < 1)
    return "last-changepoints and last-trials need k of at least 1";
  if (pr.n_repeats < 1) return "n_repeats must be at least 1";
  return "";
}

namespace {
bool stop_is_changepoints_only(const ChainProcedure& pr) {
  return pr.stop_changepoints > 0 && pr.stop_trials == 0;
}
bool stop_is_trials_only(const ChainProcedure& pr) {
  return pr.stop_trials > 0 && pr.stop_changepoints == 0;
}
}  // namespace

bool chain_can_answer(const Procedure& d, std::string* why) {
  const ChainProcedure pr = engine_procedure(d, ChainOptions{});
  const char* reason = nullptr;
  switch (pr.estimator) {
    case EstimateKind::median:
      reason = "the median is not a sum the chain can carry";
      break;
    case EstimateKind::ml_fit:
      reason = "the maximum-likelihood fit is not a sum the chain can carry";
      break;
    case EstimateKind::last_changepoints:
      if (!stop_is_changepoints_only(pr))
        reason = "the last changepoints of a run that may halt between changepoints";
      break;
    case EstimateKind::last_trials:
      if (!stop_is_trials_only(pr)) reason = "the last trials of a run of varying length";
      break;
    default:
      break;
  }
  if (reason && why) *why = reason;
  return reason == nullptr;
}

namespace {

// The setting of today's chain that runs procedure d, when there is one.
bool todays_setting_of(const Procedure& d, ExactSetting& s) {
  if (d.m_up != 1 || d.fast_start || d.bounded || d.up_down_ratio != 1.0) return false;
  if (d.harder_direction != 1 && d.harder_direction != -1) return false;
  if (d.stop.kind != StopKind::changepoints) return false;
  const int N = d.stop.changepoints, K = d.estimator.k;
  if (N < 1 || N > MAX_NUM_REVERSALS) return false;
  if (d.estimator.kind != EstimateKind::skip_changepoints || K < 0 || K >= N) return false;
  if (d.trial_limit < 1 || d.trial_limit > MAX_TRIALS_PER_RUN || d.harder_steps.empty())
    return false;
  // Entries by changepoint count c = 0 .. N: the first step before K, the
  // second from K on, each the same double throughout.
  auto entry = [&](int c) {
    return d.harder_steps[std::min<std::size_t>(static_cast<std::size_t>(c),
                                                d.harder_steps.size() - 1)];
  };
  const double first = entry(0), second = entry(K);
  for (int c = 0; c <= N; ++c)
    if (std::bit_cast<std::uint64_t>(entry(c)) !=
        std::bit_cast<std::uint64_t>(c < K ? first : second))
      return false;
  s = ExactSetting{};
  s.starting_level = d.start;
  s.starting_step_size = first;
  s.final_step_size = second;
  s.n_initial_changepoints = K;
  s.n_final_changepoints = N - K;
  s.num_correct_needed = d.n_down;
  s.rule_sign = d.harder_direction;
  s.n_repeats = d.n_repeats;
  s.max_trials = d.trial_limit;
  return true;
}

// procedure_chain's figures from today's chain, solved (solve_today's
// return) into figures.base and extras.
int todays_figures(int solved, const TodayExtras& extras, const Procedure& d,
                   const ChainOptions& options, ProcedureFigures& figures) {
  figures.base.p_overrun = std::clamp(figures.base.p_overrun, 0.0, 1.0);
  if (solved != 0) return solved;
  figures.mean_of_square = extras.mean_of_square;
  figures.pc_trials_mean = extras.pc_trials_mean;
  figures.pc_used_mean = extras.pc_used_mean;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  figures.trials_median = figures.trials_p95 = nan;
  double below = 0;
  for (std::size_t T = 1; T < extras.halts_at.size(); ++T) {
    below += extras.halts_at[T];
    if (std::isnan(figures.trials_median) && below >= 0.5 * figures.base.p_halt)
      figures.trials_median = static_cast<double>(T);
    if (std::isnan(figures.trials_p95) && below >= 0.95 * figures.base.p_halt) {
      figures.trials_p95 = static_cast<double>(T);
      break;
    }
  }
  figures.se_mean = figures.se_sd = figures.se_mean_of_square = figures.se_p_overrun = nan;
  figures.se_p_noest = figures.se_pc_trials_mean = figures.se_pc_used_mean = nan;
  figures.se_end_index_mean = nan;
  figures.dropped_mass = extras.dropped;
  if (extras.dropped > 0)
    fill_errors(engine_procedure(d, options), extras.dropped, figures.base.p_halt, extras.halts_at,
                figures);
  return 0;
}

// procedure_chain's figures from today's chain.
int todays_chain(const ExactSetting& s, const Observer& o, const Procedure& d,
                 const ChainOptions& options, ProcedureFigures& figures) {
  figures = ProcedureFigures{};
  TodayExtras extras;
  extras.drop_below = options.drop_below;
  const int solved = solve_today<true>(s, &o, figures.base, &extras);
  return todays_figures(solved, extras, d, options, figures);
}

// Whether every level of s is a whole number, exactly, however it is
// reached: then a level's double does not depend on the moves that first
// reached it.
bool whole_levels(const ExactSetting& s) {
  auto whole = [](double x) { return std::fabs(x) <= 1e9 && x == std::nearbyint(x); };
  return whole(s.starting_level) && whole(s.starting_step_size) && whole(s.final_step_size);
}

}  // namespace

int procedure_chains(const std::vector<Procedure>& procedures, const Observer& o,
                     std::vector<ProcedureFigures>& figures, std::vector<int>& results,
                     const ChainOptions& options, const std::atomic<bool>* cancel) {
  if (procedures.empty() || !options.todays_chain || options.drop_below > 0) return 1;
  std::vector<ExactSetting> settings(procedures.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    ExactSetting& si = settings[i];
    if (!todays_setting_of(procedures[i], si) || !whole_levels(si)) return 1;
    ExactSetting same = si;
    same.n_final_changepoints = settings[0].n_final_changepoints;
    const ExactSetting& first = settings[0];
    if (std::bit_cast<std::uint64_t>(same.starting_level) !=
            std::bit_cast<std::uint64_t>(first.starting_level) ||
        std::bit_cast<std::uint64_t>(same.starting_step_size) !=
            std::bit_cast<std::uint64_t>(first.starting_step_size) ||
        std::bit_cast<std::uint64_t>(same.final_step_size) !=
            std::bit_cast<std::uint64_t>(first.final_step_size) ||
        same.n_initial_changepoints != first.n_initial_changepoints ||
        same.num_correct_needed != first.num_correct_needed || same.rule_sign != first.rule_sign ||
        same.n_repeats != first.n_repeats || same.max_trials != first.max_trials)
      return 1;
    if (si.n_final_changepoints > settings[longest].n_final_changepoints) longest = i;
  }
  if (cancel && cancel->load()) return -2;
  // The longest chain, with every shorter stop followed in it (one for
  // each count of final changepoints, shared by procedures that ask for
  // the same).
  figures.assign(procedures.size(), ProcedureFigures{});
  results.assign(procedures.size(), 0);
  std::vector<TodayExtras> extras(procedures.size());
  std::vector<ShorterStop> shorter;
  std::vector<std::size_t> answered_by(procedures.size());
  std::vector<std::size_t> stop_of(procedures.size(), procedures.size());
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    answered_by[i] = i;
    const int final = settings[i].n_final_changepoints;
    if (final == settings[longest].n_final_changepoints) {
      answered_by[i] = longest;
      continue;
    }
    for (std::size_t j = 0; j < i; ++j)
      if (answered_by[j] == j && settings[j].n_final_changepoints == final) answered_by[i] = j;
  }
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    if (answered_by[i] != i || i == longest) continue;
    ShorterStop stop;
    stop.layers = settings[i].n_initial_changepoints + settings[i].n_final_changepoints;
    stop.figures = &figures[i].base;
    stop.extras = &extras[i];
    stop_of[i] = shorter.size();
    shorter.push_back(std::move(stop));
  }
  const int solved =
      shorter.empty()
          ? solve_today<true>(settings[longest], &o, figures[longest].base, &extras[longest])
          : solve_today<true, true>(settings[longest], &o, figures[longest].base, &extras[longest],
                                    &shorter);
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    if (answered_by[i] != i) continue;
    const int own = i == longest ? solved : shorter[stop_of[i]].result;
    results[i] = todays_figures(own, extras[i], procedures[i], options, figures[i]);
  }
  for (std::size_t i = 0; i < procedures.size(); ++i)
    if (answered_by[i] != i) {
      figures[i] = figures[answered_by[i]];
      results[i] = results[answered_by[i]];
    }
  return 0;
}

int procedure_chain(const Procedure& d, const Observer& o, ProcedureFigures& figures,
                    const ChainOptions& options, const std::atomic<bool>* cancel) {
  ExactSetting today;
  if (options.todays_chain && todays_setting_of(d, today)) {
    if (cancel && cancel->load()) return -2;
    return todays_chain(today, o, d, options, figures);
  }
  const ChainProcedure pr = engine_procedure(d, options);
  figures = ProcedureFigures{};
  const int K = static_cast<int>(pr.steps.size());
  const int limit = pr.limit;
  const bool both = pr.stop_when_both && pr.stop_changepoints > 0 && pr.stop_trials > 0;
  const int stop_c = pr.stop_changepoints, stop_t = pr.stop_trials;

  // What the estimator averages, decided once.
  bool cp_items = false, trial_items = false, pv = false, count_trials = false;
  int from_k = 0;       // changepoint items: changepoints from_k+1 .. C
  int trial_from = -1;  // last trials of a fixed length: trials from this index (from 0)
  int after_k = 0;      // trials after changepoint after_k
  switch (pr.estimator) {
    case EstimateKind::skip_changepoints:
      cp_items = true;
      from_k = pr.estimator_k;
      break;
    case EstimateKind::last_changepoints:
      cp_items = true;
      from_k = std::max(0, stop_c - pr.estimator_k);
      break;
    case EstimateKind::peaks_valleys:
      cp_items = pv = true;
      from_k = pr.estimator_k;
      break;
    case EstimateKind::trials_after_changepoint:
      // K = 0: every trial, as many as the run's own; else the count since
      // changepoint K is part of the state.
      trial_items = true;
      count_trials = pr.estimator_k > 0;
      after_k = pr.estimator_k;
      trial_from = 0;
      break;
    case EstimateKind::last_trials:
      trial_items = true;
      trial_from = std::max(0, stop_t - pr.estimator_k);
      break;
    default:  // median, ml_fit: every figure but the estimate's
      break;
  }
  // Changepoints are kept as min(c, c_cap): as far as the schedule, the
  // stop, the fast start and the estimator tell counts apart, or all of
  // them when the estimate's count of items is C - from_k of a C that
  // varies at the halt.
  int c_cap = std::max({K - 1, stop_c, pr.fast_start ? 1 : 0, 0});
  if (cp_items) {
    c_cap = std::max(c_cap, from_k + 1);
    if (!stop_is_changepoints_only(pr)) c_cap = limit + 1;
  }
  if (count_trials) c_cap = std::max(c_cap, after_k);
  // For trials-after-changepoint K the layer also holds the trial that
  // recorded changepoint K (as that trial + 1; 0 before it), which stays
  // put as the run goes on, so that the count of trials used is the clock
  // less it and the slots do not grow with every trial.
  const std::int64_t nsel_span = count_trials ? limit + 2 : 1;
  // Once the changepoints reach c_cap no later one changes a decision, so
  // unless the estimate takes changepoints the direction no longer matters
  // there: those states keep direction +1 and merge.
  const bool merge_at_cap = !cp_items;

  std::vector<RuleMove> on_correct, on_incorrect;
  rule_table(pr, on_correct, on_incorrect);
  const int rule_states = static_cast<int>(on_correct.size());
  // A window of trials fixed in advance needs no items before it and no
  // first item's trial: its rows are narrow until it opens.
  const bool fixed_window = trial_items && !count_trials && stop_is_trials_only(pr);
  const int width = pv ? PV_WIDTH : fixed_window ? FIXED_WIDTH : BASE_WIDTH;

  ProcedureLattice lattice(pr, o);
  figures.step_groups = lattice.groups();
  // A level's layers side by side where they are few.
  const std::int64_t layers = (static_cast<std::int64_t>(c_cap) + 1) * nsel_span;
  SlotTable table(
      rule_states, fixed_window && trial_from > 0 ? NARROW_WIDTH : width,
      layers >= MIN_DENSE_LAYERS && layers <= MAX_DENSE_LAYERS ? static_cast<int>(layers) : 0);
  std::map<std::int64_t, HaltBucket> buckets;
  double halted_P = 0, T1 = 0, T2 = 0, pc_trials = 0;
  std::vector<double> halts_at(static_cast<std::size_t>(limit) + 1, 0.0);
  double dropped = 0;

  const int start = lattice.start_id();
  const double p_start = lattice.chance(start);
  {
    double* block = table.open_current(table.slot_of(start, 0));
    const bool merged = merge_at_cap && c_cap == 0;
    if (p_start > 0) block[table.row_of(merged ? 1 : pr.harder, 0) + P] += p_start;
    if (p_start < 1) block[table.row_of(merged ? 1 : -pr.harder, 0) + P] += 1 - p_start;
  }

  double window_W = 0, window_Q = 0, window_U = 0;  // a fixed window's sums outside the rows
  std::int64_t work = 0;                            // states moved, over the trials
  const int work_end = stop_is_trials_only(pr) ? std::min(stop_t, limit) : limit;
  // The trials, with the row width known to the compiler.
  auto run_trials = [&]<int Width>(int t_from, int t_to) -> int {
    std::array<double, Width> base{}, moved{};
    std::vector<std::pair<std::int64_t, int>> slots;
    // The sums the rows of a fixed window leave out, over this call's trials.
    double outside_W = 0, outside_Q = 0, outside_U = 0;
    for (int t = t_from; t < t_to && !table.alive().empty(); ++t) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return -2;
      const double trial_number = t + 1;
      const bool trials_reached = stop_t > 0 && t + 1 >= stop_t;
      std::int64_t live = 0;
      for (int id : table.alive()) {
        const double X = lattice.level(id);
        const double p = lattice.chance(id);
        const double pc = lattice.percent(id);
        table.live_slots(id, slots);
        for (const auto& [code, slot] : slots) {
          const int c = static_cast<int>(count_trials ? code / nsel_span : code);
          const int tk = static_cast<int>(count_trials ? code % nsel_span : 0);
          // This trial's own item, the same for either answer.
          bool trial_used = false;
          if (trial_items) trial_used = count_trials ? c >= after_k : t >= trial_from;
          for (int direction : {-1, +1}) {
            if (merge_at_cap && c == c_cap && direction < 0) continue;  // merged into +1
            for (int r = 0; r < rule_states; ++r) {
              const double* state = table.rows(slot) + table.row_of(direction, r);
              if (state[P] == 0) continue;
              if (state[P] < pr.drop_below) {
                dropped += state[P];
                continue;
              }
              ++live;
              std::copy(state, state + Width, base.begin());
              if constexpr (Width > W) {
                base[W] += pc * base[P];
              } else {
                outside_W += pc * base[P];
              }
              if constexpr (Width > NARROW_WIDTH) {
                if (trial_used) {
                  base[S2] += 2 * X * base[S1] + X * X * base[P];
                  base[S1] += X * base[P];
                  if constexpr (Width > U) {
                    base[Q] += X * X * base[P];
                    base[U] += pc * base[P];
                  } else {
                    outside_Q += X * X * base[P];
                    outside_U += pc * base[P];
                  }
                  if constexpr (Width > F2) {
                    if (count_trials ? t == tk : t == trial_from) {
                      base[F1] = trial_number * base[P];
                      base[F2] = trial_number * trial_number * base[P];
                    }
                  }
                }
              }
              for (int correct : {1, 0}) {
                const double w = correct ? p : 1 - p;
                if (!(w > 0)) continue;
                RuleMove rule = correct ? on_correct[r] : on_incorrect[r];
                if (pr.fast_start && c == 0) rule = RuleMove{correct ? +1 : -1, 0};
                for (int i = 0; i < Width; ++i) moved[i] = w * base[i];
                int c2 = c, direction2 = direction;
                if (rule.move != 0) {
                  direction2 = rule.move > 0 ? pr.harder : -pr.harder;
                  const bool changepoint = direction2 != direction;
                  if (changepoint) {
                    const int c_true = c + 1;
                    c2 = std::min(c_true, c_cap);
                    if constexpr (Width > F2)
                      if (cp_items && c_true > from_k) {
                        double* S_1 = &moved[S1];
                        double* S_2 = &moved[S2];
                        if constexpr (Width == PV_WIDTH) {
                          if (direction < 0) {  // a fall ended: a valley
                            moved[PV] += X * moved[S1];
                            S_1 = &moved[V1];
                            S_2 = &moved[V2];
                          } else {
                            moved[PV] += X * moved[V1];
                          }
                        }
                        *S_2 += 2 * X * *S_1 + X * X * moved[P];
                        *S_1 += X * moved[P];
                        moved[Q] += X * X * moved[P];
                        moved[U] += pc * moved[P];
                        if (c_true == from_k + 1) {
                          moved[F1] = trial_number * moved[P];
                          moved[F2] = trial_number * trial_number * moved[P];
                        }
                      }
                  }
                }
                // The direction the state keeps (the move itself goes by direction2).
                const int kept = merge_at_cap && c2 == c_cap ? +1 : direction2;
                const bool changepoints_reached = stop_c > 0 && c2 >= stop_c;
                const bool halt = both ? (changepoints_reached && trials_reached)
                                       : (changepoints_reached || trials_reached);
                // Changepoint K recorded at this trial: the layer takes the
                // trial, which no cached target knows.
                const bool records_k = count_trials && c < after_k && c2 >= after_k;
                const int tk2 = records_k ? t + 1 : tk;
                if (!halt) {
                  const int which = SlotTable::target_index(rule.move, direction);
                  int target = records_k ? -1 : table.target(slot, which);
                  if (target < 0) {
                    int to = id;
                    if (rule.move != 0) {
                      const int entry = std::min(c2, K - 1);
                      const int cls =
                          rule.move > 0 ? lattice.harder_class(entry) : lattice.easier_class(entry);
                      to = lattice.neighbour(id, cls, direction2);
                    }
                    target = table.slot_of(to, static_cast<std::int64_t>(c2) * nsel_span + tk2);
                    if (!records_k) table.target(slot, which) = target;
                  }
                  double* row = table.open_next(target) + table.row_of(kept, rule.next);
                  for (int i = 0; i < Width; ++i) row[i] += moved[i];
                  continue;
                }
                // A run halts here: its estimate's count of items.
                int n = 0, peaks = 0, valleys = 0;
                if (cp_items) {
                  n = std::max(0, c2 - from_k);
                  if (pv) {
                    const bool last_peak = direction2 < 0;
                    const int last_kind = (n + 1) / 2, other = n / 2;
                    peaks = last_peak ? last_kind : other;
                    valleys = n - peaks;
                  }
                } else if (count_trials) {
                  n = c2 >= after_k ? t - (tk2 - 1) : 0;  // trials after the one recording K
                } else if (pr.estimator == EstimateKind::trials_after_changepoint) {
                  n = t + 1;  // every trial
                } else {
                  n = std::min(t + 1, pr.estimator_k);
                }
                const bool estimated = pv ? peaks > 0 && valleys > 0 : n > 0;
                const std::int64_t key = !estimated ? -1
                                         : pv ? static_cast<std::int64_t>(peaks) << 32 | valleys
                                              : n;
                HaltBucket& b = buckets[key];
                if (b.sums.empty()) {
                  b.sums.assign(PV_WIDTH, 0.0);
                  b.n = n;
                  b.peaks = peaks;
                  b.valleys = valleys;
                }
                for (int i = 0; i < Width; ++i) b.sums[i] += 1 * moved[i];
                // The first item's trial where the rows do not carry it:
                // the window's first trial.
                double f1 = 0, f2 = 0;
                if constexpr (Width > F2) {
                  f1 = moved[F1];
                  f2 = moved[F2];
                } else {
                  const double first = trial_from + 1;
                  f1 = first * moved[P];
                  f2 = first * first * moved[P];
                  b.sums[F1] += f1;
                  b.sums[F2] += f2;
                }
                halted_P += moved[P];
                T1 += trial_number * moved[P];
                T2 += trial_number * trial_number * moved[P];
                const double T_plus_one = trial_number + 1;  // L = (T + 1) - F
                b.L1 += T_plus_one * moved[P] - f1;
                b.L2 += T_plus_one * T_plus_one * moved[P] - 2 * T_plus_one * f1 + f2;
                if constexpr (Width > W) pc_trials += moved[W] / trial_number;
                halts_at[static_cast<std::size_t>(t) + 1] += moved[P];
              }
            }
          }
        }
      }
      figures.states = std::max(figures.states, live);
      table.advance();
      if (options.max_memory > 0 && table.bytes() + lattice.bytes() > options.max_memory) return -3;
      // The states moved so far, and the live ones growing as the trials
      // to the end (live * (R + R^2 / 2t) over R trials left): past the
      // bound, stop now rather than there.
      work += live;
      const double left = work_end - t - 1;
      if (options.max_work > 0 &&
          static_cast<double>(work) +
                  static_cast<double>(live) * (left + left * left / (2 * (t + 1))) >
              static_cast<double>(options.max_work))
        return -3;
    }
    window_W += outside_W;
    window_Q += outside_Q;
    window_U += outside_U;
    return 0;
  };
  int ran = 0;
  if (pv) {
    ran = run_trials.template operator()<PV_WIDTH>(0, limit);
  } else if (fixed_window) {
    const int opens = std::min(trial_from, limit);
    ran = run_trials.template operator()<NARROW_WIDTH>(0, opens);
    if (ran == 0) {
      table.widen(FIXED_WIDTH);
      ran = run_trials.template operator()<FIXED_WIDTH>(opens, limit);
    }
  } else {
    ran = run_trials.template operator()<BASE_WIDTH>(0, limit);
  }
  if (ran != 0) return ran;

  double remaining = 0;
  std::vector<std::pair<std::int64_t, int>> slots;
  for (int id : table.alive()) {
    table.live_slots(id, slots);
    for (const auto& entry : slots) {
      const double* block = table.rows(entry.second);
      for (int row = 0; row < 2 * rule_states; ++row) remaining += block[row * table.width() + P];
    }
  }

  ExactFigures& f = figures.base;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  f.p_overrun = std::clamp(remaining, 0.0, 1.0);
  figures.dropped_mass = dropped;
  double P_all = 0;
  for (const auto& [key, b] : buckets) P_all += b.sums[P];
  f.p_halt = std::clamp(P_all, 0.0, 1.0);
  if (!(P_all > 0)) return -1;
  if (fixed_window) {
    // Every run halts at the stop with the window's count of items: one
    // bucket, whose sums left outside the rows are the trials' sums.
    for (auto& [key, b] : buckets) {
      b.sums[Q] = window_Q;
      b.sums[U] = window_U;
    }
    pc_trials = window_W / stop_t;
  }
  double P_est = 0;
  for (const auto& [key, b] : buckets)
    if (key >= 0) P_est += b.sums[P];
  figures.p_noest = std::clamp((P_all - P_est) / P_all, 0.0, 1.0);
  if (buckets.count(-1)) figures.p_noest = std::clamp(buckets[-1].sums[P] / P_all, 0.0, 1.0);
  if (!cp_items && !trial_items) figures.p_noest = nan;

  double mean = 0, square = 0, spread = 0, first1 = 0, first2 = 0, length1 = 0, length2 = 0;
  double used = 0;
  for (const auto& [key, b] : buckets) {
    if (key < 0) continue;
    const double* m = b.sums.data();
    const double n = b.n;
    if (pv) {
      const double np = b.peaks, nv = b.valleys;
      mean += (m[S1] / np + m[V1] / nv) / (2 * P_est);
      square += (m[S2] / (np * np) + 2 * m[PV] / (np * nv) + m[V2] / (nv * nv)) / (4 * P_est);
      const double all_square = m[S2] + 2 * m[PV] + m[V2];
      if (n > 1) {
        const double s = m[Q] / P_est - all_square / (n * P_est);
        spread += (s > 0 ? s : 0) / (n - 1);
      }
    } else {
      mean += m[S1] / (n * P_est);
      square += m[S2] / (n * n * P_est);
      if (n > 1) {
        const double s = m[Q] / P_est - m[S2] / (n * P_est);
        spread += (s > 0 ? s : 0) / (n - 1);
      }
    }
    first1 += m[F1];
    first2 += m[F2];
    length1 += b.L1;
    length2 += b.L2;
    used += m[U] / n;
  }
  if (P_est > 0) {
    f.mean = mean;
    figures.mean_of_square = square;
    f.sd = sd_of(mean, square);
    f.rms_stdev = std::sqrt(spread);
    f.first_index_mean = first1 / P_est;
    f.first_index_sd = sd_of(f.first_index_mean, first2 / P_est);
    f.length_mean = length1 / P_est;
    f.length_sd = sd_of(f.length_mean, length2 / P_est);
    figures.pc_used_mean = used / P_est;
    if (fixed_window) {  // the same first trial and length in every run
      f.first_index_mean = trial_from + 1;
      f.length_mean = stop_t - trial_from;
      f.first_index_sd = f.length_sd = 0;
    }
  } else {
    f.mean = f.sd = f.rms_stdev = f.first_index_mean = f.first_index_sd = nan;
    f.length_mean = f.length_sd = figures.mean_of_square = figures.pc_used_mean = nan;
  }
  f.stderr_of_mean = f.sd / std::sqrt(static_cast<double>(pr.n_repeats));
  f.end_index_mean = T1 / P_all;
  f.end_index_sd = sd_of(f.end_index_mean, T2 / P_all);
  if (stop_t > 0) {
    // Runs of (nearly) one length: mean and spread from the trials' own
    // distribution, which the two sums above lose to rounding (an sd of
    // 2e-5 for a stop at 300 trials). A stop by changepoints alone keeps
    // today's sums.
    double sum_T = 0;
    for (int T = 1; T <= limit; ++T) sum_T += T * halts_at[static_cast<std::size_t>(T)];
    f.end_index_mean = sum_T / halted_P;
    double spread_T = 0;
    for (int T = 1; T <= limit; ++T) {
      const double d = T - f.end_index_mean;
      spread_T += halts_at[static_cast<std::size_t>(T)] * d * d;
    }
    f.end_index_sd = std::sqrt(spread_T / halted_P);
  }
  f.p_give_up = p_give_up(f.p_overrun, pr.n_repeats);
  figures.pc_trials_mean = pc_trials / P_all;
  double below = 0;
  figures.trials_median = figures.trials_p95 = nan;
  for (int T = 1; T <= limit; ++T) {
    below += halts_at[static_cast<std::size_t>(T)];
    if (std::isnan(figures.trials_median) && below >= 0.5 * halted_P) figures.trials_median = T;
    if (std::isnan(figures.trials_p95) && below >= 0.95 * halted_P) {
      figures.trials_p95 = T;
      break;
    }
  }
  if (dropped > 0) fill_errors(pr, dropped, P_est > 0 ? P_est : P_all, halts_at, figures);
  figures.se_mean = figures.se_sd = figures.se_mean_of_square = figures.se_p_overrun = nan;
  figures.se_p_noest = figures.se_pc_trials_mean = figures.se_pc_used_mean = nan;
  figures.se_end_index_mean = nan;
  return 0;
}

}  // namespace vantrel
