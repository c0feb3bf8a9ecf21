/*
 * Runs the parser and the numbered checks with standard output and standard error captured, and
 * compares outcomes, fields and whole messages. parse() supplies the program name and a fresh
 * Params, and the long-form table tests start from long_form() and replace single positions. The
 * check tests then hand the parsed set to check_params, except for one that calls
 * check_errors_in_main directly with values a parse does not produce. Since messages and limits
 * are spelled out as literals, a change of wording or of a compiled maximum has to be repeated
 * here.
 */
#include "cli/params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

using test_support::CapturedStream;

// The two streams are kept apart so that a test can show both that a text was printed and that the
// other stream stayed empty.
struct Parsed {
  ParseOutcome outcome;
  Params params;
  std::string out, err;
};

// Takes the arguments without the program name. The vector is a copy, so inserting "vantrel" at
// the front leaves the caller's list as it was, and its size becomes argc.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vantrel");
  // The braces apply the default member values of Params, so no setting carries over from an
  // earlier call.
  Parsed p{};
  // Both captures have to exist before the call, because the parser writes straight to stdout and
  // stderr.
  CapturedStream out(stdout), err(stderr);
  p.outcome = parse_command_line(static_cast<int>(args.size()), args.data(), p.params);
  p.out = out.text();
  p.err = err.text();
  return p;
}

// The 15 long-form positions with every default, as strings.
std::vector<const char*> long_form() {
  // Position n of the usage text is element n - 1 here. The elements are string literals, so the
  // pointers stay valid after the vector is copied or changed.
  return {"20", "12", "30000",   "36", "4",
          "2",  "2",  "2",       "1",  "6",
          "0",  "3",  "7777777", "1",  "test_pfn_coeffs_pfn1.txt"};
}

// Expects "vantrel" in all three places of the program name, as that is the argv[0] that parse()
// inserts.
const char* const USAGE =
    "\n\nUsage:\n\nvantrel\n"
    " or\n"
    "vantrel rand_seed    (integer-valued seed)\n"
    " or...\n"
    "vantrel\n  n_initial_changepoints  n_final_changepoints  n_repeats  \n"
    "  starting_level  starting_step_size  final_step_size\n"
    "  expt_opt  adaptive_opt  pfn_opt\n"
    "  stdev_cutoff_value\n"
    "  save_separately_flag  display_opt\n"
    "  seed\n"
    "  coeff_set_idx  pfn_coefficient_filename\n"
    "  [results_filename]\n(all on one line)\n\n"
    "Short form:\n"
    "  uses default parameters given in source code;\n  output is to stdout.\n"
    "Long form:\n"
    "  output is to stdout if results_filename is not specified.\n\n"
    "pfn_coefficient_filename must exist and be in the correct format\n"
    "for the type of psychometric function specified by pfn_opt.\n\n\n";

// The switch cases show that only the letter after the dashes counts. The argument counts 2, 14
// and 17 lie right beside the accepted 1, 15 and 16, so a bound that is off by one would show.
TEST(ParseCommandLine, HelpSwitchesAndWrongCountsPrintTheUsageText) {
  // clang-format off
  const std::vector<std::vector<const char*>> cases = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"--hello"}, {"-hx"},
      {"1", "2"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
       "17"},
  };
  // clang-format on
  for (const auto& args : cases) {
    Parsed p = parse(args);
    EXPECT_EQ(ParseOutcome::usage, p.outcome) << args.size() << " " << args[0];
    EXPECT_EQ(USAGE, p.err) << args[0];
    // The usage text goes to standard error only, even when it was asked for with a switch.
    EXPECT_EQ("", p.out) << args[0];
  }
}

// Unlike the usage text, the banner belongs on standard output. The literal includes the value of
// VANTREL_VERSION, so raising the version means changing this test.
TEST(ParseCommandLine, VersionSwitches) {
  for (const char* arg : {"-v", "--version", "-verbose", "--v"}) {
    Parsed p = parse({arg});
    EXPECT_EQ(ParseOutcome::version, p.outcome) << arg;
    EXPECT_EQ("\nvantrel  Version 1.00\n\n", p.out) << arg;
    EXPECT_EQ("", p.err) << arg;
  }
}

