/*
 * Checks how design spaces become command lines and how scored designs are ranked, without running
 * a real staircase computation. Space text goes through setup_of into a SearchSetup; from there
 * arguments_of settles the space and prints one line per design, while ranking_of and the longer
 * ranking tests call check_designs and then run_search on the same SearchResults. The figures
 * behind the rankings come from HandMadeEngine, a lookup table keyed by words of the argument
 * list, so expected orders can be worked out by hand. Its counter of answers shows which designs
 * the search spared.
 */
#include "search/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace vantrel {
namespace {

// The arguments as one line, for comparisons.
std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// A parse failure is recorded as a test failure but the setup is still returned, so the caller's
// comparison runs as well. Weights pair with observers by position; a test that replaces one list
// has to replace the other to the same length.
SearchSetup setup_of(const std::string& space_text, std::vector<FixedOption> fixed = {}) {
  SearchSetup setup;
  std::string error;
  EXPECT_EQ(parse_space_text(space_text, "s.txt", setup.space, error), 0) << error;
  setup.fixed = fixed;
  setup.observers = {"O1"};
  setup.weights = {1};
  return setup;
}

// The arguments of every design for observer O1, or the error.
std::string arguments_of(SearchSetup setup) {
  // The setup is taken by value because settle_space may change it. Settling comes before counting
  // since it can shrink the space: start=30,40 under a fixed --start 36 ends as one design, not
  // two. An error from settling is returned without a final newline, while an error from a single
  // design gets one, so the expected strings also tell at which stage a space is refused.
  std::string error, shown;
  if (settle_space(setup, error) != 0) return "error: " + error;
  std::vector<int> choice;
  std::vector<std::string> args;
  for (std::int64_t d = 0; d < count_designs(setup.space); ++d) {
    design_choice(setup.space, d, choice);
    // A negative result is an error, 1 means the design may outlast the trial stop, and otherwise
    // args holds the command line. The 0 picks the first observer, the one setup_of put there.
    const int made = design_arguments(setup, choice, 0, args, error);
    shown += made < 0 ? "error: " + error : made == 1 ? "over the trial stop" : joined(args);
    shown += "\n";
  }
  return shown;
}

TEST(DesignArguments, MakeVantrelExactsNamedOptions) {
  const FixedOption start{"start", "36", false};
  const FixedOption fast{"fast-start", "", true};
  struct Case {
    std::string space;
    std::vector<FixedOption> fixed;
    int trial_stop;
    std::string expected;
  };
  // In the positional case one initial changepoint gives a stop at 13 with 1 skipped, and none
  // gives a stop at 12 with 0 skipped, so 12 changepoints enter the estimate either way. With a
  // trial stop of 60, trials=50 stays as it is and trials=80 is over. So is
  // changepoints=8&trials=20: both conditions must hold, so the run can pass 60 trials while it
  // waits for changepoints.
  const Case cases[] = {
      {"rule=2down1up,3down1up\n",
       {start},
       0,
       "--start 36 --rule 2down1up --observer O1\n--start 36 --rule 3down1up --observer O1\n"},
      // vantrel's positional names make the schedule, the stop and the estimate.
      {"n_initial_changepoints=1,0\nfinal_step_size=4\nadaptive_opt=3,-2\n",
       {},
       0,
       "--rule 3down1up --harder higher --steps 4*1,4 --stop changepoints=13 --estimate "
       "skip-changepoints=1 --observer O1\n"
       "--rule 2down1up --harder lower --steps 4*1,4 --stop changepoints=13 --estimate "
       "skip-changepoints=1 --observer O1\n"
       "--rule 3down1up --harder higher --steps 4 --stop changepoints=12 --estimate "
       "skip-changepoints=0 --observer O1\n"
       "--rule 2down1up --harder lower --steps 4 --stop changepoints=12 --estimate "
       "skip-changepoints=0 --observer O1\n"},
      {"starting_level=30\nexpt_opt=4\n", {}, 0, "--start 30 --alternatives 4 --observer O1\n"},
      {"fast-start=yes,no\n", {}, 0, "--fast-start --observer O1\n--observer O1\n"},
      // The command line holds over the space.
      {"start=30,40\nfast_start=no\n", {start, fast}, 0, "--start 36 --fast-start --observer O1\n"},
      {"starting_level=30,40\n", {start}, 0, "--start 36 --observer O1\n"},
      // A trial stop: added to a changepoint stop, kept when the design's own
      // is shorter, a design that may go on longer is over it.
      {"stop=changepoints=13,trials=50,trials=80,changepoints=8|trials=70,changepoints=8&trials=20\n",
       {},
       60,
       "--stop changepoints=13|trials=60 --observer O1\n--stop trials=50 --observer O1\n"
       "over the trial stop\nover the trial stop\nover the trial stop\n"},
      {"rule=2down1up\n",
       {},
       60,
       "--rule 2down1up --stop changepoints=32|trials=60 --observer O1\n"},
      {"adaptive_opt=5\n",
       {},
       0,
       "error: s.txt:1: adaptive_opt 5 is not 2, 3, 4, -2, -3, -4 or 999\n"},
      {"n_final_changepoints=0\n",
       {},
       0,
       "error: s.txt:1: n_final_changepoints 0 is not a whole number from 1\n"},
      {"n_initial_changepoints=2\nsteps=4\n",
       {},
       0,
       "error: s.txt:1: vantrel's changepoint and step counts make --steps, --stop and "
       "--estimate; give the design one way or the other"},
      {"final_step_size=2\n",
       {FixedOption{"stop", "trials=80", false}},
       0,
       "error: s.txt:1: vantrel's changepoint and step counts make --steps, --stop and "
       "--estimate; give the design one way or the other"},
      {"starting_level=30\nstart=40\n",
       {},
       0,
       "error: s.txt:2: start and starting_level (s.txt:1) are the same option"},
      {"adaptive_opt=2\n",
       {FixedOption{"harder", "lower", false}},
       0,
       "error: s.txt:1: adaptive_opt sets --rule and --harder; give the rule with rule = "
       "NdownMup instead"},
      {"fast-start=maybe\n", {}, 0, "error: s.txt:1: fast-start takes yes or no, not maybe"},
      {"pfn_opt=31\n",
       {},
       0,
       "error: s.txt:1: pfn_opt is the observer's: give the observers with --observer"},
      {"observer=linear\n",
       {},
       0,
       "error: s.txt:1: observer is given with --observer, one for each observer"},
  };
  for (const Case& c : cases) {
    SearchSetup setup = setup_of(c.space, c.fixed);
    setup.budget.trial_stop = c.trial_stop;
    EXPECT_EQ(arguments_of(setup), c.expected) << c.space;
  }
}

// Hand-made figures: each design's figures for each observer, found by
// the design's and the observer's words.
class HandMadeEngine : public DesignEngine {
 public:
  // Keys are made from args[1] and args[3], as in "--rule A --observer X". That fits when rule is
  // the sole option: a fixed option is written ahead of it, and a second option would push the
  // observer's name further back.
  std::map<std::string, ObserverFigures> figures;  ///< by "rule observer"
  std::map<std::string, double> least;             ///< by rule
  // Mutable because answer is const, and atomic so the count stays exact if answers come from
  // several threads.
  mutable std::atomic<int> answered{0};

