#include "staircase/rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(InitExptOpt, NamesAndPerformance) {
  struct Case {
    int expt_opt;
    const char* name;
    const char* chance;  // %.17g
  };
  const Case cases[] = {
      {2, "2IFC", "50"}, {3, "3IFC", "33.333333333333336"},   {4, "4IFC", "25"},
      {5, "5IFC", "20"}, {12, "12IFC", "8.3333333333333339"},
  };
  for (const Case& c : cases) {
    double perfect = 0, chance = 0;
    NameBuf name = "junk";
    init_expt_opt(c.expt_opt, perfect, chance, name);
    char chance_text[64];
    std::snprintf(chance_text, sizeof chance_text, "%.17g", chance);
    EXPECT_STREQ(c.name, name) << c.expt_opt;
    EXPECT_EQ(100.0, perfect) << c.expt_opt;
    EXPECT_STREQ(c.chance, chance_text) << c.expt_opt;
  }
}

// The names a rule prints and the numbers its runs use say the same thing:
// "Adaptive N up one down" and "NU1D" need N correct answers in a row and
// one incorrect one, and start upwards (rule_sign +1); "down one up" and
// "ND1U" the other way round. Both names are spelled here from the rule's
// number, not copied from the table, so that a fault in a name or in a
// number shows.
TEST(InitAdaptiveParams, NumbersAgreeWithTheNames) {
  const struct {
    const char* word;
    int n;
  } counts[] = {{"two", 2}, {"three", 3}, {"four", 4}};
  for (int adaptive_opt : {2, -2, 3, -3, 4, -4}) {
    int correct = -7, incorrect = -7, sign = -7;
    NameBuf long_name = "junk", short_name = "junk";
    init_adaptive_params(adaptive_opt, correct, incorrect, sign, long_name, short_name);
    EXPECT_TRUE(is_known_adaptive_opt(adaptive_opt));
    const int n = adaptive_opt > 0 ? adaptive_opt : -adaptive_opt;
    const char* const direction = adaptive_opt > 0 ? " up one down" : " down one up";
    const char* word = "";
    for (const auto& count : counts)
      if (count.n == n) word = count.word;
    EXPECT_EQ(std::string("Adaptive ") + word + direction, long_name) << adaptive_opt;
    EXPECT_EQ(std::to_string(n) + (adaptive_opt > 0 ? "U1D" : "D1U"), short_name) << adaptive_opt;
    EXPECT_EQ(n, correct) << adaptive_opt;
    EXPECT_EQ(1, incorrect) << adaptive_opt;
    EXPECT_EQ(adaptive_opt > 0 ? 1 : -1, sign) << adaptive_opt;
  }
  // 999: two up one down without names, the test rule.
  int correct = -7, incorrect = -7, sign = -7;
  NameBuf long_name = "junk", short_name = "junk";
  init_adaptive_params(999, correct, incorrect, sign, long_name, short_name);
  EXPECT_TRUE(is_known_adaptive_opt(999));
  EXPECT_EQ((std::vector<int>{2, 1, 1}), (std::vector<int>{correct, incorrect, sign}));
  EXPECT_STREQ("", long_name);
  EXPECT_STREQ("", short_name);
}

TEST(InitAdaptiveParams, UnknownRuleEmptiesNamesAndKeepsNumbers) {
  int correct = 0, incorrect = 0, sign = 0;
  NameBuf long_name, short_name;
  init_adaptive_params(2, correct, incorrect, sign, long_name, short_name);
  init_adaptive_params(5, correct, incorrect, sign, long_name, short_name);
  EXPECT_EQ(2, correct);
  EXPECT_EQ(1, incorrect);
  EXPECT_EQ(1, sign);
  EXPECT_STREQ("", long_name);
  EXPECT_STREQ("", short_name);
  for (int unknown : {0, 1, -1, 5, -999, 998}) EXPECT_FALSE(is_known_adaptive_opt(unknown));
}

}  // namespace
}  // namespace vantrel