// With no arguments neither conversion branch runs, so the settings come from the member
// initialisers in Params. The real values are whole numbers that a double holds exactly, so
// comparing them with EXPECT_EQ is sound.
TEST(ParseCommandLine, ShortFormKeepsEveryDefault) {
  Parsed p = parse({});
  ASSERT_EQ(ParseOutcome::run, p.outcome);
  const Params& q = p.params;
  EXPECT_EQ(20, q.n_initial_changepoints);
  EXPECT_EQ(12, q.n_final_changepoints);
  EXPECT_EQ(30000, q.n_repeats);
  EXPECT_EQ(36.0, q.starting_level);
  EXPECT_EQ(4.0, q.starting_step_size);
  EXPECT_EQ(2.0, q.final_step_size);
  EXPECT_EQ(2, q.expt_opt);
  EXPECT_EQ(2, q.adaptive_opt);
  EXPECT_EQ(1, q.pfn_opt);
  EXPECT_EQ(6.0, q.stdev_cutoff_value);
  EXPECT_EQ(0, q.save_separately_flag);
  EXPECT_EQ(3, q.display_opt);
  EXPECT_EQ(7777777, q.seed);
  EXPECT_EQ(1, q.coeff_set_idx);
  EXPECT_EQ("test_pfn_coeffs_pfn1.txt", q.pfn_coefficient_filename);
  EXPECT_FALSE(q.has_results_filename);
  // The last four fields are overwritten by the parser even in the short form: 20 + 12 gives 32,
  // and one less gives 31, while the other two come from the compiled limits.
  EXPECT_EQ(32, q.max_num_reversals);
  EXPECT_EQ(31, q.last_main_reversal_idx);
  EXPECT_EQ(1, q.max_num_conds);
  EXPECT_EQ(39, q.reversal_highest_index);
  // The defaults have to pass their own checks, although several of them sit exactly on a maximum:
  // 30000 repeats, 12 final changepoints and 32 reversals.
  EXPECT_EQ(0, check_params(q));
}

TEST(ParseCommandLine, OneArgumentIsTheSeedAsAtolReadsIt) {
  struct Case {
    const char* arg;
    std::int32_t seed;
  };
  // "-x" starts like a switch but has neither letter, so it falls through to the seed and reads as
  // 0. The largest 32-bit value is kept unchanged.
  const Case cases[] = {{"-x", 0}, {"123abc", 123}, {"  -42", -42}, {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    Parsed p = parse({c.arg});
    ASSERT_EQ(ParseOutcome::run, p.outcome) << c.arg;
    EXPECT_EQ(c.seed, p.params.seed) << c.arg;
    // A lone argument changes the seed and leaves the other settings at their defaults.
    EXPECT_EQ(20, p.params.n_initial_changepoints) << c.arg;
  }
}

// Integers are read as 64-bit values, saturating at +-(2^63), and keep
// their low 32 bits as a signed number, on every platform.
TEST(ParseIntArgument, SixtyFourBitValueCutToItsLowThirtyTwoBits) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit in an int, so
  // a minus sign before it would negate a wider type.
  const Case cases[] = {
      {"0", 0},
      {"2147483647", 2147483647},       // 2^31 - 1
      {"2147483648", -2147483647 - 1},  // 2^31 wraps to -2^31
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 2147483647},  // -2^31 - 1 wraps to 2^31 - 1
      {"4294967295", -1},           // 2^32 - 1
      {"4294967296", 0},            // 2^32
      {"4294967297", 1},            // 2^32 + 1
      {"-4294967297", -1},
      {"30064771072", 0},            // 7 * 2^32
      {"9223372036854775807", -1},   // 2^63 - 1: low bits all ones
      {"99999999999999999999", -1},  // saturates at 2^63 - 1
      {"-9223372036854775808", 0},   // -2^63: low bits all zero
      {"-99999999999999999999", 0},  // saturates at -2^63
      {"  \t\n+17", 17},             // white space and a plus sign
      {"-0042", -42},
      {"123abc", 123},  // the longest numeric prefix
      {"12 34", 12},
      {"1e3", 1},
      {"0x1F", 0},  // base 10 only
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"3.9", 3},
  };
  // The quotes around the text make blank and empty cases visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(c.want, parse_int_argument(c.text)) << '"' << c.text << '"';
}