  // A rule missing from least gets the bound 0, which no budget in these tests can exclude. The
  // lookup uses count and at because operator[] would insert and is not available on a const map.
  int check(const std::vector<std::string>& args, const Measure&, double& least_trials,
            std::string& error) const override {
    least_trials = least.count(args[1]) ? least.at(args[1]) : 0;
    if (args[1] == "bad") {
      error = "bad rule";
      return -1;
    }
    return 0;
  }
  // The count goes up before the lookup, so a request that ends in "no figures" is counted too.
  // Measure is ignored, as are the remaining unnamed parameters.
  int answer(const std::vector<std::string>& args, const Measure&, int, ObserverFigures& f,
             std::string& error, const std::atomic<bool>*) const override {
    ++answered;
    const auto found = figures.find(args[1] + " " + args[3]);
    if (found == figures.end()) {
      error = "no figures";
      return -1;
    }
    f = found->second;
    return 0;
  }
};

// p_more is a plain number here and does not follow the budget's more_than: the engine returns the
// same chance whatever N a test sets.
ObserverFigures figures_of(double bias, double rmse, double mean_trials, double p_more = 0) {
  ObserverFigures f;
  f.method = "exact";
  f.bias = bias;
  f.rmse = rmse;
  f.mean_trials = mean_trials;
  f.p_more = p_more;
  return f;
}

// Designs A, B, C, D over observers X and Y:
//            X: bias rmse trials   Y: bias rmse trials
//   A         0.5  1.0   80         0.5  5.0   80      rmse 3.606 worst 5   sweat 1040
//   B         2.0  3.0   40         2.0  3.0   40      rmse 3     worst 3   sweat 360
//   C         0.1  2.0   60         0.1  4.0   60      rmse 3.162 worst 4   sweat 600
//   D        -0.2  3.5   30        -0.2  3.5   30      rmse 3.5   worst 3.5 sweat 367.5
void fill_hand_made(HandMadeEngine& engine) {
  // The assignment replaces the whole map, so a test adds its own designs after this call. Example
  // from the table: C has squared errors 4 and 16, mean 10, hence rmse 3.162, and with 60 trials a
  // sweat of 600. The fourth argument, the chance of more than N trials, is 0.3 for A, 0.1 for C
  // and 0 for B and D.
  engine.figures = {
      {"A X", figures_of(0.5, 1.0, 80, 0.3)}, {"A Y", figures_of(0.5, 5.0, 80, 0.3)},
      {"B X", figures_of(2.0, 3.0, 40, 0.0)}, {"B Y", figures_of(2.0, 3.0, 40, 0.0)},
      {"C X", figures_of(0.1, 2.0, 60, 0.1)}, {"C Y", figures_of(0.1, 4.0, 60, 0.1)},
      {"D X", figures_of(-0.2, 3.5, 30, 0)},  {"D Y", figures_of(-0.2, 3.5, 30, 0)},
  };
}

// Gives the ranked designs as a string, best first, or the error of the check. A failed check
// returns before run_search, so no answer is requested. The results object must be the same in
// both calls, as the search continues from what the check left in it.
std::string ranking_of(const SearchSetup& setup, const DesignEngine& engine) {
  SearchResults results;
  std::string error;
  if (check_designs(setup, engine, results, error) != 0) return "error: " + error;
  EXPECT_EQ(run_search(setup, engine, results, nullptr, nullptr), 0);
  std::string ranking;
  // A design number serves directly as an index into the first option's values, which holds while
  // that option is the only one in the space.
  for (std::int64_t d : results.ranking) ranking += setup.space.options[0].values[d];
  return ranking;
}

TEST(Ranking, BudgetBiasLimitObjectiveAndWeightsChangeTheWinner) {
  struct Case {
    const char* what;
    Objective objective;
    double mean_trials;
    int more_than;
    double more_than_chance;
    double bias_limit;
    std::vector<double> weights;
    const char* ranking;
  };
  // Infinity switches a limit off, since no finite figure exceeds it.
  const double none = std::numeric_limits<double>::infinity();
  // Limits are inclusive: C stays with 60 trials at a limit of 60 and with chance 0.1 at a limit
  // of 0.1. The bias limit looks at size, not sign, so D with -0.2 passes 0.2. With weights 9 and
  // 1, A scores sqrt((9*1 + 25) / 10) = 1.844 and C sqrt((9*4 + 16) / 10) = 2.280, which puts both
  // ahead of B at 3 and D at 3.5.
  const Case cases[] = {
      {"rmse", Objective::rmse, none, 0, 1, none, {1, 1}, "BCDA"},
      {"worst", Objective::worst, none, 0, 1, none, {1, 1}, "BDCA"},
      {"sweat", Objective::sweat, none, 0, 1, none, {1, 1}, "BDCA"},
      {"mean trials <= 50", Objective::rmse, 50, 0, 1, none, {1, 1}, "BD"},
      {"mean trials <= 60 (equal counts)", Objective::rmse, 60, 0, 1, none, {1, 1}, "BCD"},
      {"bias limit 1", Objective::rmse, none, 0, 1, 1, {1, 1}, "CDA"},
      {"bias limit 1, sweat", Objective::sweat, none, 0, 1, 1, {1, 1}, "DCA"},
      {"bias limit 0.2 (equal counts)", Objective::rmse, none, 0, 1, 0.2, {1, 1}, "CD"},
      {"P(more than N) <= 0.1", Objective::rmse, none, 50, 0.1, none, {1, 1}, "BCD"},
      {"P(more than N) <= 0.05", Objective::rmse, none, 50, 0.05, none, {1, 1}, "BD"},
      {"observer X weighs 9 times Y", Objective::rmse, none, 0, 1, none, {9, 1}, "ACBD"},
  };
  HandMadeEngine engine;
  fill_hand_made(engine);
  for (const Case& c : cases) {
    // The setup is built anew for each case so that no limit carries over to the next one; the
    // engine can be shared because its figures are not changed by a search.
    SearchSetup setup = setup_of("rule=A,B,C,D\n");
    setup.observers = {"X", "Y"};
    setup.weights = c.weights;
    setup.objective = c.objective;
    setup.budget.mean_trials = c.mean_trials;
    setup.budget.more_than = c.more_than;
    setup.budget.more_than_chance = c.more_than_chance;
    setup.bias_limit = c.bias_limit;
    EXPECT_EQ(ranking_of(setup, engine), c.ranking) << c.what;
  }
}

TEST(Ranking, SummaryFiguresOverTheObservers) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  // The order of the array must match the order of the weights passed to score_design.
  const ObserverFigures a[] = {engine.figures.at("A X"), engine.figures.at("A Y")};
  DesignResult result;
  score_design(a, {1, 1}, result);
  EXPECT_EQ(result.rmse, std::sqrt((1.0 + 25.0) / 2));
  EXPECT_EQ(result.worst_rmse, 5);
  EXPECT_EQ(result.sweat, (1.0 * 80 + 25.0 * 80) / 2);
  EXPECT_EQ(result.worst_bias, 0.5);
  EXPECT_EQ(result.mean_trials, 80);
  // The weighted squares are divided by the sum of the weights: (3*1 + 25) / 4 = 7, so rmse is
  // sqrt(7), not the sqrt(13) of equal weights.
  score_design(a, {3, 1}, result);
  EXPECT_EQ(result.rmse, std::sqrt((3 * 1.0 + 25.0) / 4));
  // A NaN of one observer is the design's, never dropped.
  ObserverFigures with_nan[] = {a[0], a[1]};
  // The worst figure is checked apart from the mean. A NaN spreads through a sum by itself, but
  // comparisons with it are false, so a plain running maximum could pass over it.
  with_nan[1].rmse = std::nan("");
  score_design(with_nan, {1, 1}, result);
  EXPECT_TRUE(std::isnan(result.rmse));
  EXPECT_TRUE(std::isnan(result.worst_rmse));
}

