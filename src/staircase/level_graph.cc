#include "staircase/level_graph.h"

#include <algorithm>
#include <new>

namespace vantrel {

std::int32_t draw_threshold(double cutpoint) {
  if (!(cutpoint >= 0.0)) return -1;  // below percent_of_draw(0), or not a number
  if (cutpoint >= 100.0) return RANDOM_MAX;
  // An estimate within a few draws, then the exact edge by the comparison
  // the trial makes.
  std::int64_t d = static_cast<std::int64_t>(cutpoint * (RANDOM_MAX / 100.0));
  d = std::clamp<std::int64_t>(d, 0, RANDOM_MAX);
  while (d > 0 && !(cutpoint >= percent_of_draw(static_cast<std::int32_t>(d)))) --d;
  while (d < RANDOM_MAX && cutpoint >= percent_of_draw(static_cast<std::int32_t>(d + 1))) ++d;
  return static_cast<std::int32_t>(d);
}

bool reset_level_graph(LevelGraph& graph, double starting_step_size, double final_step_size,
                       int rule_sign, int capacity) {
  if (!graph.nodes) {
    // The nodes are written as they are added, so only the pages in use
    // are ever touched.
    graph.nodes.reset(new (std::nothrow) LevelNode[LevelGraph::MAX_LEVELS]);
    graph.slots.reset(new (std::nothrow) std::int32_t[LevelGraph::HASH_SLOTS]);
    if (!graph.nodes || !graph.slots) {
      graph.nodes.reset();
      graph.slots.reset();
      return false;
    }
  }
  std::fill(graph.slots.get(), graph.slots.get() + LevelGraph::HASH_SLOTS, -1);
  const double steps[2] = {starting_step_size, final_step_size};
  for (int phase = 0; phase < 2; ++phase) {
    graph.along_move[phase] = rule_sign > 0 ? steps[phase] : -steps[phase];
    graph.against_move[phase] = rule_sign > 0 ? -steps[phase] : steps[phase];
  }
  graph.n_levels = 0;
  graph.capacity = std::clamp(capacity, 0, static_cast<int>(LevelGraph::MAX_LEVELS));
  graph.full = false;
  return true;
}

}  // namespace vantrel
