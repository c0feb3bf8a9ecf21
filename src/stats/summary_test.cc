/*
 * Checks the summary slots, the changepoint listing and the run line against values worked out by
 * hand. Each test gets an array from init_reversal_array, plants changepoints, runs
 * crunch_reversal_arr and then inspects the array or the text formatted from it. The formatting
 * tests therefore also depend on the crunch being right. Computed statistics are compared as
 * rounded text, which avoids exact comparison of floating-point results.
 */
#include "stats/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"
#include "staircase/print_value.h"

namespace vantrel {
namespace {

// One changepoint to plant before the crunch; slots that a case does not name keep what
// init_reversal_array put there.
struct Slot {
  int slot;
  double X;
  int idx;
};

/// Slots 33..37 as "X|idx" with X to four places, a NaN as the program prints it.
std::string summary_text(const ChangepointRecord* rev) {
  std::string text;
  char cell[64];
  for (int slot = SUMMARY_MIN_SLOT; slot <= SUMMARY_STDEV_SLOT; ++slot) {
    // The text is still empty at the first slot, so only later cells get a space in front.
    // Rounding to four places turns sqrt 13 = 3.60555 into 3.6056.
    std::snprintf(cell, sizeof cell, "%s%.4f|%d", text.empty() ? "" : " ", print_value(rev[slot].X),
                  static_cast<int>(rev[slot].idx));
    text += cell;
  }
  return text;
}

// Runs each case on its own array and checks two things: that slots 33 to 37 hold the expected
// results, and that the crunch changed nothing else.
TEST(CrunchReversalArr, FillsTheSummarySlotsFromTheMainChangepoints) {
  struct Case {
    const char* name;
    int first;
    int last;
    std::vector<Slot> slots;
    const char* want;  // slots 33..37, "X|idx"
  };
  // clang-format off
  const Case cases[] = {
      // Twelve levels of 36: sum_sq 15552 = 12*36*36, so stdev sqrt(0/11) = 0.
      // Trials 40 and 95: length 95 - 40 + 1 = 56.
      {"equal levels",
       20,
       31,
       {{19, 1000, 39}, {20, 36, 40}, {21, 36, 44}, {22, 36, 48}, {23, 36, 52}, {24, 36, 56},
        {25, 36, 60}, {26, 36, 64}, {27, 36, 68}, {28, 36, 72}, {29, 36, 76}, {30, 36, 80},
        {31, 36, 95}},
       "36.0000|40 36.0000|95 0.0000|56 36.0000|20 0.0000|12"},
      // Levels 1..12 in slots 20..31 (slot 19 and the separator stay out):
      // sum 78, mean 6.5, sum_sq 650, (650 - 12*42.25)/11 = 13, sqrt 13 = 3.60555.
      // Trials 50 and 95: length 46.
      {"defaults use slots 20 to 31",
       20,
       31,
       {{19, -500, 49}, {20, 1, 50}, {21, 2, 52}, {22, 3, 56}, {23, 4, 60}, {24, 5, 64},
        {25, 6, 68}, {26, 7, 72}, {27, 8, 76}, {28, 9, 80}, {29, 10, 84}, {30, 11, 90},
        {31, 12, 95}},
       "1.0000|50 12.0000|95 11.0000|46 6.5000|20 3.6056|12"},
      // One level: mean = min = max = 42.5, range 0, stdev sqrt(0/0) is NaN.
      {"single main changepoint",
       5,
       5,
       {{4, 10, 12}, {5, 42.5, 17}, {6, 90, 21}},
       "42.5000|17 42.5000|17 0.0000|1 42.5000|5 nan|1"},
      // -3, -1, -2: mean -2, sum_sq 14, (14 - 3*4)/2 = 1, stdev 1.
      {"negative levels from slot 0",
       0,
       2,
       {{0, -3, 0}, {1, -1, 4}, {2, -2, 9}, {3, 50, 11}},
       "-3.0000|0 -1.0000|9 2.0000|10 -2.0000|0 1.0000|3"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ChangepointRecord* rev = nullptr;
    ASSERT_EQ(0, init_reversal_array(rev, REVERSAL_ARRAY_LEN)) << c.name;
    // Cases plant outlying levels just outside the main range, such as 1000 in slot 19 before a
    // range that starts at 20. A loop that began one slot early would then change the maximum and
    // the mean.
    for (const Slot& s : c.slots) {
      rev[s.slot].X = s.X;
      rev[s.slot].idx = s.idx;
      rev[s.slot].direction = s.slot % 2 ? -1 : 1;
    }
    // 7 is neither a planted direction nor zero, so the comparison below would show it if the
    // crunch wrote or cleared the direction of a summary slot.
    for (int slot = SUMMARY_MIN_SLOT; slot <= SUMMARY_STDEV_SLOT; ++slot) {
      rev[slot].direction = 7;
    }
    // The crunch works in place, so the copy has to be taken after the planting and before the
    // call.
    std::vector<ChangepointRecord> before(rev, rev + REVERSAL_ARRAY_LEN);

    crunch_reversal_arr(rev, c.first, c.last);

    EXPECT_EQ(c.want, summary_text(rev)) << c.name;
    for (int slot = 0; slot < REVERSAL_ARRAY_LEN; ++slot) {
      // Direction is compared before the skip because it must survive in the summary slots too;
      // only their X and idx may change.
      EXPECT_EQ(before[slot].direction, rev[slot].direction) << c.name << " slot " << slot;
      if (slot >= SUMMARY_MIN_SLOT && slot <= SUMMARY_STDEV_SLOT) continue;
      EXPECT_EQ(before[slot].X, rev[slot].X) << c.name << " slot " << slot;
      EXPECT_EQ(before[slot].idx, rev[slot].idx) << c.name << " slot " << slot;
    }
    free_reversal_array(rev);
  }
}

/// A default-sized run: changepoint k on trial 3k + 2, alternating between
/// 22.5 (ending a rise) and 17.5 (ending a fall).
ChangepointRecord* make_alternating_run() {
  ChangepointRecord* rev = nullptr;
  // GoogleTest's ASSERT macros need a function that returns void, so a failure is handed back as
  // nullptr for the caller to assert on. On success the caller owns the array and must free it.
  if (init_reversal_array(rev, REVERSAL_ARRAY_LEN) != 0) return nullptr;
  // Slot 0 gets 22.5 on trial 2 and slot 31 gets 17.5 on trial 95. Later slots keep their initial
  // contents, which the listing test expects to see in rows 32, 38 and 39.
  for (int k = 0; k < MAX_NUM_REVERSALS; ++k) {
    rev[k].X = k % 2 ? 17.5 : 22.5;
    rev[k].idx = 3 * k + 2;
    rev[k].direction = k % 2 ? -1 : 1;
  }
  return rev;
}

TEST(FormatChangepointListing, ListsEverySlotOfADefaultRunThenTheRunLine) {
  ChangepointRecord* rev = make_alternating_run();
  ASSERT_NE(nullptr, rev);
  // Main slots 20..31: six of 22.5, six of 17.5; mean 20, sum_sq 4875,
  // (4875 - 12*400)/11 = 6.8182, stdev 2.6112; trials 62 and 95, length 34.
  crunch_reversal_arr(rev, 20, 31);
  // Text already present must still be there afterwards, which shows that both functions append.
  std::string text = "before\n";
  format_changepoint_listing(rev, REVERSAL_HIGHEST_IDX, text);
  format_run_line(rev, 0, 30000, 123456789L, text);
  EXPECT_EQ(
      "before\n"
      "\nchangepoints:\n"
      "  i   idx       X   direction\n"
      "  0     2    22.50     1\n"
      "  1     5    17.50    -1\n"
      "  2     8    22.50     1\n"
      "  3    11    17.50    -1\n"
      "  4    14    22.50     1\n"
      "  5    17    17.50    -1\n"
      "  6    20    22.50     1\n"
      "  7    23    17.50    -1\n"
      "  8    26    22.50     1\n"
      "  9    29    17.50    -1\n"
      " 10    32    22.50     1\n"
      " 11    35    17.50    -1\n"
      " 12    38    22.50     1\n"
      " 13    41    17.50    -1\n"
      " 14    44    22.50     1\n"
      " 15    47    17.50    -1\n"
      " 16    50    22.50     1\n"
      " 17    53    17.50    -1\n"
      " 18    56    22.50     1\n"
      " 19    59    17.50    -1\n"
      " 20    62    22.50     1\n"
      " 21    65    17.50    -1\n"
      " 22    68    22.50     1\n"
      " 23    71    17.50    -1\n"
      " 24    74    22.50     1\n"
      " 25    77    17.50    -1\n"
      " 26    80    22.50     1\n"
      " 27    83    17.50    -1\n"
      " 28    86    22.50     1\n"
      " 29    89    17.50    -1\n"
      " 30    92    22.50     1\n"
      " 31    95    17.50    -1\n"
      " 32     0    -9999999999.99     0\n"
      " 33    62    17.50     0\n"
      " 34    95    22.50     0\n"
      " 35    34     5.00     0\n"
      " 36    20    20.00     0\n"
      " 37    12     2.61     0\n"
      " 38     0     0.00     0\n"
      " 39     0     0.00     0\n"
      "run  1 of 30000,  mean = 20.00,  stdev = 2.61,   min = 17.50,  max = 22.50,  "
      "end_seed =  123456789\n",
      text);
  free_reversal_array(rev);
}

TEST(FormatRunLine, NumbersTheRunFromOneWithTheSeedItHandsOn) {
  ChangepointRecord* rev = make_alternating_run();
  ASSERT_NE(nullptr, rev);
  crunch_reversal_arr(rev, 20, 31);
  std::string text;
  // Index 9 must print as run 10, and the two characters of -7 are padded with eight spaces to the
  // field's width of ten.
  format_run_line(rev, 9, 12, -7L, text);
  EXPECT_EQ(
      "run 10 of 12,  mean = 20.00,  stdev = 2.61,   min = 17.50,  max = 22.50,  "
      "end_seed =         -7\n",
      text);
  free_reversal_array(rev);
}

TEST(FormatChangepointListing, ListingRunsToTheHighestSlotWhateverTheChangepointCount) {
  // Sixteen changepoints: slots 16..31 stay zero and are listed like the rest.
  ChangepointRecord* rev = nullptr;
  ASSERT_EQ(0, init_reversal_array(rev, REVERSAL_ARRAY_LEN));
  // Only X is set, so the trial numbers stay 0. The main range 4 to 15 then holds the levels 14 to
  // 25.
  for (int k = 0; k < 16; ++k) rev[k].X = 10 + k;
  crunch_reversal_arr(rev, 4, 15);
  std::string text;
  format_changepoint_listing(rev, REVERSAL_HIGHEST_IDX, text);
  format_run_line(rev, 0, 1, 1L, text);
  // Two header lines (after the leading blank line), 40 rows, the run line.
  EXPECT_EQ(1 + 2 + 40 + 1, std::count(text.begin(), text.end(), '\n'));
  // The first search pins the first unused slot with the row that follows it. The second shows
  // that slot 39 ends the listing and that the run line comes directly after it.
  EXPECT_NE(std::string::npos, text.find(" 16     0     0.00     0\n 17 "));
  EXPECT_NE(std::string::npos, text.find(" 39     0     0.00     0\nrun "));
  free_reversal_array(rev);
}

}  // namespace
}  // namespace vantrel
