// The nominal target and the observer's level there, against published
// values, closed-form inverses and an enumeration of answer sequences.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "procedure/parse.h"
#include "procedure/target.h"

namespace vantrel {
namespace {

// The chance that the first change of level is a harder one, by following
// the answers as the counting rule reads them: the probability of every
// (correct count, incorrect count, last answer) carried answer by answer
// until the level changes (2000 answers leave less than 1e-100 undecided).
double enumerated_harder_chance(int n, int m, Counting counting, double p) {
  std::map<std::tuple<int, int, int>, double> live{{{0, 0, -1}, 1.0}};
  double harder = 0;
  for (int answers = 0; answers < 2000 && !live.empty(); ++answers) {
    std::map<std::tuple<int, int, int>, double> next;
    for (const auto& [state, weight] : live) {
      for (const int answer : {1, 0}) {
        auto [c, i, last] = state;
        const double w = weight * (answer ? p : 1 - p);
        if (counting == Counting::consecutive && answer != last) c = i = 0;
        (answer ? c : i) += 1;
        if (c == n)
          harder += w;
        else if (i != m)
          next[{c, i, answer}] += w;
      }
    }
    live.swap(next);
  }
  return harder;
}

TEST(Target, TheChanceOfAHarderChangeMatchesEveryAnswerSequence) {
  for (const Counting counting : {Counting::since, Counting::consecutive})
    for (int n = 1; n <= 3; ++n)
      for (int m = 1; m <= 3; ++m)
        for (const double p : {0.3, 0.5, 0.8}) {
          const double enumerated = enumerated_harder_chance(n, m, counting, p);
          EXPECT_NEAR(enumerated, harder_change_chance(n, m, counting, p), 1e-12)
              << n << "down" << m << "up " << static_cast<int>(counting) << " p " << p;
        }
}

TEST(Target, PublishedTargets) {
  // Levitt (1971): 1-, 2- and 3-down/1-up; Kaernbach (1991): weighted
  // 1-down/1-up with ratio 3; Garcia-Perez (1998): the four step ratios
  // Delta-/Delta+ with their targets to two decimals.
  const struct {
    int n, m;
    double ratio;
    double percent, within;
  } cases[] = {
      {1, 1, 1, 50, 1e-9},
      {2, 1, 1, 70.71067811865476, 1e-9},
      {3, 1, 1, 79.37005259840998, 1e-9},
      {1, 1, 3, 75, 1e-9},
      {1, 1, 1 / 0.2845, 77.85, 0.005},
      {2, 1, 1 / 0.5488, 80.35, 0.005},
      {3, 1, 1 / 0.7393, 83.15, 0.005},
      {4, 1, 1 / 0.8415, 85.84, 0.005},
  };
  for (const auto& c : cases) {
    Procedure procedure;
    procedure.n_down = c.n;
    procedure.m_up = c.m;
    procedure.up_down_ratio = c.ratio;
    EXPECT_NEAR(c.percent, 100 * nominal_target(procedure), c.within) << c.n << " " << c.ratio;
  }
  // 2-down/2-up counted either way balances at 50 %.
  Procedure symmetric;
  symmetric.m_up = 2;
  for (const Counting counting : {Counting::since, Counting::consecutive}) {
    symmetric.counting = counting;
    EXPECT_NEAR(0.5, nominal_target(symmetric), 1e-12);
  }
}

TEST(Target, TheLevelAtAPercentInvertsEachForm) {
  const auto observer = [](ObserverForm form, double alpha, double beta, double lapse) {
    Observer o;
    o.form = form;
    o.alpha = alpha;
    o.beta = beta;
    o.lapse = lapse;
    o.alternatives = 2;
    return o;
  };
  // F at 75 % of a 2AFC observer with lapse 0.02: (75 - 50) / 48.
  const double F = 25.0 / 48.0;
  const struct {
    Observer observer;
    double level;
  } cases[] = {
      {observer(ObserverForm::logistic, 3, 0.5, 0.02), 3 - std::log(1 / F - 1) / 0.5},
      {observer(ObserverForm::logistic, 3, -0.5, 0.02), 3 + std::log(1 / F - 1) / 0.5},
      {observer(ObserverForm::weibull, 3, 2, 0.02), 3 * std::pow(-std::log(1 - F), 1 / 2.0)},
      {observer(ObserverForm::gumbel, 3, 0.2, 0.02), 3 + std::log10(-std::log(1 - F)) / 0.2},
      {observer(ObserverForm::gaussian, 3, 1, 0.02), 3 + 0.052245180375940344},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.level, level_at_percent(c.observer, 75, 10, 1), 1e-9)
        << static_cast<int>(c.observer.form);
  Observer linear;  // 165 - 2.5 X
  EXPECT_DOUBLE_EQ(36, level_at_percent(linear, 75, 0, 4));
  // At the guess rate or below it there is no such level.
  EXPECT_TRUE(std::isnan(level_at_percent(observer(ObserverForm::logistic, 0, 1, 0), 50, 0, 1)));

  EXPECT_TRUE(std::isnan(level_at_percent(observer(ObserverForm::logistic, 0, 1, 0), 30, 0, 1)));
}

TEST(Procedure, TheHarderDirectionComesFromTheObserverUnlessGiven) {
  const struct {
    std::vector<std::pair<std::string, std::string>> options;
    int harder;
  } cases[] = {
      {{}, 1},  // 165 - 2.5 X falls
      {{{"--observer", "logistic:alpha=0,beta=1"}}, -1},
      {{{"--observer", "weibull:alpha=2,beta=-3"}}, 1},
      {{{"--observer", "linear:intercept=20,slope=1"}}, -1},
      {{{"--observer", "linear:intercept=20,slope=1"}, {"--harder", "higher"}}, 1},
  };
  for (const auto& c : cases) {
    Procedure procedure;
    Observer observer;
    ObserverSource source;
    std::string error;
    ASSERT_EQ(0, parse_procedure_options(c.options, procedure, observer, source, error)) << error;
    EXPECT_EQ(c.harder, procedure.harder_direction);
  }
}

}  // namespace
}  // namespace vantrel
