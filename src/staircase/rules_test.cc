#include "staircase/rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vantrel {
namespace {

TEST(InitExptOpt, NamesAndPerformance) {
  struct Case {
    int expt_opt;
    const char* name;
    const char* chance;  // %.17g
  };
  const Case cases[] = {
      {2, "2IFC", "50"},
      {3, "3IFC", "33.333333333333336"},
      {4, "4IFC", "25"},
      {5, "5IFC", "20"},
      {12, "12IFC", "8.3333333333333339"},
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

TEST(InitAdaptiveParams, RuleTable) {
  struct Case {
    int adaptive_opt, correct, incorrect, sign;
    const char* long_name;
    const char* short_name;
  };
  const Case cases[] = {
      {2, 2, 1, 1, "Adaptive two up one down", "2U1D"},
      {-2, 2, 1, -1, "Adaptive two down one up", "2D1U"},
      {3, 3, 1, 1, "Adaptive three up one down", "3U1D"},
      {-3, 3, 1, -1, "Adaptive three down one up", "3D1U"},
      {4, 4, 1, 1, "Adaptive four up one down", "4U1D"},
      {-4, 4, 1, -1, "Adaptive four down one up", "4D1U"},
      {999, 2, 1, 1, "", ""},
  };
  for (const Case& c : cases) {
    int correct = -7, incorrect = -7, sign = -7;
    NameBuf long_name = "junk", short_name = "junk";
    init_adaptive_params(c.adaptive_opt, correct, incorrect, sign, long_name, short_name);
    EXPECT_EQ(c.correct, correct) << c.adaptive_opt;
    EXPECT_EQ(c.incorrect, incorrect) << c.adaptive_opt;
    EXPECT_EQ(c.sign, sign) << c.adaptive_opt;
    EXPECT_STREQ(c.long_name, long_name) << c.adaptive_opt;
    EXPECT_STREQ(c.short_name, short_name) << c.adaptive_opt;
    EXPECT_TRUE(is_known_adaptive_opt(c.adaptive_opt));
  }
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
