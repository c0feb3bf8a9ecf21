// vantrel-search as a program: its ranking against separate vantrel-exact
// calls, the robust example, and its messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exact/report.h"
#include "helpers.h"

namespace vantrel {
namespace {

using Outcome = test_support::CommandOutput;
using test_support::lines_of;

// Empty cells between separators are kept, but a separator at the very end adds no empty part:
// with commas, "a,,b" gives three parts and "a," gives one. An empty line gives no parts at all.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// Runs the built programs as child processes and hands back their status, output and error text.
// The members are public because exact_figures, a free function, takes the fixture and calls run
// on it.
class SearchProgram : public ::testing::Test {
 public:
  // Commands run inside the temporary directory, so tests can name files they wrote with bare
  // names such as space.txt, and error messages then show those names without a path that changes
  // from run to run.
  Outcome run(const char* program, const std::string& args) {
    return test_support::run_command_in(temp_.path(), program, args);
  }
  std::string write(const std::string& name, const std::string& text) {
    return temp_.write_file(name, text);
  }
  // GoogleTest builds a new fixture for each test, so no test sees the files of another even where
  // both write space.txt.
  test_support::ScopedTempDir temp_;
};

// vantrel-exact --tsv's figures for args, by column name.
std::map<std::string, std::string> exact_figures(SearchProgram& test, const std::string& args) {
  const Outcome o = test.run(VANTREL_EXACT_BIN, "--tsv " + args);
  // EXPECT and not ASSERT: a function that returns a value cannot use ASSERT, which leaves with a
  // plain return. The caller therefore has to check for an empty map.
  EXPECT_EQ(o.status, 0) << args << "\n" << o.err;
  const std::vector<std::string> lines = lines_of(o.out);
  std::map<std::string, std::string> figures;
  // A usable answer is one header line and one line of figures. Anything else gives an empty map
  // rather than an index past the end.
  if (lines.size() != 2) return figures;
  const std::vector<std::string> names = split(lines[0], '\t'), cells = split(lines[1], '\t');
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) figures[names[i]] = cells[i];
  return figures;
}

// at() throws when the column is missing, so a renamed column fails the test instead of being read
// as 0.
double number(const std::map<std::string, std::string>& figures, const char* name) {
  return std::strtod(figures.at(name).c_str(), nullptr);
}

// Works out the whole table independently, one vantrel-exact process per design and observer, and
// then demands the same text from vantrel-search. Filtering, weighting, ranking, the Pareto flag
// and the number format are thus all checked at once.
TEST_F(SearchProgram, ItsRankingIsThatOfSeparateVantrelExactCalls) {
  const std::string space = write("space.txt",
                                  "# eight designs\n"
                                  "rule = 2down1up, 3down1up\n"
                                  "steps = \"4*2,2\", 4\n"
                                  "stop = changepoints=8, changepoints=12\n");
  const std::vector<std::string> observers = {"linear:intercept=165,slope=-2.5",
                                              "linear:intercept=185,slope=-3"};
  // The weights and the budget are repeated as text in the search's arguments further down; change
  // both places together. The sum of the weights, 4, is also the divisor of the two weighted
  // means.
  const std::vector<double> weights = {1, 3};
  const double budget = 45;
  // Each design for each observer as its own vantrel-exact process, in the
  // space's order, then the summary over the observers worked out here.
  struct Row {
    std::vector<std::string> values, observer_cells;
    double rmse, worst_rmse, sweat, worst_bias, mean_trials, p_overrun;
  };
  std::vector<Row> rows;
  // The nesting follows the lines of the space file, with the last option changing fastest. This
  // order matters because the stable sort below leaves designs that tie on both keys in it.
  for (const char* rule : {"2down1up", "3down1up"})
    for (const char* steps : {"4*2,2", "4"})
      for (const char* stop : {"changepoints=8", "changepoints=12"}) {
        // Fills the aggregate by position: the three option values, no observer cells yet, and six
        // figures at zero. Adding a field to Row in the middle would shift the zeros.
        Row row{{rule, steps, stop}, {}, 0, 0, 0, 0, 0, 0};
        double squares = 0, sweat = 0;
        bool within = true;
        for (std::size_t k = 0; k < observers.size(); ++k) {
          const auto f = exact_figures(*this, std::string("--start 36 --estimate "
                                                          "skip-changepoints=4 --rule ") +
                                                  rule + " --steps " + steps + " --stop " + stop +
                                                  " --observer " + observers[k]);
          ASSERT_FALSE(f.empty());
          const double rmse = number(f, "rmse"), trials = number(f, "end_index_mean");
          const double square = rmse * rmse;
          // The mean is taken over squared errors and the root only at the end. With RMSEs of 2
          // and 4 and weights 1 and 3, the sum is 4 + 48 = 52, the mean 13 and the result about
          // 3.606; averaging the RMSEs themselves would give 3.5.
          squares += weights[k] * square;
          sweat += weights[k] * square * trials;
          // The summary columns take the worst observer, unweighted. Starting from 0 is right
          // because errors, absolute biases, trial counts and probabilities are not negative.
          row.worst_rmse = std::max(row.worst_rmse, rmse);
          row.worst_bias = std::max(row.worst_bias, std::fabs(number(f, "bias")));
          row.mean_trials = std::max(row.mean_trials, trials);
          row.p_overrun = std::max(row.p_overrun, number(f, "p_overrun"));
          // One observer over the budget is enough to drop the design, whatever its weight.
          within = within && trials <= budget;
          // The cells are copied as vantrel-exact printed them, without a trip through double, so
          // the comparison also covers how the two programs write a number. The order is that of
          // the o1_ and o2_ columns.
          for (const char* name :
               {"target_level", "bias", "sd", "rmse", "end_index_mean", "trials_p95", "p_overrun"})
            row.observer_cells.push_back(f.at(name));
        }
        row.rmse = std::sqrt(squares / 4);
        row.sweat = sweat / 4;
        if (within) rows.push_back(row);
      }
  // Least error first, then fewer trials among equal errors. A stable sort keeps the space's order
  // for designs equal in both.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.rmse != b.rmse ? a.rmse < b.rmse : a.mean_trials < b.mean_trials;
  });
  // Guards the test's own worth: with fewer than three designs left the ranking would hardly be
  // exercised, and with all eight left the budget would have filtered nothing.
  ASSERT_GE(rows.size(), 3u);
  ASSERT_LT(rows.size(), 8u);  // the budget leaves some out
  std::string expected =
      "rank\trule\tsteps\tstop\trmse\tworst_rmse\tsweat\tworst_bias\tmean_trials\tp_overrun\t"
      "pareto\tmethod";
  for (const char* k : {"o1_", "o2_"})
    for (const char* name :
         {"level", "bias", "sd", "rmse", "mean_trials", "trials_p95", "p_overrun"})
      expected += std::string("\t") + k + name;
  expected += "\tstart_level\to1_threshold\to2_threshold\n";
  // The header can be turned into CSV by swapping the separators, since no column name holds a
  // comma or a tab. The rows cannot, because a value such as 4*2,2 needs quotes.
  std::string expected_csv = expected;
  std::replace(expected_csv.begin(), expected_csv.end(), '\t', ',');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    std::vector<std::string> cells = {std::to_string(r + 1), row.values[0], row.values[1],
                                      row.values[2]};
    // These figures are computed here and not copied, so they have to go through shortest_text to
    // match the table's digits.
    for (double value :
         {row.rmse, row.worst_rmse, row.sweat, row.worst_bias, row.mean_trials, row.p_overrun})
      cells.push_back(shortest_text(value));
    // On the front unless another design has no more error and no more trials.
    bool dominated = false;
    // A design is also compared with itself, which does no harm: it is not strictly better than
    // itself in either figure. Only designs within the budget are in rows, so one that was left
    // out cannot dominate.
    for (const Row& other : rows)
      dominated = dominated || (other.rmse <= row.rmse && other.mean_trials <= row.mean_trials &&
                                (other.rmse < row.rmse || other.mean_trials < row.mean_trials));
    cells.push_back(dominated ? "0" : "1");
    cells.push_back("exact");
    cells.insert(cells.end(), row.observer_cells.begin(), row.observer_cells.end());
    // The start level; linear observers have no threshold of their own.
    cells.insert(cells.end(), {"36", "nan", "nan"});
    for (std::size_t c = 0; c < cells.size(); ++c) {
      expected += (c ? "\t" : "") + cells[c];
      const bool comma = cells[c].find(',') != std::string::npos;
      // The two formats differ in more than the separator: a missing number is nan in the TSV and
      // NA in the CSV.
      const std::string csv_cell = cells[c] == "nan" ? "NA" : cells[c];
      expected_csv += (c ? "," : "") + (comma ? "\"" + csv_cell + "\"" : csv_cell);
    }
    expected += "\n";
    expected_csv += "\n";
  }
  const std::string args = "--observer " + observers[0] + " --observer " + observers[1] +
                           " --weights 1,3 --budget mean-trials=45 --objective rmse --start 36 "
                           "--estimate skip-changepoints=4 " +
                           space;
  const Outcome tsv = run(VANTREL_SEARCH_BIN, "--tsv " + args);
  EXPECT_EQ(tsv.status, 0) << tsv.err;
  EXPECT_EQ(tsv.err, "");
  EXPECT_EQ(tsv.out, expected);
  // The same search on a single thread, while the TSV run above used the default number, so the
  // expected rows must not depend on how the designs are shared out among threads.
  const Outcome csv = run(VANTREL_SEARCH_BIN, "--csv " + args + " --threads 1");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, expected_csv);
}