// The same rule for every integer position and for the seed of the short
// form: a count of 2^32 + 1 repeats is one run, a seed of 2^31 is -2^31.
TEST(ParseCommandLine, IntegerPositionsBeyondThirtyTwoBitsWrap) {
  // One argument takes the short form, so this reaches the parser's seed branch; the rest of the
  // test goes through the long form.
  Parsed seed = parse({"2147483648"});
  ASSERT_EQ(ParseOutcome::run, seed.outcome);
  EXPECT_EQ(-2147483647 - 1, seed.params.seed);

  auto args = long_form();
  args[0] = "4294967316";    // 2^32 + 20
  args[2] = "4294967297";    // 2^32 + 1
  // -(2^32 - 1) is 1 modulo 2^32, hence the expected display_opt of 1.
  args[11] = "-4294967295";  // -(2^32 - 1)
  // This equals 2^32 + 2^31 - 1; dropping the 2^32 leaves 2147483647.
  args[12] = "6442450943";   // 3 * 2^31 - 1
  Parsed p = parse(args);
  ASSERT_EQ(ParseOutcome::run, p.outcome);
  EXPECT_EQ(20, p.params.n_initial_changepoints);
  EXPECT_EQ(1, p.params.n_repeats);
  EXPECT_EQ(1, p.params.display_opt);
  EXPECT_EQ(2147483647, p.params.seed);
  // The checks see only the values after the cut, so a repeat count given as 4294967297 passes as
  // 1.
  EXPECT_EQ(0, check_params(p.params));
}

TEST(ParseCommandLine, LongFormConvertsEveryPosition) {
  // Each value differs from the default of its position, so an assignment that was left out would
  // show. The fractions are exact in binary, which allows exact comparison.
  std::vector<const char*> args = {"3",   "5",  "100",        "40.5",   "3.5", "1.25",
                                   "4",   "-3", "6",          "2.5",    "1",   "4",
                                   "-99", "2",  "coeffs.txt", "out.txt"};
  Parsed p = parse(args);
  ASSERT_EQ(ParseOutcome::run, p.outcome);
  const Params& q = p.params;
  EXPECT_EQ(3, q.n_initial_changepoints);
  EXPECT_EQ(5, q.n_final_changepoints);
  EXPECT_EQ(100, q.n_repeats);
  EXPECT_EQ(40.5, q.starting_level);
  EXPECT_EQ(3.5, q.starting_step_size);
  EXPECT_EQ(1.25, q.final_step_size);
  EXPECT_EQ(4, q.expt_opt);
  EXPECT_EQ(-3, q.adaptive_opt);
  EXPECT_EQ(6, q.pfn_opt);
  EXPECT_EQ(2.5, q.stdev_cutoff_value);
  EXPECT_EQ(1, q.save_separately_flag);
  EXPECT_EQ(4, q.display_opt);
  EXPECT_EQ(-99, q.seed);
  EXPECT_EQ(2, q.coeff_set_idx);
  EXPECT_EQ("coeffs.txt", q.pfn_coefficient_filename);
  EXPECT_TRUE(q.has_results_filename);
  EXPECT_EQ("out.txt", q.results_filename);
  // Sixteen arguments and the program name make 17, the count that check 9 looks for.
  EXPECT_EQ(17, q.argc);
  // 3 + 5 changepoints give 8 reversals, with 7 as the last index.
  EXPECT_EQ(8, q.max_num_reversals);
  EXPECT_EQ(7, q.last_main_reversal_idx);
}