// A design is off the front when another is at least as good on both figures and better on one. B
// (3 at 40 trials) beats A (3.606 at 80), C (3.162 at 60) and E (3 at 60). D has a larger rmse
// than B but needs just 30 trials, so it stays.
TEST(Ranking, MarksTheParetoFrontOfRmseAgainstMeanTrials) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  SearchSetup setup = setup_of("rule=A,B,C,D,D2,E\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  engine.figures["D2 X"] = engine.figures["D X"];  // alike: on the front together
  engine.figures["D2 Y"] = engine.figures["D Y"];
  engine.figures["E X"] = figures_of(0, 3.0, 60);  // as good as B, longer
  engine.figures["E Y"] = figures_of(0, 3.0, 60);
  SearchResults results;
  std::string error;
  ASSERT_EQ(check_designs(setup, engine, results, error), 0);
  ASSERT_EQ(run_search(setup, engine, results, nullptr, nullptr), 0);
  // The marks are read in the order of the space, A, B, C, D, D2, E, and not in ranking order.
  std::string front;
  for (std::size_t d = 0; d < results.designs.size(); ++d)
    front += results.designs[d].pareto ? "1" : "0";
  EXPECT_EQ(front, "010110");  // B; D and D2; not A, C, E
}

TEST(Ranking, ADesignBelowTheBudgetsBoundIsNotAnswered) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  // A's bound of 61 is above the budget of 60, so it is dropped on the bound alone. C's bound
  // equals the budget and does not exclude it. Three designs for two observers make the 6 answers.
  engine.least = {{"A", 61}, {"C", 60}};
  SearchSetup setup = setup_of("rule=A,B,C,D\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  setup.budget.mean_trials = 60;
  EXPECT_EQ(ranking_of(setup, engine), "BCD");
  EXPECT_EQ(engine.answered.load(), 6);  // A is known to be over before it runs
}