// Pins the winner of a search over 3 x 2 x 1 x 2 x 2 = 24 designs, given in vantrel's positional
// names. The observer range 27..47/5 stands for the thresholds 27, 32, 37, 42 and 47.
TEST_F(SearchProgram, TheRobustExampleFindsItsWinner) {
  // A part of the example's 432 designs that holds its winner and the best
  // 2U1D design; five logistic observers, thresholds 27 to 47.
  const std::string space = write("robust.txt",
                                  "adaptive_opt = 2, 3, 4\n"
                                  "n_initial_changepoints = 1, 4\n"
                                  "n_final_changepoints = 12\n"
                                  "starting_step_size = 2, 4\n"
                                  "final_step_size = 2, 4\n");
  const Outcome o =
      run(VANTREL_SEARCH_BIN,
          "--tsv --top 1 --observer logistic:alpha=27..47/5,beta=-0.2,lapse=0.02 "
          "--budget mean-trials=60 --objective rmse --start 36 --alternatives 2 --threads 4 " +
              space);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = lines_of(o.out);
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> names = split(lines[0], '\t'), cells = split(lines[1], '\t');
  std::map<std::string, std::string> winner;
  // The checks below look cells up with [], which gives an empty string for a column that is
  // absent, so those comparisons fail instead of stopping the test.
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) winner[names[i]] = cells[i];
  EXPECT_EQ(winner["rank"], "1");
  EXPECT_EQ(winner["adaptive_opt"], "3");
  EXPECT_EQ(winner["n_initial_changepoints"], "1");
  EXPECT_EQ(winner["starting_step_size"], "4");
  EXPECT_EQ(winner["final_step_size"], "4");
  char text[32];
  // The figures are compared after rounding to 3, 2 and 1 decimals, so a difference in the last
  // bits of a double does not fail the test, while a real change in the result does.
  std::snprintf(text, sizeof text, "%.3f %.2f %.1f", number(winner, "rmse"),
                number(winner, "worst_bias"), number(winner, "mean_trials"));
  EXPECT_STREQ(text, "2.874 1.41 58.6");
  // The start and the thresholds, for the thresholds' distance from the start.
  EXPECT_EQ(winner["start_level"], "36");
  // The first and fifth observers carry the two ends of the range, which shows that FROM..TO
  // includes TO and that the observers are numbered in rising order.
  EXPECT_EQ(winner["o1_threshold"], "27");
  EXPECT_EQ(winner["o5_threshold"], "47");
}