// Fifteen arguments take the long-form branch, which does not look for switches. "-h" therefore
// goes through the integer conversion, has no digits and becomes 0 with a warning.
TEST(ParseCommandLine, SwitchInTheLongFormIsAnOrdinaryValue) {
  auto args = long_form();
  args[0] = "-h";
  Parsed p = parse(args);
  ASSERT_EQ(ParseOutcome::run, p.outcome);
  EXPECT_EQ("Warning: n_initial_changepoints is \"-h\": no number at its start, read as 0\n",
            p.err);
  EXPECT_EQ(0, p.params.n_initial_changepoints);
}

// A typo is read as the format reads it, but said so: one line for each
// argument with more than white space after its number, in the order of
// the positions, naming it, what was given and what is read.
TEST(ParseCommandLine, WarnsOfCharactersAfterANumber) {
  // The first case must stay silent: a plus sign, an exponent, a hexadecimal real and a trailing
  // blank all belong to a number or are white space. Some cases list their changes out of position
  // order, which shows that the warnings follow the parser's order and not the table's.
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> changes;  // position, value
    std::string err;
  };
  // clang-format off
  const Case cases[] = {
      {"whole numbers, signs, white space and exponents", {{3, " +300"}, {4, "3.6e1"},
       {5, "0x1p2"}, {6, "2 "}, {13, "-0042"}}, ""},
      {"letter O for zero", {{3, "3OOOO"}},
       "Warning: n_repeats is \"3OOOO\": characters after its number ignored, read as 3\n"},
      {"decimal comma in a level", {{4, "36,5"}},
       "Warning: starting_level is \"36,5\": characters after its number ignored, "
       "read as 36\n"},
      {"decimal point in an integer", {{6, "2,5"}, {3, "2.5"}},
       "Warning: n_repeats is \"2.5\": characters after its number ignored, read as 2\n"
       "Warning: final_step_size is \"2,5\": characters after its number ignored, "
       "read as 2\n"},
      {"no number", {{10, "six"}, {14, ""}},
       "Warning: stdev_cutoff_value is \"six\": no number at its start, read as 0\n"
       "Warning: coeff_set_idx is \"\": no number at its start, read as 0\n"},
      {"what is read is the value used", {{13, "4294967297x"}, {5, "0.1q"}, {10, "nanx"}},
       "Warning: starting_step_size is \"0.1q\": characters after its number ignored, "
       "read as 0.1\n"
       "Warning: stdev_cutoff_value is \"nanx\": characters after its number ignored, "
       "read as nan\n"
       "Warning: seed is \"4294967297x\": characters after its number ignored, read as 1\n"},
      {"quotes and control characters escaped", {{8, "2\"\n\\"}},
       "Warning: adaptive_opt is \"2\\\"\\x0a\\\\\": characters after its number ignored, "
       "read as 2\n"},
      {"every position named", {{1, "20a"}, {2, "12a"}, {7, "2a"}, {9, "1a"}, {11, "0a"},
       {12, "3a"}},
       "Warning: n_initial_changepoints is \"20a\": characters after its number ignored, "
       "read as 20\n"
       "Warning: n_final_changepoints is \"12a\": characters after its number ignored, "
       "read as 12\n"
       "Warning: expt_opt is \"2a\": characters after its number ignored, read as 2\n"
       "Warning: pfn_opt is \"1a\": characters after its number ignored, read as 1\n"
       "Warning: save_separately_flag is \"0a\": characters after its number ignored, "
       "read as 0\n"
       "Warning: display_opt is \"3a\": characters after its number ignored, read as 3\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Built anew for each case, so a change made for one does not reach the next.
    auto args = long_form();
    // Positions in the table count from 1, as in the usage text, and the vector from 0.
    for (const auto& [position, value] : c.changes) args[position - 1] = value;
    const Parsed p = parse(args);
    ASSERT_EQ(ParseOutcome::run, p.outcome) << c.name;
    // Comparing the whole stream also catches a warning too many, not just a missing one.
    EXPECT_EQ(c.err, p.err) << c.name;
    EXPECT_EQ("", p.out) << c.name;
  }
  // The reading itself is the format's.
  auto args = long_form();
  // The letter O ends the integer after its 3, and the comma ends the real after 36. The
  // expectations below test the stored fields, where the table tested only the text.
  args[2] = "3OOOO";
  args[3] = "36,5";
  const Parsed p = parse(args);
  EXPECT_EQ(3, p.params.n_repeats);
  EXPECT_EQ(36.0, p.params.starting_level);
  // The short form's seed, and the file names, which are no numbers.
  const Parsed seed = parse({"123abc"});
  // The short form names the argument rand_seed in its warning, while the long form calls it seed.
  EXPECT_EQ(123, seed.params.seed);
  EXPECT_EQ("Warning: rand_seed is \"123abc\": characters after its number ignored, read as 123\n",
            seed.err);
  // args still holds the two altered values, which would warn by themselves, so it goes back to
  // the defaults first.
  args = long_form();
  args.push_back("r1.txt");
  // Both file names begin with a letter and would draw a warning if they were read as numbers;
  // they are stored as text.
  EXPECT_EQ("", parse(args).err);
}

