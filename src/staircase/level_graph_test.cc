#include "staircase/level_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "staircase/generator.h"

namespace vantrel {
namespace {

// The threshold is the edge of the trial's comparison: the draw at it is
// answered correctly, the draw after it is not.
TEST(DrawThreshold, IsTheLastDrawTheComparisonCallsCorrect) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double cutpoint;
    std::int32_t want;
  } cases[] = {
      {std::nan(""), -1}, {-inf, -1},        {-1e-300, -1},
      {-0.0, 0},          {0.0, 0},          {1e-300, 0},
      {50, 1073741823},   {100, RANDOM_MAX}, {1e300, RANDOM_MAX},
      {inf, RANDOM_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, draw_threshold(c.cutpoint)) << c.cutpoint;

  // Cutpoints at draws' percents, just below and just above them, and
  // between, over the whole range.
  for (std::int64_t d = 0; d <= RANDOM_MAX; d += 65537 * 97) {
    const double at = percent_of_draw(static_cast<std::int32_t>(d));
    for (const double cutpoint :
         {at, std::nextafter(at, -1.0), std::nextafter(at, 101.0), at + 1e-8, at + 3.3e-8}) {
      const std::int32_t t = draw_threshold(cutpoint);
      if (t >= 0) {
        EXPECT_TRUE(cutpoint >= percent_of_draw(t)) << cutpoint;
      }
      if (t < RANDOM_MAX) {
        EXPECT_FALSE(cutpoint >= percent_of_draw(t + 1)) << cutpoint;
      }
    }
  }
  EXPECT_EQ(RANDOM_MAX - 1, draw_threshold(std::nextafter(100.0, 0.0)));
}

double calls = 0;
double counting_pfn(double X) {
  ++calls;
  return X;
}

// A level is known by its bits: 0 and -0 are two levels, each added once,
// and its moves are the additions the trial makes.
TEST(LevelGraph, AddsEachLevelOnceWithItsMoves) {
  LevelGraph graph;
  ASSERT_TRUE(reset_level_graph(graph, 4, 0.1, -1));
  calls = 0;
  LevelNode* zero = level_node(graph, 0.0, counting_pfn);
  LevelNode* minus_zero = level_node(graph, -0.0, counting_pfn);
  ASSERT_TRUE(zero && minus_zero);
  EXPECT_NE(zero, minus_zero);
  EXPECT_EQ(zero, level_node(graph, 0.0, counting_pfn));
  EXPECT_EQ(2, calls);
  EXPECT_EQ(0, zero->threshold);

  LevelNode* start = level_node(graph, 0.3, counting_pfn);
  ASSERT_TRUE(add_moves(graph, *start, counting_pfn));
  EXPECT_EQ(start, start->next[STAY]);
  EXPECT_EQ(0.3 - 4, start->next[ALONG_INITIAL]->X);  // the rule moves down
  EXPECT_EQ(0.3 + 4, start->next[AGAINST_INITIAL]->X);
  EXPECT_EQ(0.3 - 0.1, start->next[ALONG_FINAL]->X);
  EXPECT_EQ(0.3 + 0.1, start->next[AGAINST_FINAL]->X);
  EXPECT_EQ(7, graph.n_levels);

  // Full: the moves are not added and the graph says so.
  ASSERT_TRUE(reset_level_graph(graph, 1, 1, 1, 2));
  start = level_node(graph, 10, counting_pfn);
  EXPECT_FALSE(add_moves(graph, *start, counting_pfn));
  EXPECT_TRUE(graph.full);
  EXPECT_EQ(nullptr, start->next[ALONG_INITIAL]);
}

}  // namespace
}  // namespace vantrel
