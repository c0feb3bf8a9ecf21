#include "search/engine.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace vantrel {
namespace {

// The fewest trials in which some answer sequence halts the rule at
// changepoints changepoints: a search over every answer sequence from
// either initial direction, breadth first, on a small staircase of its own
// that counts the correct and the incorrect answers since the latest
// change of level.
int shortest_run(int n_down, int m_up, bool fast_start, int changepoints) {
  struct State {
    int correct, incorrect, direction, recorded;
    bool operator<(const State& o) const {
      return std::tie(correct, incorrect, direction, recorded) <
             std::tie(o.correct, o.incorrect, o.direction, o.recorded);
    }
  };
  std::set<State> seen;
  std::vector<State> layer = {{0, 0, 1, 0}, {0, 0, -1, 0}};
  for (int trials = 1; !layer.empty(); ++trials) {
    std::vector<State> next_layer;
    for (const State& state : layer) {
      const bool fast = fast_start && state.recorded == 0;
      for (int answer : {1, 0}) {
        State next = state;
        int move = 0;  // +1 harder, -1 easier
        if (answer == 1 && ++next.correct >= (fast ? 1 : n_down)) move = 1;
        if (answer == 0 && ++next.incorrect >= (fast ? 1 : m_up)) move = -1;
        if (move != 0) {
          if (move != next.direction) ++next.recorded;
          next.direction = move;
          next.correct = next.incorrect = 0;
        }
        if (next.recorded == changepoints) return trials;
        if (seen.insert(next).second) next_layer.push_back(next);
      }
    }
    layer = next_layer;
  }
  return -1;
}

TEST(LeastTrials, IsTheShortestRunOfEveryAnswerSequence) {
  for (int n = 1; n <= 3; ++n)
    for (int m = 1; m <= 3; ++m)
      for (bool fast : {false, true})
        for (int c = 1; c <= 7; ++c) {
          Procedure procedure;
          procedure.n_down = n;
          procedure.m_up = m;
          procedure.fast_start = fast;
          procedure.stop.kind = StopKind::changepoints;
          procedure.stop.changepoints = c;
          EXPECT_EQ(least_trials(procedure), shortest_run(n, m, fast, c))
              << n << "down" << m << "up, " << c << " changepoints, fast start " << fast;
        }
}

TEST(LeastTrials, OfTrialStops) {
  Procedure procedure;
  procedure.n_down = 3;
  procedure.stop = Stop{StopKind::changepoints, 13, 0};
  EXPECT_EQ(least_trials(procedure), 25);  // 7 easier moves of 1 trial, 6 harder ones of 3
  const struct {
    StopKind kind;
    int trials;
    double least;
  } cases[] = {
      {StopKind::trials, 40, 40}, {StopKind::either, 40, 25}, {StopKind::either, 20, 20},
      {StopKind::both, 40, 40},   {StopKind::both, 20, 25},
  };
  for (const auto& c : cases) {
    procedure.stop = Stop{c.kind, 13, c.trials};
    EXPECT_EQ(least_trials(procedure), c.least) << c.trials;
  }
}

}  // namespace
}  // namespace vantrel