// One design's table line as a map from column to cell.
std::map<std::string, std::string> only_line(const Outcome& o) {
  std::map<std::string, std::string> cells;
  const std::vector<std::string> lines = lines_of(o.out);
  EXPECT_EQ(lines.size(), 2u) << o.out << o.err;
  // The same guard as in exact_figures, but on a run already made: callers then get empty cells
  // and their comparisons fail, with the output shown by the check above.
  if (lines.size() != 2) return cells;
  const std::vector<std::string> names = split(lines[0], '\t'), values = split(lines[1], '\t');
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) cells[names[i]] = values[i];
  return cells;
}

// Checks search figures that have no column of the same name in vantrel-exact by asking that
// program an equivalent question, or by deriving them from its mean and standard deviation.
TEST_F(SearchProgram, BudgetsAndMeasuresAreVantrelExactsFigures) {
  // The space holds a single rule and the command line fixes the rest, so there is exactly one
  // design and only_line can expect exactly one row.
  const std::string space = write("one.txt", "rule = 3down1up\n");
  const std::string design =
      "--start 30 --steps 4*2,2 --stop changepoints=12 --estimate skip-changepoints=2";
  const std::string observer = " --observer logistic:alpha=37,beta=-0.2,lapse=0.02";
  // Both lambdas start a process on every call and return their map by value, which is why a
  // result can be indexed with [] directly.
  const auto search = [&](const std::string& args) {
    return only_line(
        run(VANTREL_SEARCH_BIN, "--tsv " + args + " " + design + observer + " " + space));
  };
  const auto exact = [&](const std::string& args) {
    return exact_figures(*this, "--rule 3down1up " + design + observer + " " + args);
  };
  // The chance of more than 40 trials: p_overrun with a trial limit of 40.
  EXPECT_EQ(search("--budget more-than=40:1")["o1_p_more_than_40"],
            exact("--limit 40")["p_overrun"]);
  // A trial stop of 50: the changepoint stop or 50 trials, whichever comes first.
  EXPECT_EQ(search("--budget trials=50")["o1_mean_trials"],
            exact_figures(*this,
                          "--rule 3down1up --start 30 --steps 4*2,2 --stop "
                          "'changepoints=12|trials=50' --estimate skip-changepoints=2" +
                              observer)["end_index_mean"]);
  // The observer's threshold, and its level at 75 % correct from the
  // logistic's inverse: 50 + 48 F = 75, alpha - ln(1/F - 1) / beta.
  auto threshold = search("--measure threshold");
  // Changing the measure changes only the level that the estimate is compared with, not the runs
  // themselves, so one mean and one standard deviation from vantrel-exact serve both measures
  // below.
  const auto mean = std::strtod(exact("")["mean"].c_str(), nullptr);
  const auto sd = std::strtod(exact("")["sd"].c_str(), nullptr);
  EXPECT_EQ(threshold["o1_level"], "37");
  // Compared for exact equality: this works only if the printed numbers read back as the same
  // doubles, and so it also checks that no digits are lost in the table.
  EXPECT_EQ(std::strtod(threshold["o1_bias"].c_str(), nullptr), mean - 37);
  auto percent = search("--measure percent=75");
  const double level = std::strtod(percent["o1_level"].c_str(), nullptr);
  // The logistic runs from 50 up to 98 percent, as the lapse takes 2 off the top, so 75 percent
  // lies 25/48 of the way, about 0.5208. Then 1/f - 1 = 0.92, its logarithm is about -0.0834, and
  // the level is about 37 - 0.417 = 36.583.
  const double f = 25.0 / 48.0;
  // A tolerance is needed here because the program may round the inverse in another order of
  // operations than this line does.
  EXPECT_NEAR(level, 37 - std::log(1 / f - 1) / -0.2, 1e-9);
  // Uses the level the program printed and not the one worked out here, so the two checks that
  // follow can ask for exact equality.
  const double bias = mean - level;
  EXPECT_EQ(std::strtod(percent["o1_bias"].c_str(), nullptr), bias);
  // The mean squared error is the variance plus the squared bias, so the RMSE for a new measure
  // follows from sd and the shifted bias.
  EXPECT_EQ(std::strtod(percent["o1_rmse"].c_str(), nullptr), std::sqrt(sd * sd + bias * bias));
}