TEST(Ranking, AnObserverOverTheBudgetSparesTheOthers) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  SearchSetup setup = setup_of("rule=A,B\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  // A needs 80 trials for X, which already breaks the limit of 50, so Y's answer could not bring
  // it back. One answer for A and two for B make 3.
  setup.budget.mean_trials = 50;
  EXPECT_EQ(ranking_of(setup, engine), "B");
  EXPECT_EQ(engine.answered.load(), 3);  // A's second observer is not asked
}

TEST(Ranking, TheFirstBadDesignIsNamedAndNothingRuns) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  // Six designs, of which two have the rule bad: start=1 is named in the message and start=2 is
  // the "1 more". The rule line stands first so that args[1] is still the rule when check reads
  // it.
  SearchSetup setup = setup_of("rule=A,bad,B\nstart=1,2\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  EXPECT_EQ(ranking_of(setup, engine),
            "error: design rule=bad start=1, observer X: bad rule (and 1 more designs that "
            "cannot run)");
  EXPECT_EQ(engine.answered.load(), 0);
}

TEST(Ranking, ACancelledSearchRanksNothing) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  SearchSetup setup = setup_of("rule=A,B,C,D\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  SearchResults results;
  std::string error;
  ASSERT_EQ(check_designs(setup, engine, results, error), 0);
  // The flag is set before the search starts, so this covers a cancel that precedes the first
  // answer: -2 is returned and the engine is not asked at all.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(run_search(setup, engine, results, nullptr, &cancel), -2);
  EXPECT_TRUE(results.ranking.empty());
  EXPECT_EQ(engine.answered.load(), 0);
}

TEST(Ranking, ADesignTheEngineCannotAnswerIsLeftOutAndKept) {
  HandMadeEngine engine;
  fill_hand_made(engine);
  // E passes the check but has no entry in the table, so its answer fails during the search. The
  // search as a whole still returns 0.
  SearchSetup setup = setup_of("rule=A,E,B\n");
  setup.observers = {"X", "Y"};
  setup.weights = {1, 1};
  SearchResults results;
  std::string error;
  ASSERT_EQ(check_designs(setup, engine, results, error), 0);
  ASSERT_EQ(run_search(setup, engine, results, nullptr, nullptr), 0);
  // Design numbers, best first: B is number 2 with rmse 3, A is number 0 with 3.606. The failed
  // design keeps its place in results.designs, so the numbers still match the space.
  EXPECT_EQ(results.ranking, (std::vector<std::int64_t>{2, 0}));
  EXPECT_EQ(results.designs[1].status, DesignStatus::failed);
  EXPECT_EQ(results.designs[1].error, "design rule=E, observer X: no figures");
}

}  // namespace
}  // namespace vantrel
