#pragma once
// The levels an invocation's runs visit, as a graph, so that a trial costs
// a few loads instead of an evaluation of the psychometric function.
//
// Every level a run visits is the starting level moved by the initial or
// the final step, up or down, again and again; in floating point each move
// is the addition the trial makes (X + step or X + -step), so a level is a
// double, known by its bits. A node of the graph is one such level with
// - the level itself;
// - its draw threshold: the largest draw d (0 to RANDOM_MAX) whose percent,
//   d * 100 / 2147483647 as percent_of_draw forms it, is at most the
//   function's value there (-1 when there is none). percent_of_draw never
//   falls as d grows, so "cutpoint >= percent_of_draw(d)" holds exactly
//   for d <= threshold: the trial compares its draw as an integer;
// - the node that each move leads to: staying put, and the move along the
//   rule (where a correct answer takes the level) and against it, each
//   with the initial and the final step.
// The moves of a node are added when a run first stands on it, each the
// addition the trial would make, and looked up by the bits of its sum; the
// function is evaluated once per new level and invocation. So a run on the
// graph makes, trial for trial, the comparisons and moves of a run that
// evaluates the function, and the same runs (see run_trials_on_graph in
// staircase/run_block.h).
//
// The graph holds up to MAX_LEVELS levels. Steps whose sums seldom meet
// (steps 1 and 0.7071) can need more; then the graph is full and runs go
// back to evaluating the function.
//
// Example: from level 36 with steps 4 and 2 the default invocation's runs
// visit about 30 levels, all of them in the first few runs.

#include <cstdint>
#include <cstring>
#include <memory>

#include "staircase/generator.h"

namespace vantrel {

/// Moves from a node, by slot of LevelNode::next.
enum LevelMove : int {
  STAY = 0,
  ALONG_INITIAL = 1,    ///< the way a correct answer moves, initial step
  AGAINST_INITIAL = 2,  ///< the way an incorrect answer moves, initial step
  ALONG_FINAL = 3,
  AGAINST_FINAL = 4,
  NUM_LEVEL_MOVES = 5,
};

/// One level of the graph. next[m] is the node move m leads to, nullptr
/// until the moves are added; next[STAY] is the node itself. Pointers, so
/// that a trial goes from its node to the next by one load and a select.
struct LevelNode {
  LevelNode* next[NUM_LEVEL_MOVES];
  std::int32_t threshold;  ///< the largest draw answered correctly, or -1
  double X;                ///< the level
};

struct LevelGraph {
  static constexpr int MAX_LEVELS = 4096;
  static constexpr int HASH_SLOTS = 2 * MAX_LEVELS;  ///< a power of two
  /// What each move adds to a level: along the rule and against it, with
  /// the initial step [0] and the final one [1].
  double along_move[2] = {0, 0};
  double against_move[2] = {0, 0};
  int n_levels = 0;
  int capacity = MAX_LEVELS;  ///< levels it may hold, at most MAX_LEVELS
  bool full = false;          ///< a run needed more than capacity levels
  std::unique_ptr<LevelNode[]> nodes;
  std::unique_ptr<std::int32_t[]> slots;  ///< node by hash of its level's bits, -1 empty
};

/// Largest draw d (0 to RANDOM_MAX) with cutpoint >= percent_of_draw(d),
/// or -1 when there is none (cutpoint below 0, or not a number).
/// Example: 100 and above give RANDOM_MAX, 0 gives 0, 50 gives 1073741823.
std::int32_t draw_threshold(double cutpoint);

/// Allocate graph (on the first call) and empty it for runs with the steps
/// and rule sign given, to hold up to capacity levels (at most MAX_LEVELS);
/// false when the memory cannot be had.
[[nodiscard]] bool reset_level_graph(LevelGraph& graph, double starting_step_size,
                                     double final_step_size, int rule_sign,
                                     int capacity = LevelGraph::MAX_LEVELS);

namespace level_graph_detail {

inline std::uint32_t home_slot(double X) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &X, sizeof bits);
  return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15ULL) >> 51);  // 13 bits
}
static_assert(LevelGraph::HASH_SLOTS == 1 << 13);

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace level_graph_detail

/// The node of level X, added with pfn(X)'s threshold when new. Returns
/// nullptr when the graph is full. REQUIRES: reset_level_graph.
template <typename Fn>
LevelNode* level_node(LevelGraph& graph, double X, Fn pfn) {
  using namespace level_graph_detail;
  std::uint32_t slot = home_slot(X);
  for (; graph.slots[slot] >= 0; slot = (slot + 1) & (LevelGraph::HASH_SLOTS - 1)) {
    const int found = graph.slots[slot];
    if (same_bits(graph.nodes[found].X, X)) return &graph.nodes[found];
  }
  if (graph.n_levels == graph.capacity) return nullptr;
  const int node = graph.n_levels++;
  LevelNode& added = graph.nodes[node];
  added.next[STAY] = &added;
  for (int move = 1; move < NUM_LEVEL_MOVES; ++move) added.next[move] = nullptr;
  added.threshold = draw_threshold(pfn(X));
  added.X = X;
  graph.slots[slot] = node;
  return &added;
}

/// Add the moves of node: the nodes of X + each move. False, with the graph
/// marked full, when there is no room for them. Kept out of the trial loops
/// that call it now and then, so that the function's code does not crowd
/// their registers.
template <typename Fn>
[[gnu::noinline]] bool add_moves(LevelGraph& graph, LevelNode& node, Fn pfn) {
  const double X = node.X;
  const double sums[NUM_LEVEL_MOVES] = {X, X + graph.along_move[0], X + graph.against_move[0],
                                        X + graph.along_move[1], X + graph.against_move[1]};
  LevelNode* next[NUM_LEVEL_MOVES] = {&node};
  for (int move = 1; move < NUM_LEVEL_MOVES; ++move) {
    next[move] = level_node(graph, sums[move], pfn);
    if (!next[move]) {
      graph.full = true;
      return false;
    }
  }
  std::memcpy(node.next, next, sizeof next);
  return true;
}

}  // namespace vantrel
