/*
 * Tests the engine against slower ways to the same numbers. The bound on trials is compared with
 * an exhaustive search over answer sequences, and with figures worked by hand where a trial stop
 * joins in. The batched answers are compared with those of an engine that takes the designs one by
 * one, through the same check and search, so that a difference can only come from the batching.
 */
#include "search/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "search/search.h"

namespace vantrel {
namespace {

// The fewest trials in which some answer sequence halts the rule at
// changepoints changepoints: a search over every answer sequence from
// either initial direction, breadth first, on a small staircase of its own
// that counts the correct and the incorrect answers since the latest
// change of level.
int shortest_run(int n_down, int m_up, bool fast_start, int changepoints) {
  // All that decides how a run goes on. The trials so far are left out, as the layer gives them,
  // and the ordering is there for std::set.
  struct State {
    int correct, incorrect, direction, recorded;
    bool operator<(const State& o) const {
      return std::tie(correct, incorrect, direction, recorded) <
             std::tie(o.correct, o.incorrect, o.direction, o.recorded);
    }
  };
  // A state met before was reached in as few trials or fewer, so meeting it again cannot shorten a
  // run. The counts stay below n_down and m_up and recorded below changepoints, so there are
  // finitely many states and the loop ends.
  std::set<State> seen;
  // One state for each initial direction, as the bound has to hold for both.
  std::vector<State> layer = {{0, 0, 1, 0}, {0, 0, -1, 0}};
  for (int trials = 1; !layer.empty(); ++trials) {
    std::vector<State> next_layer;
    for (const State& state : layer) {
      const bool fast = fast_start && state.recorded == 0;
      for (int answer : {1, 0}) {
        State next = state;
        int move = 0;  // +1 harder, -1 easier
        // The count is raised only for its own kind of answer, because && stops before the
        // increment otherwise. Example, 2down1up from the harder direction with 2 changepoints: a
        // wrong answer moves easier after 1 trial, two correct ones move harder after 3, and
        // least_trials gives 1 + 2 = 3 as well.
        if (answer == 1 && ++next.correct >= (fast ? 1 : n_down)) move = 1;
        if (answer == 0 && ++next.incorrect >= (fast ? 1 : m_up)) move = -1;
        if (move != 0) {
          if (move != next.direction) ++next.recorded;
          next.direction = move;
          next.correct = next.incorrect = 0;
        }
        // Layers are visited in order of trials, so the first run to get here is a shortest one.
        if (next.recorded == changepoints) return trials;
        if (seen.insert(next).second) next_layer.push_back(next);
      }
    }
    layer = next_layer;
  }
  // No positive bound equals -1, so a search that finds no run fails the test.
  return -1;
}

// Covers n below m as well as above it, so that both the harder and the easier move get to be the
// cheaper kind. The numbers are small and whole, so comparing a double with an int is exact.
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
  // The 13 changepoints alone take 25 trials, so trial stops of 40 and 20 lie on either side and
  // show which of the two bounds wins.
  for (const auto& c : cases) {
    procedure.stop = Stop{c.kind, 13, c.trials};
    EXPECT_EQ(least_trials(procedure), c.least) << c.trials;
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// vantrel-exact's engine answering each design on its own.
class OneByOneEngine : public ExactDesignEngine {
 public:
  // Skips the batching and goes straight to the base class. check and answer are inherited
  // unchanged, so the two engines differ in nothing else.
  void answer_all(const std::vector<std::vector<std::string>>& args, const Measure& measure,
                  int more_than, std::vector<ObserverFigures>& figures,
                  std::vector<std::string>& errors, std::vector<int>& results,
                  const std::atomic<bool>* cancel) const override {
    DesignEngine::answer_all(args, measure, more_than, figures, errors, results, cancel);
  }
};

TEST(ExactDesignEngine, DesignsSharingAChainGiveTheirOwnFiguresAndRanking) {
  // Final changepoint counts of one design share a chain; the search must
  // give what each design's own chain gives, with and without a budget
  // (which asks the observers in turn) and a bias limit.
  SearchSetup setup;
  std::string error;
  // Two values of adaptive_opt times three final counts make 6 designs. The counts are not in
  // rising order, so answers handed back sorted by count would land on the wrong designs.
  ASSERT_EQ(parse_space_text("adaptive_opt = 2, 3\nn_initial_changepoints = 2\n"
                             "n_final_changepoints = 2, 6, 4\nstarting_step_size = 4\n"
                             "final_step_size = 2\n",
                             "s.txt", setup.space, error),
            0)
      << error;
  setup.fixed = {{"start", "36", false}, {"alternatives", "2", false}};
  setup.observers = {"logistic:alpha=30,beta=-0.2,lapse=0.02",
                     "logistic:alpha=40,beta=-0.2,lapse=0.02"};
  setup.weights = {1, 1};
  ASSERT_EQ(settle_space(setup, error), 0) << error;
  const ExactDesignEngine shared;
  const OneByOneEngine alone;
  // Infinity stands for no limit, so the two loops run the search unlimited, with each limit alone
  // and with both.
  for (const double budget : {std::numeric_limits<double>::infinity(), 25.0}) {
    for (const double bias_limit : {std::numeric_limits<double>::infinity(), 2.0}) {
      setup.budget.mean_trials = budget;
      setup.bias_limit = bias_limit;
      // New results for each combination, since check_designs and run_search write into them.
      SearchResults a, b;
      ASSERT_EQ(check_designs(setup, shared, a, error), 0) << error;
      ASSERT_EQ(check_designs(setup, alone, b, error), 0) << error;
      ASSERT_EQ(run_search(setup, shared, a, nullptr, nullptr), 0);
      ASSERT_EQ(run_search(setup, alone, b, nullptr, nullptr), 0);
      const std::string what =
          "budget " + std::to_string(budget) + ", bias limit " + std::to_string(bias_limit);
      // Compared without a tolerance: the batch has to give the very same doubles, or designs
      // close in rmse could change places.
      EXPECT_EQ(a.ranking, b.ranking) << what;
      for (std::size_t d = 0; d < a.designs.size(); ++d) {
        EXPECT_EQ(a.designs[d].status, b.designs[d].status) << what << ", design " << d;
        EXPECT_EQ(a.designs[d].rmse, b.designs[d].rmse) << what << ", design " << d;
      }
      for (std::size_t i = 0; i < a.figures.size(); ++i) {
        const ObserverFigures &x = a.figures[i], &y = b.figures[i];
        EXPECT_EQ(x.method, y.method) << what << ", cell " << i;
        // NaN is not equal to itself, so two NaN figures are accepted as a match by a test of
        // their own.
        for (const auto& [u, v] : {std::pair{x.mean, y.mean},
                                   {x.sd, y.sd},
                                   {x.bias, y.bias},
                                   {x.rmse, y.rmse},
                                   {x.mean_trials, y.mean_trials},
                                   {x.trials_p95, y.trials_p95},
                                   {x.p_overrun, y.p_overrun}})
          EXPECT_TRUE(u == v || (std::isnan(u) && std::isnan(v))) << what << ", cell " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
