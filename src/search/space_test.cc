/*
 * Checks the reading of space text, the numbering of designs and the expansion of observer ranges,
 * mostly through tables of input and expected text. read_back and the loop over observer ranges
 * flatten either the result or the error into one string, so good and refused inputs share a
 * table. The remaining tests cover the size limit, a file that cannot be opened and the order of
 * enumeration.
 */
#include "search/space.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The space as "name=v1|v2;name=..." for one-line comparisons, or the error.
std::string read_back(const std::string& text) {
  // The separators are not escaped: a value that itself contains | looks like two values in the
  // output, as the case with stop shows.
  DesignSpace space;
  std::string error;
  if (parse_space_text(text, "s.txt", space, error) != 0) return "error: " + error;
  std::string shown;
  for (const SpaceOption& option : space.options) {
    shown += option.name + "=";
    for (std::size_t i = 0; i < option.values.size(); ++i)
      shown += (i ? "|" : "") + option.values[i];
    shown += ";";
  }
  return shown;
}

TEST(SpaceText, ReadsTheSweepsGridFormatWithQuotedValues) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"rule=2down1up,3down1up\n", "rule=2down1up|3down1up;"},
      {"# comment\n\n  rule = 2down1up , 3down1up  \r\nstart=36",
       "rule=2down1up|3down1up;start=36;"},
      {"steps = \"4*2,2\", 4, \" 8*1,2\"\n", "steps=4*2,2|4| 8*1,2;"},
      {"--fast-start = yes, no\n", "fast-start=yes|no;"},
      {"stop = changepoints=13, 'changepoints=8|trials=60'\n",
       "stop=changepoints=13|'changepoints=8|trials=60';"},
      {"", ""},
      {"rule\n", "error: s.txt:1: 'rule' is not NAME = VALUES"},
      {"Rule=1\n",
       "error: s.txt:1: 'Rule' is not an option's name (lower-case letters, digits, - "
       "and _)"},
      {"rule=\n", "error: s.txt:1: rule: an empty value"},
      {"rule=2down1up,,3down1up\n", "error: s.txt:1: rule: an empty value"},
      {"rule=2down1up,2down1up\n", "error: s.txt:1: rule: 2down1up is listed twice"},
      {"start=1\n#\nstart=2\n", "error: s.txt:3: start is given twice (first at s.txt:1)"},
      {"steps=\"4*2,2\n", "error: s.txt:1: steps: a quote that is not closed"},
      {"steps=\"4*2\"x\n", "error: s.txt:1: steps: text after the closing quote of \"4*2\""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.expected) << c.text;
}

TEST(SpaceText, RefusesASpaceAboveTheLimit) {
  std::string text;
  // Seven options of ten values make 10,000,000 designs. Six would make exactly 1,000,000, which
  // is still accepted.
  for (int line = 0; line < 7; ++line) {
    text += "o" + std::to_string(line) + "=";
    for (int v = 0; v < 10; ++v) text += (v ? "," : "") + std::to_string(v);
    text += "\n";
  }
  EXPECT_EQ(read_back(text),
            "error: s.txt: the space has more than 1000000 designs: search it in parts");
}

TEST(SpaceFile, NamesTheFileAndTheReason) {
  DesignSpace space;
  std::string error;
  EXPECT_EQ(read_space_file("/nonexistent/space.txt", space, error), -1);
  // The end of the message is the C library's text for a missing file, so this comparison depends
  // on the platform's wording.
  EXPECT_EQ(error, "space file /nonexistent/space.txt: No such file or directory");
}

TEST(DesignChoice, TheFirstOptionVariesSlowest) {
  DesignSpace space;
  std::string error;
  // These are ASSERTs because the loop below needs a parsed space of exactly 6 designs:
  // design_choice requires numbers below the count. The one-value option c adds no designs but
  // must still get an entry in choice.
  ASSERT_EQ(parse_space_text("a=1,2\nb=1,2,3\nc=1\n", "s", space, error), 0);
  ASSERT_EQ(count_designs(space), 6);
  std::string order;
  std::vector<int> choice;
  for (std::int64_t d = 0; d < 6; ++d) {
    design_choice(space, d, choice);
    order +=
        std::to_string(choice[0]) + std::to_string(choice[1]) + std::to_string(choice[2]) + " ";
  }
  EXPECT_EQ(order, "000 010 020 100 110 120 ");
}

TEST(ObserverRanges, ExpandIntoEveryObserver) {
  // The cases include a range that crosses zero, where the middle value must read 0, and a step
  // that does not reach TO: 30..31/0.4 stops at 30.8. The gumbel case has two ranges, 2 by 3
  // values, with alpha changing slowest.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"logistic:alpha=37,beta=-0.2", "logistic:alpha=37,beta=-0.2;"},
      {"logistic:alpha=27..47/10,beta=-0.2",
       "logistic:alpha=27,beta=-0.2;logistic:alpha=37,beta=-0.2;logistic:alpha=47,beta=-0.2;"},
      {"gumbel:alpha=1..2/1,beta=-0.3..-0.1/0.1",
       "gumbel:alpha=1,beta=-0.3;gumbel:alpha=1,beta=-0.2;gumbel:alpha=1,beta=-0.1;"
       "gumbel:alpha=2,beta=-0.3;gumbel:alpha=2,beta=-0.2;gumbel:alpha=2,beta=-0.1;"},
      {"logistic:alpha=-0.2..0.2/0.2", "logistic:alpha=-0.2;logistic:alpha=0;logistic:alpha=0.2;"},
      {"logistic:alpha=30..31/0.4", "logistic:alpha=30;logistic:alpha=30.4;logistic:alpha=30.8;"},
      {"logistic:alpha=47..27/5",
       "error: --observer logistic:alpha=47..27/5: the range 47..27/5 is not FROM..TO/STEP with "
       "FROM <= TO and STEP > 0"},
      {"logistic:alpha=1..2",
       "error: --observer logistic:alpha=1..2: the range 1..2 is not "
       "FROM..TO/STEP with FROM <= TO and STEP > 0"},
      {"logistic:alpha=0..2000/1",
       "error: --observer logistic:alpha=0..2000/1: the range 0..2000/1 has more than 1000 "
       "values"},
  };
  for (const auto& c : cases) {
    // A new list for each case, because expand_observer appends to the one it is given.
    std::vector<std::string> observers;
    std::string error, shown;
    if (expand_observer(c.text, observers, error) != 0) {
      shown = "error: " + error;
    } else {
      for (const std::string& observer : observers) shown += observer + ";";
    }
    EXPECT_EQ(shown, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vantrel
