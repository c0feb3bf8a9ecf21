#include "results/output_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

char letter(Destination destination) {
  switch (destination) {
    case Destination::none:
      return '-';
    case Destination::standard_output:
      return 'S';
    case Destination::first_file:
      return '1';
    case Destination::second_file:
      return '2';
  }
  return '?';
}

// The plan as one word: trace, changepoint listing, run line, the two
// passes' reports, the two passes' rows, header, early-exit line, messages;
// then "F" when files are used and "2" when split.
std::string word_of(const OutputPlan& plan) {
  std::string word;
  for (Destination each :
       {plan.trace, plan.changepoints, plan.run_line, plan.report[0], plan.report[1], plan.rows[0],
        plan.rows[1], plan.header, plan.early_exit, plan.messages})
    word += letter(each);
  if (plan.uses_files) word += " F";
  if (plan.split) word += "2";
  return word;
}

TEST(PlanOutputs, EveryDisplayOptionWithEachKindOfResultsFile) {
  struct Case {
    int display_opt;
    const char* no_file;      // no results_filename
    const char* one_file;     // results_filename r.txt
    const char* split_files;  // r.txt, save_separately_flag 1
  };
  // trace, listing, run line, report x2, rows x2, header, early exit, messages
  const Case cases[] = {
      {0, "--------SS", "--------1S F", "--------1S F2"},
      {1, "SSSSS---SS", "11111---1S F", "11112---1S F2"},
      {2, "--SSS---SS", "--111---1S F", "--112---1S F2"},
      {3, "---SS---SS", "---11---1S F", "---12---1S F2"},
      {4, "-----SSSSS", "-----111SS F", "-----121SS F2"},
      {5, "---SSSSSSS", "---SS111SS F", "---SS121SS F2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.no_file, word_of(plan_outputs(c.display_opt, false, true, 0))) << c.display_opt;
    EXPECT_EQ(c.no_file, word_of(plan_outputs(c.display_opt, false, true, 1))) << c.display_opt;
    EXPECT_EQ(c.one_file, word_of(plan_outputs(c.display_opt, true, false, 0))) << c.display_opt;
    EXPECT_EQ(c.split_files, word_of(plan_outputs(c.display_opt, true, false, 1))) << c.display_opt;
    // An empty name is no file, unless split: then the suffixes are names.
    EXPECT_EQ(c.no_file, word_of(plan_outputs(c.display_opt, true, true, 0))) << c.display_opt;
    EXPECT_EQ(c.split_files, word_of(plan_outputs(c.display_opt, true, true, 1))) << c.display_opt;
  }
}

TEST(CarriesResults, AnyResultOutputButTheMessages) {
  EXPECT_FALSE(carries_results(plan_outputs(0, false, true, 0), Destination::standard_output));
  EXPECT_TRUE(carries_results(plan_outputs(1, false, true, 0), Destination::standard_output));
  EXPECT_FALSE(carries_results(plan_outputs(1, true, false, 0), Destination::standard_output));
  EXPECT_TRUE(carries_results(plan_outputs(1, true, false, 0), Destination::first_file));
  EXPECT_FALSE(carries_results(plan_outputs(3, true, false, 0), Destination::second_file));
  EXPECT_TRUE(carries_results(plan_outputs(3, true, false, 1), Destination::second_file));
  EXPECT_FALSE(carries_results(plan_outputs(4, true, false, 0), Destination::standard_output));
  EXPECT_TRUE(carries_results(plan_outputs(5, true, false, 0), Destination::standard_output));
}

}  // namespace
}  // namespace vantrel