// The two designs differ only in their estimate, and the report has to say that one of them, the
// median, carries sampling error. Without --tsv or --csv the program writes this report.
TEST_F(SearchProgram, TheReportSaysWhichDesignsAreRankedOnSimulatedFigures) {
  const std::string space = write("median.txt", "estimate = skip-changepoints=4, median\n");
  const Outcome o =
      run(VANTREL_SEARCH_BIN,
          "--stop changepoints=12 --observer linear:intercept=165,slope=-2.5 " + space);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = lines_of(o.out);
  // An ASSERT, because the next checks index the first two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2 designs, 1 observer: 2 meet the search, ranked by rmse");
  EXPECT_EQ(lines[1],
            "  1 of them ranked on simulated figures, with sampling error (--tsv: the "
            "method column)");
}

// Each case must end with status 2, the exact error text and nothing on standard output. The error
// texts are written out in full, so rewording a message or changing a range in the program means
// changing it here too.
TEST_F(SearchProgram, BadArgumentsAreNamedInOneLineAndNothingRuns) {
  write("space.txt", "rule = 2down1up, 3down1up\n");
  write("bad.txt", "rule = 2down1up, 2dwn1up\n");
  const std::string observer = " --observer linear:intercept=165,slope=-2.5";
  // For designs the engine refuses, the expected text is taken from a live vantrel-exact run. The
  // bad.txt case appends its whole output, line end included; the lapse case takes just the first
  // line, since the note on the second failing design has to follow on the same line.
  const struct {
    std::string args, err;
  } cases[] = {
      {"space.txt", "vantrel-search: no observer: give one --observer at least\n"},
      {observer, "vantrel-search: no space file (see vantrel-search --help)\n"},
      {"missing.txt" + observer,
       "vantrel-search: space file missing.txt: No such file or directory\n"},
      // Each range as the option takes it, its ends named.
      {"space.txt --budget mean-trials=0" + observer,
       "vantrel-search: --budget mean-trials=0: allowed: mean-trials=N (N from 1 to 1e+09), "
       "more-than=N:E (N from 1 to 100000, E from 0 to 1) or trials=N (N from 1 to 100000)\n"},
      {"space.txt --budget trials=100001" + observer,
       "vantrel-search: --budget trials=100001: allowed: mean-trials=N (N from 1 to 1e+09), "
       "more-than=N:E (N from 1 to 100000, E from 0 to 1) or trials=N (N from 1 to 100000)\n"},
      {"space.txt --top 100001" + observer,
       "vantrel-search: --top 100001: allowed: N from 1 to 100000\n"},
      {"space.txt --top 0" + observer, "vantrel-search: --top 0: allowed: N from 1 to 100000\n"},
      {"space.txt --threads 100001" + observer,
       "vantrel-search: --threads 100001: allowed: 1 to 100000\n"},
      {"space.txt --bias-limit 1e301" + observer,
       "vantrel-search: --bias-limit 1e301: allowed: a number from 0 to 1e+300\n"},
      {"space.txt --weights 1e301" + observer,
       "vantrel-search: --weights 1e301: 1e301 is not a weight above 0 and at most 1e+300\n"},
      {"space.txt --objective best" + observer,
       "vantrel-search: --objective best: allowed: rmse, worst or sweat\n"},
      {"space.txt --confirm 1000" + observer,
       "vantrel-search: --confirm goes with the report, not with --tsv or --csv\n"},
      {"space.txt --weights 1,2" + observer,
       "vantrel-search: --weights gives 2 weights for 1 observer\n"},
      {"space.txt --rules 2down1up" + observer,
       "vantrel-search: unknown option --rules (see vantrel-search --help)\n"},
      {"space.txt --simulate 100" + observer,
       "vantrel-search: --simulate is not taken: the search computes every design exactly "
       "(--confirm N simulates the best one)\n"},
      // vantrel-exact's own message, after the design and the observer.
      {"bad.txt" + observer,
       "vantrel-search: design rule=2dwn1up, observer linear:intercept=165,slope=-2.5: " +
           run(VANTREL_EXACT_BIN, "--rule 2dwn1up" + observer).err},
      {"space.txt --observer logistic:alpha=37,beta=-0.2,lapse=0.7",
       "vantrel-search: design rule=2down1up, observer logistic:alpha=37,beta=-0.2,lapse=0.7: " +
           lines_of(
               run(VANTREL_EXACT_BIN, "--observer logistic:alpha=37,beta=-0.2,lapse=0.7").err)[0] +
           " (and 1 more designs that cannot run)\n"},
  };
  // The program is run with --tsv in front of every case, which is what makes the --confirm case a
  // conflict.
  for (const auto& c : cases) {
    const Outcome o = run(VANTREL_SEARCH_BIN, "--tsv " + c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.err, c.err) << c.args;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

TEST_F(SearchProgram, NoDesignWithinTheBudgetIsSaidAndNotASuccess) {
  // Runs that go on for 20 or 30 changepoints take more than 30 trials on average, so the budget
  // rules out both designs.
  const std::string space = write("space.txt", "stop = changepoints=20, changepoints=30\n");
  const Outcome o = run(VANTREL_SEARCH_BIN,
                        "--tsv --budget mean-trials=30 --estimate skip-changepoints=4 --observer "
                        "linear:intercept=165,slope=-2.5 " +
                            space);
  // Status 1 and not 2: the arguments were good and the designs were answered, but there is no
  // design to recommend.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(lines_of(o.out).size(), 1u);  // the header
  EXPECT_EQ(o.err, "vantrel-search: no design of the 2 meets the budget and the bias limit\n");
}

// Compares two routes to one table: a single search, and the same search cut into N chunks and
// merged. Output, error text and exit status must all agree.
TEST_F(SearchProgram, ChunksMergedAreTheWholeSearchByteForByte) {
  const std::string space = write("space.txt",
                                  "rule = 2down1up, 3down1up\n"
                                  "steps = \"4*2,2\", 4\n"
                                  "stop = changepoints=8, changepoints=12\n");
  const std::string search =
      "--observer linear:intercept=165,slope=-2.5 --observer "
      "linear:intercept=185,slope=-3 --weights 1,3 --start 36 "
      "--estimate skip-changepoints=4 " +
      space;
  // The first string goes to the whole search and to each chunk, the second only to the whole
  // search and the merge, since a chunk run refuses the table options.
  const struct {
    std::string options, table;  // the search's; the table's (--tsv or --csv, --top)
    int chunks, status;
  } cases[] = {
      {"--budget mean-trials=45", "--tsv", 3, 0},
      {"--budget mean-trials=45", "--csv --top 3", 2, 0},
      // More chunks than designs: the last two are empty.
      {"--objective sweat --budget more-than=40:0.5", "--tsv", 10, 0},
      {"--objective worst --bias-limit 0.5", "--tsv", 1, 0},
      // No design meets it: the header alone, and not a success.
      {"--budget mean-trials=5", "--tsv", 2, 1},
  };
  for (const auto& c : cases) {
    const Outcome whole = run(VANTREL_SEARCH_BIN, c.table + " " + c.options + " " + search);
    // The expected status comes from the case, because the last one finds no design and rightly
    // ends with 1.
    ASSERT_EQ(whole.status, c.status) << c.options << whole.err;
    std::string files;
    // Merged in the reverse order: the order of the files does not matter.
    for (int k = c.chunks; k >= 1; --k) {
      const std::string name = "chunk" + std::to_string(k) + ".tsv";
      const Outcome chunk =
          run(VANTREL_SEARCH_BIN, "--chunk " + std::to_string(k) + "/" + std::to_string(c.chunks) +
                                      " " + c.options + " " + search);
      // A chunk ends with 0 even when none of its designs meets the budget. Whether the search as
      // a whole found one can only be told at the merge.
      ASSERT_EQ(chunk.status, 0) << c.options << chunk.err;
      write(name, chunk.out);
      files += " " + name;
    }
    // The merge gets no observers, weights, budget or objective, so all it needs for filtering and
    // ranking has to travel in the chunk tables.
    const Outcome merged = run(VANTREL_SEARCH_BIN, "--merge " + c.table + files);
    EXPECT_EQ(merged.status, c.status) << c.options << merged.err;
    EXPECT_EQ(merged.out, whole.out) << c.options;
    // Includes the message that no design meets the search, which must count the designs of the
    // whole space and not those of one chunk.
    EXPECT_EQ(merged.err, whole.err) << c.options;
  }
}

// Builds one good set of chunk tables and a number of damaged or foreign ones, then checks that
// each bad merge names the file and what is wrong with it, and writes no table.
TEST_F(SearchProgram, AMergeOfChunksNotOfOneWholeSearchIsRefused) {
  // Three designs, so that each of three chunks holds exactly one row and the expected line
  // numbers and row counts below are easy to follow.
  const std::string space = write("space.txt", "rule = 2down1up, 3down1up, 4down1up\n");
  const std::string search = " --observer linear:intercept=165,slope=-2.5 " + space;
  // Writes a run's output to a file and also returns it, so the damaged copies can be cut from the
  // text without reading the file back.
  const auto keep = [&](const std::string& args, const std::string& name) {
    const Outcome o = run(VANTREL_SEARCH_BIN, args);
    EXPECT_EQ(o.status, 0) << args << o.err;
    write(name, o.out);
    return o.out;
  };
  for (const char* k : {"2", "3"})
    keep(std::string("--chunk ") + k + "/3" + search, std::string("c") + k + ".tsv");
  // Carries the same chunk number as c3.tsv but was made with a budget, so nothing but the
  // comparison of the searches can tell it from the right file.
  keep("--chunk 3/3 --budget mean-trials=50" + search, "other.tsv");
  keep("--tsv" + search, "ranked.tsv");
  // A chunk cut short inside its one design's line.
  const std::string whole = keep("--chunk 1/3" + search, "c1.tsv");
  write("torn.tsv", whole.substr(0, whole.rfind('\t')));
  // Keeps the first line with its line end and nothing more, so the chunk is identified but has no
  // columns.
  write("headless.tsv", whole.substr(0, whole.find('\n') + 1));
  // Cut at a line end: after the header; after the first of three designs;
  // in the last cell, with the line end gone.
  write("cut.tsv", whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 1));
  write("empty.tsv", "");
  // The only table here with more than one row, needed for the cases where some rows are there and
  // others are not.
  const std::string all = keep("--chunk 1/1" + search, "all.tsv");
  std::size_t third = 0;
  // Each pass moves just beyond the next line end. After three passes the offset is past the chunk
  // line, the header and the first design, so the cut leaves one of three rows.
  for (int k = 0; k < 3; ++k) third = all.find('\n', third) + 1;
  write("cut-after-one.tsv", all.substr(0, third));
  // Drops the line end and the last character before it. The number of cells still matches the
  // header, so the missing line end is the only sign of the cut.
  write("unended.tsv", whole.substr(0, whole.size() - 2));
  // A row more than the first line counts, and the first line of a table
  // that counted no rows.
  std::string longer = all, uncounted = whole;
  const std::size_t three = longer.find(", rows 3,"), one = uncounted.find(" rows 1,");
  // Both positions are checked before use, because replace and erase throw when given npos. If the
  // wording of the first line changes, the test then stops here with a clear failure.
  ASSERT_NE(three, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  // The length 9 is that of ", rows 3,", and the new text is just as long. Only the count changes,
  // so the table holds three good rows while its first line claims two.
  write("longer.tsv", longer.replace(three, 9, ", rows 2,"));
  // Removes the 8 characters of " rows 1,", so the first line still starts as a chunk table's does
  // but lacks the row count, which has to be refused in other words than ranked.tsv.
  write("uncounted.tsv", uncounted.erase(one, 8));
  // The merge cases depend on the files written above and on their order on the command line: the
  // message names the later file as the one that does not fit, as with other.tsv against c1.tsv.
  const struct {
    std::string args, err;
  } cases[] = {
      {"--merge c1.tsv c3.tsv", "vantrel-search: --merge: chunk 2 of 3 missing\n"},
      {"--merge c1.tsv", "vantrel-search: --merge: chunks 2, 3 of 3 missing\n"},
      {"--merge c1.tsv c2.tsv c3.tsv c2.tsv", "vantrel-search: c2.tsv: chunk 2/3 is c2.tsv too\n"},
      {"--merge c1.tsv c2.tsv other.tsv",
       "vantrel-search: other.tsv: chunk 3/3 of another search than c1.tsv (its search, chunks, "
       "designs or columns differ)\n"},
      {"--merge c2.tsv c3.tsv torn.tsv",
       "vantrel-search: torn.tsv:3: 17 cells, the header has 18 (a table cut short?)\n"},
      {"--merge c2.tsv c3.tsv cut.tsv",
       "vantrel-search: cut.tsv: chunk 1/3 is cut short after its header: 1 of its 1 row missing "
       "(a full disk, a copy cut short?)\n"},
      {"--merge c2.tsv c3.tsv empty.tsv",
       "vantrel-search: empty.tsv: empty, not a chunk table (a table cut short?)\n"},
      {"--merge cut-after-one.tsv",
       "vantrel-search: cut-after-one.tsv: chunk 1/1 is cut short after design 1: 2 of its 3 "
       "rows missing (a full disk, a copy cut short?)\n"},
      {"--merge c2.tsv c3.tsv unended.tsv",
       "vantrel-search: unended.tsv:3: the last line has no line end (a table cut short?)\n"},
      {"--merge longer.tsv",
       "vantrel-search: longer.tsv: chunk 1/1 holds 3 rows, its first line counts 2\n"},
      {"--merge c2.tsv c3.tsv uncounted.tsv",
       "vantrel-search: uncounted.tsv: its first line is not '# vantrel-search chunk K/N of D "
       "designs, objective O, rows R, failed F, search H' (cut short, or written by another "
       "version?)\n"},
      {"--merge headless.tsv",
       "vantrel-search: headless.tsv: no header line after the chunk's first line (a table cut "
       "short?)\n"},
      {"--merge ranked.tsv",
       "vantrel-search: ranked.tsv: not a chunk table of vantrel-search --chunk (its first line "
       "is not '# vantrel-search chunk K/N ...')\n"},
      {"--merge c1.tsv missing.tsv", "vantrel-search: missing.tsv: No such file or directory\n"},
      {"--merge c1.tsv .", "vantrel-search: .: Is a directory\n"},
      {"--merge", "vantrel-search: --merge: no chunk table given\n"},
      {"--merge --observer x c1.tsv",
       "vantrel-search: --observer does not go with --merge (it takes --tsv or --csv, --top and "
       "the chunk tables)\n"},
      {"--chunk 4/3" + search,
       "vantrel-search: --chunk 4/3: allowed: K/N, K from 1 to N, N at most 1000000\n"},
      {"--chunk 0/3" + search,
       "vantrel-search: --chunk 0/3: allowed: K/N, K from 1 to N, N at most 1000000\n"},
      {"--chunk 1-3" + search,
       "vantrel-search: --chunk 1-3: allowed: K/N, K from 1 to N, N at most 1000000\n"},
      {"--chunk 1/3 --tsv" + search,
       "vantrel-search: --chunk writes its chunk table: --tsv, --csv, --top and --confirm go "
       "with the whole search or --merge\n"},
  };
  // Standard output has to stay empty in every case, so a refused merge cannot leave a partial
  // table that looks like a result.
  for (const auto& c : cases) {
    const Outcome o = run(VANTREL_SEARCH_BIN, c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.err, c.err) << c.args;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

}  // namespace
}  // namespace vantrel
