/*
 * Checks the ranked table byte for byte in CSV and its last line in TSV, on two hand-made designs,
 * and the quoting of a printed command line. The results are filled in directly, so no search runs
 * and the figures need not agree with one another.
 */
#include "search/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"

namespace vantrel {
namespace {

TEST(RankedTable, CsvCellsAsRAndSpreadsheetsReadThem) {
  SearchSetup setup;
  std::string error;
  // start takes two values and so gets a column; the quotes keep 4*2,2 one value, and steps, which
  // does not vary, has none.
  ASSERT_EQ(parse_space_text("start = -5, @home\nsteps = \"4*2,2\"\n", "s", setup.space, error), 0);
  setup.observers = {"O"};
  setup.weights = {1};
  SearchResults results;
  results.designs.assign(2, DesignResult{});
  results.figures.assign(2, ObserverFigures{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  results.designs[0] = DesignResult{DesignStatus::meets, false, false, 2, 2, 8, 0.5, 30, 0, 0, ""};
  results.designs[1] =
      DesignResult{DesignStatus::meets, false, false, 1, 1, inf, nan, 40, 0, 0, ""};
  results.figures[0] = ObserverFigures{"exact", 36, 1.5, 35.5, 0.5, 2, 30, 41, 0, nan, 37, -5};
  // The trailing fields are left out, and their defaults show up as NA under start_level and
  // o1_threshold.
  results.figures[1] =
      ObserverFigures{"simulated 100 runs, seed 1", 36, 1, 36, 0, 1, 40, 50, -inf, nan};
  // The second design ranks first, so the rows must follow ranking and not the order of designs.
  results.ranking = {1, 0};
  test_support::MemoryFile csv;
  write_ranked_table(csv.file(), setup, results, TableFormat::csv, 0);
  EXPECT_EQ(
      csv.text(),
      "rank,start,rmse,worst_rmse,sweat,worst_bias,mean_trials,p_overrun,pareto,method,o1_level,"
      "o1_bias,o1_sd,o1_rmse,o1_mean_trials,o1_trials_p95,o1_p_overrun,start_level,o1_threshold\n"
      "1,'@home,1,1,Inf,NA,40,0,0,\"simulated 100 runs, seed 1\",36,0,1,1,40,50,-Inf,NA,NA\n"
      "2,-5,2,2,8,0.5,30,0,0,exact,35.5,0.5,1.5,2,30,41,0,-5,37\n");
  test_support::MemoryFile tsv;
  // With top at 1 the last line is rank 1, and TSV leaves @home, inf and nan as they are.
  write_ranked_table(tsv.file(), setup, results, TableFormat::tsv, 1);
  EXPECT_EQ(
      test_support::lines_of(tsv.text()).back(),
      "1\t@home\t1\t1\tinf\tnan\t40\t0\t0\tsimulated 100 runs, seed 1\t36\t0\t1\t1\t40\t50\t-inf\t"
      "nan\tnan");
}

TEST(CommandLine, QuotesWhatTheShellWouldReadOtherwise) {
  EXPECT_EQ(
      command_line("vantrel-exact", {"--steps", "4*20,2", "--stop", "changepoints=8|trials=60",
                                     "--observer", "logistic:alpha=37,beta=-0.2", "--x", "it's"}),
      "vantrel-exact --steps '4*20,2' --stop 'changepoints=8|trials=60' --observer "
      "logistic:alpha=37,beta=-0.2 --x 'it'\\''s'");
}

}  // namespace
}  // namespace vantrel