// Expected once at the end of the output when one of checks 1 to 6 fails. It has to match the
// lines in check_errors_in_main character for character.
const char* const NOTICE =
    "If you are seeing this message,\n"
    "it means that one or more program variables (lowercase)\n"
    "exceeded the compiled maximum constant value (capitals).\n"
    "Either reduce the program variable value,\n"
    "or increase the maximum constant in the source code,\n"
    "then recompile and rerun with the same program arguements\n";

TEST(CheckErrorsInMain, ReportsEveryFailedCheckInOrder) {
  // Changes are chosen to separate the checks. With 19 initial and 13 final the sum stays 32, so
  // only check 4 fails; with 20 initial it is 33, and checks 5 and 6 fail as well. The huge counts
  // wrap to a negative sum, which is below the minima and above no maximum, so no notice follows.
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> changes;  // position, value
    // Adds a sixteenth argument, which raises argc to 17 and so decides whether display_opt 5 is
    // accepted.
    bool with_results_file;
    int failures;
    std::string err;
  };
  // A std::string is needed for the + in the table, since two C strings cannot be added.
  const std::string n = NOTICE;
  // clang-format off
  const Case cases[] = {
      {"defaults", {}, false, 0, ""},
      {"n_final 13", {{1, "19"}, {2, "13"}}, false, 1,
       "error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)\n" + n},
      {"n_final 13 with 20 initial", {{2, "13"}}, false, 3,
       "error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)\n"
       "error 5: max_num_reversals (33) > MAX_NUM_REVERSALS (32)\n"
       "error 6: last_main_reversal_idx (32) > LAST_MAIN_REVERSAL_IDX (31)\n" + n},
      {"n_initial 21", {{1, "21"}}, false, 2,
       "error 5: max_num_reversals (33) > MAX_NUM_REVERSALS (32)\n"
       "error 6: last_main_reversal_idx (32) > LAST_MAIN_REVERSAL_IDX (31)\n" + n},
      {"both zero", {{1, "0"}, {2, "0"}}, false, 3,
       "error 13: num_reversals_used (0) < 1\n"
       "error 14: max_num_reversals (0) < 1\n"
       "error 15: last_main_reversal_idx (-1) < 1\n"},
      {"zero initial, one final", {{1, "0"}, {2, "1"}}, false, 0, ""},
      {"display 0", {{12, "0"}}, false, 0, ""},
      {"display -1", {{12, "-1"}}, false, 1,
       "error 17: display_opt (-1) is not in the range 0-5\n"},
      {"display 6", {{12, "6"}}, false, 1, "error 17: display_opt (6) is not in the range 0-5\n"},
      {"display 5 without file", {{12, "5"}}, false, 1,
       "error 9.  Only use display_opt = 5 if passing results_filename to this program.\n"},
      {"display 5 with file", {{12, "5"}}, true, 0, ""},
      {"expt 1", {{7, "1"}}, false, 1,
       "error 18: expt_opt (1) is out of range (must be 2 or more)\n"},
      {"expt 9", {{7, "9"}}, false, 0, ""},
      {"repeats 30000", {{3, "30000"}}, false, 0, ""},
      {"repeats 30001", {{3, "30001"}}, false, 1,
       "error 3: max_num_repeats (30001) > MAX_NUM_REPEATS (30000)\n" + n},
      {"repeats 0", {{3, "0"}}, false, 1, "error 12: max_num_repeats (0) < 1\n"},
      {"save 2", {{11, "2"}}, false, 1, "error 16: save_separately_flag (2) is not 0 or 1\n"},
      {"negative initial", {{1, "-3"}}, false, 1, "error 19: first_main_reversal_idx (-3) < 0\n"},
      {"unknown rule", {{8, "5"}}, false, 1,
       "error 20: adaptive_opt (5) is not one of 2, -2, 3, -3, 4, -4, 999\n"},
      {"rule 999", {{8, "999"}}, false, 0, ""},
      {"several at once", {{2, "13"}, {3, "0"}, {7, "0"}, {8, "7"}, {11, "-1"}}, false, 7,
       "error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)\n"
       "error 5: max_num_reversals (33) > MAX_NUM_REVERSALS (32)\n"
       "error 6: last_main_reversal_idx (32) > LAST_MAIN_REVERSAL_IDX (31)\n"
       "error 12: max_num_repeats (0) < 1\n"
       "error 16: save_separately_flag (-1) is not 0 or 1\n"
       "error 18: expt_opt (0) is out of range (must be 2 or more)\n"
       "error 20: adaptive_opt (7) is not one of 2, -2, 3, -3, 4, -4, 999\n" + n},
      {"huge counts wrap instead of overflowing", {{1, "2147483647"}, {2, "12"}}, false, 2,
       "error 14: max_num_reversals (-2147483637) < 1\n"
       "error 15: last_main_reversal_idx (-2147483638) < 1\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto args = long_form();
    if (c.with_results_file) args.push_back("results.txt");
    for (const auto& [position, value] : c.changes) args[position - 1] = value;
    Parsed p = parse(args);
    ASSERT_EQ(ParseOutcome::run, p.outcome) << c.name;
    // Opened only after the parse, so it holds nothing but the output of the checks.
    CapturedStream err(stderr);
    const int failures = check_params(p.params);
    const std::string text = err.text();
    // The count covers failed checks and not printed lines: the notice adds none, so "several at
    // once" gives 7.
    EXPECT_EQ(c.failures, failures) << c.name;
    EXPECT_EQ(c.err, text) << c.name;
  }
}

TEST(CheckErrorsInMain, FixedValuesFailOnlyWhenChanged) {
  CapturedStream err(stderr);
  // The parser copies the first two of these from the limits and derives the reversal counts, so
  // the mismatches must be passed by hand. Highest index 40 exceeds 39 and 2 conditions exceed 1;
  // 5 reversals call for last index 4, not 3, and differ from 1 + 3.
  const int failures = check_errors_in_main(2, 10, 5, 3, 1, 3, 40, 16, 2, 3, 0, 2);
  EXPECT_EQ(4, failures);
  // Checks 7 and 8 do not bring on the notice; it is here because checks 1 and 2 failed, and it
  // still comes last.
  EXPECT_EQ(
      "error 1:  reversal_highest_index (40) > REVERSAL_HIGHEST_IDX (39)\n"
      "error 2: max_num_conds (2) > MAX_NUM_CONDS (1)\n"
      "error 7: last_main_reversal_idx (3) != max_num_reversals-1 (4)\n"
      "error 8: max_num_reversals (5) != first_main_reversal_idx+num_reversals_used (4)\n" +
          std::string(NOTICE),
      err.text());
}

}  // namespace
}  // namespace vantrel
