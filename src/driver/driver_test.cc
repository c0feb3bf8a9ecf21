// End-to-end tests: the built program runs as a process in a fresh folder
// per case, and its status, both output streams and every file it leaves
// behind are checked.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test_support::count_of;
using test_support::fields_of;
using test_support::lines_of;
using test_support::read_text;

using Invocation = test_support::CommandOutput;
using test_support::whole_seconds_as_zero;

const char* const DEFAULT_COEFFS =
    "# vantrel default psychometric function: linear, percent correct falls with level\n"
    "# n_rows n_cols\n"
    "2 2\n"
    "-2.5 165.0\n"
    "-2.0 150.0\n";

// What every simulation with the default coefficient file prints first.
const char* const DEFAULT_PREAMBLE =
    "\n"
    "no. of coefficients =  2  (stored in pfn_coeffs[0])\n"
    "pfn_coeffs[ 0] =       2.000000\n"
    "pfn_coeffs[ 1] =      -2.500000\n"
    "pfn_coeffs[ 2] =     165.000000\n"
    "\n"
    "pfn[1] chosen: linear:  slope = -2.5000,  intercept = 165.0000\n"
    "\n";

const std::string HEADER = std::string(test_support::EXPECTED_RESULTS_HEADER) + "\n";

const char* const CLOSING = "\nTime taken = 0 seconds\nAll done\n";

class VantrelBinary : public ::testing::Test {
 protected:
  void SetUp() override { write("test_pfn_coeffs_pfn1.txt", DEFAULT_COEFFS); }

  fs::path dir() const { return temp_.path(); }
  void write(const std::string& name, const std::string& text) { temp_.write_file(name, text); }
  std::string read(const std::string& name) const { return read_text(dir() / name); }
  bool exists(const std::string& name) const { return fs::exists(dir() / name); }

  Invocation run(const std::string& args, const fs::path& cwd = {}) {
    Invocation inv = test_support::run_command_in(cwd.empty() ? dir() : cwd, VANTREL_BIN, args);
    inv.out = whole_seconds_as_zero(inv.out);
    return inv;
  }

  // Files the program left in the folder, apart from the coefficient files.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("test_pfn_coeffs", 0) != 0) names.insert(name);
    }
    return names;
  }

  // Run a bash script in the folder, with $VANTREL the program; returns
  // its exit status (128 + n when the program died of signal n).
  int run_script(const std::string& script) {
    write("script.sh", "cd '" + dir().string() + "'\nVANTREL='" VANTREL_BIN "'\n" + script);
    const int raw = std::system(("bash '" + (dir() / "script.sh").string() + "'").c_str());
    fs::remove(dir() / "script.sh");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  test_support::ScopedTempDir temp_;
};

// A short long-form command line: 20 runs of the default staircase.
std::string small_args(int display_opt, const std::string& results = "", int save = 0,
                       const std::string& cutoff = "6") {
  std::string args = "20 12 20 36 4 2 2 2 1 " + cutoff + " " + std::to_string(save) + " " +
                     std::to_string(display_opt) + " 7777777 1 test_pfn_coeffs_pfn1.txt";
  if (!results.empty()) args += " " + results;
  return args;
}

std::string end_seed_of(const std::string& report) {
  std::smatch m;
  const std::regex pattern("end_seed = +(-?[0-9]+)");
  return std::regex_search(report, m, pattern) ? m[1].str() : "";
}

// The default invocation's whole report: 30000 runs of 2U1D on the linear
// observer from seed 7777777, both passes.
const char* const DEFAULT_REPORT =
    "---------------------------------------------------\n"
    "global summary:\n"
    "start_seed =    7777777,  end_seed = 1693882764\n"
    "expt_opt = 2,   adaptive_opt =  2,   pfn_opt = 1\n"
    "expt:   2IFC, adaptive rule: 2U1D,   pfn: linear\n"
    "non-counting changepoints:  20 per run\n"
    "        main changepoints:  12 per run\n"
    "\n"
    "      stdev cutoff = 999.99\n"
    "    starting_level = 36.00\n"
    "starting_step_size =  4.00\n"
    "   final_step_size =  2.00\n"
    "\n"
    "n = 30000 runs\n"
    "across runs:   mean = 37.7831,  stderr = 0.0152,  stdev = 2.6292,   min = 29.3333,  max = 50.3333\n"
    "\n"
    "within runs:  rms(stdev_per_run) = 3.4047\n"
    "\n"
    "first index:   mean =  63.26,  stdev =   8.87      (main changepoints start trial-no.)\n"
    "     length:   mean =  36.16,  stdev =   7.10      (run length for last 12 changepoints)\n"
    "  end index:   mean =  98.42,  stdev =  11.35      (total run length, from first trial to last)\n"
    "  end index:    min =     63,    max =    159      (total run length, min and max)\n"
    "(In collation above: index vals starting at one, not zero)\n"
    "\n"
    "---------------------------------------------------\n"
    "---------------------------------------------------\n"
    "global summary:\n"
    "start_seed =    7777777,  end_seed = 1693882764\n"
    "expt_opt = 2,   adaptive_opt =  2,   pfn_opt = 1\n"
    "expt:   2IFC, adaptive rule: 2U1D,   pfn: linear\n"
    "non-counting changepoints:  20 per run\n"
    "        main changepoints:  12 per run\n"
    "\n"
    "      stdev cutoff =  6.00\n"
    "    starting_level = 36.00\n"
    "starting_step_size =  4.00\n"
    "   final_step_size =  2.00\n"
    "\n"
    "n = 29614 runs\n"
    "across runs:   mean = 37.7670,  stderr = 0.0153,  stdev = 2.6281,   min = 29.3333,  max = 50.3333\n"
    "\n"
    "within runs:  rms(stdev_per_run) = 3.3428\n"
    "\n"
    "first index:   mean =  63.26,  stdev =   8.88      (main changepoints start trial-no.)\n"
    "     length:   mean =  36.04,  stdev =   7.03      (run length for last 12 changepoints)\n"
    "  end index:   mean =  98.30,  stdev =  11.30      (total run length, from first trial to last)\n"
    "  end index:    min =     63,    max =    159      (total run length, min and max)\n"
    "(In collation above: index vals starting at one, not zero)\n"
    "\n"
    "There were 29614 runs out of 30000 (or 98.71% of blocks) with stdevs less than 6.00\n"
    "\n"
    "---------------------------------------------------\n";

TEST_F(VantrelBinary, DefaultInvocationCompletesAndIsReproducible) {
  const Invocation first = run("");
  ASSERT_EQ(0, first.status) << first.err;
  EXPECT_EQ("", first.err);
  EXPECT_EQ(std::string(DEFAULT_PREAMBLE) + DEFAULT_REPORT + CLOSING, first.out);
  EXPECT_EQ("Globally across runs:  start_seed\tend_seed\n7777777\t1693882764",
            read("brisvald_randseed"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed"}), files());

  // Everything up to the closing lines is the same the second time.
  const Invocation second = run("");
  ASSERT_EQ(0, second.status);
  auto report_of = [](const std::string& out) { return out.substr(0, out.rfind("\nTime taken")); };
  EXPECT_EQ(report_of(first.out), report_of(second.out));
}

TEST_F(VantrelBinary, SeedFileRotatesOverTwoInvocations) {
  const Invocation first = run("11");
  ASSERT_EQ(0, first.status);
  const std::string first_seed_file = read("brisvald_randseed");
  EXPECT_EQ("Globally across runs:  start_seed\tend_seed\n11\t" + end_seed_of(first.out),
            first_seed_file);
  EXPECT_FALSE(exists("brisvald_randseed_bak"));
  const Invocation second = run("-5");
  ASSERT_EQ(0, second.status);
  EXPECT_EQ(first_seed_file, read("brisvald_randseed_bak"));
  EXPECT_EQ("Globally across runs:  start_seed\tend_seed\n-5\t" + end_seed_of(second.out),
            read("brisvald_randseed"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak"}), files());
}

TEST_F(VantrelBinary, EachDisplayOptionWithoutResultsFile) {
  struct Case {
    int display_opt;
    int traces, listings, run_lines, reports, rows;
    bool header;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, false}, {1, 20, 20, 20, 2, 0, false}, {2, 0, 0, 20, 2, 0, false},
      {3, 0, 0, 0, 2, 0, false}, {4, 0, 0, 0, 0, 2, true},
  };
  for (const Case& c : cases) {
    const Invocation inv = run(small_args(c.display_opt));
    ASSERT_EQ(0, inv.status) << c.display_opt << inv.err;
    EXPECT_EQ("", inv.err) << c.display_opt;
    EXPECT_EQ(0u, inv.out.find(DEFAULT_PREAMBLE)) << c.display_opt;
    EXPECT_TRUE(inv.out.ends_with(CLOSING)) << c.display_opt;
    EXPECT_EQ(c.traces, count_of(inv.out, "\nstarting run ")) << c.display_opt;
    EXPECT_EQ(c.traces, count_of(inv.out, "halting_criterion = TRUE\n")) << c.display_opt;
    EXPECT_EQ(c.listings, count_of(inv.out, "\nchangepoints:\n")) << c.display_opt;
    EXPECT_EQ(c.run_lines, count_of(inv.out, " of 20,  mean = ")) << c.display_opt;
    EXPECT_EQ(c.reports, count_of(inv.out, "global summary:\n")) << c.display_opt;
    EXPECT_EQ(c.rows, count_of(inv.out, "\ttest_pfn_coeffs_pfn1.txt\t1\t2\t")) << c.display_opt;
    EXPECT_EQ(c.header ? 1 : 0, count_of(inv.out, HEADER)) << c.display_opt;
    if (c.display_opt == 0) {
      EXPECT_EQ(std::string(DEFAULT_PREAMBLE) + CLOSING, inv.out);
    }
    if (c.header) {
      // The header comes before the runs, the two rows after them.
      const auto lines = lines_of(inv.out.substr(std::string(DEFAULT_PREAMBLE).size()));
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(std::string(HEADER), lines[0] + "\n");
      EXPECT_EQ(0u, lines[1].find("999.99\t20\t20\t100.00\t36.0000\t4.0000\t2.0000\t"));
      EXPECT_EQ(0u, lines[2].find("6.00\t"));
      EXPECT_EQ(36, fields_of(lines[1]));
    }
  }
}

TEST_F(VantrelBinary, EachDisplayOptionWithResultsFile) {
  struct Case {
    int display_opt;
    int file_traces, file_run_lines, file_reports, file_rows;
    bool file_header;
    int stdout_reports;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, false, 0}, {1, 20, 20, 2, 0, false, 0}, {2, 0, 20, 2, 0, false, 0},
      {3, 0, 0, 2, 0, false, 0}, {4, 0, 0, 0, 2, true, 0},    {5, 0, 0, 0, 2, true, 2},
  };
  for (const Case& c : cases) {
    const std::string name = "results" + std::to_string(c.display_opt) + ".txt";
    const Invocation inv = run(small_args(c.display_opt, name));
    ASSERT_EQ(0, inv.status) << c.display_opt << inv.err;
    EXPECT_EQ("", inv.err) << c.display_opt;
    ASSERT_TRUE(exists(name)) << c.display_opt;
    const std::string file = read(name);
    EXPECT_EQ(c.file_traces, count_of(file, "\nstarting run ")) << c.display_opt;
    EXPECT_EQ(c.file_traces, count_of(file, "\nchangepoints:\n")) << c.display_opt;
    EXPECT_EQ(c.file_run_lines, count_of(file, " of 20,  mean = ")) << c.display_opt;
    EXPECT_EQ(c.file_reports, count_of(file, "global summary:\n")) << c.display_opt;
    EXPECT_EQ(c.file_rows, count_of(file, "\ttest_pfn_coeffs_pfn1.txt\t1\t2\t")) << c.display_opt;
    EXPECT_EQ(c.file_header ? 0u : std::string::npos, file.find(HEADER)) << c.display_opt;
    if (c.display_opt == 0) {
      EXPECT_EQ("", file);
    }
    // Standard output keeps the listing, the description and the closing
    // lines, plus the text report of display option 5.
    EXPECT_EQ(0u, inv.out.find(DEFAULT_PREAMBLE)) << c.display_opt;
    EXPECT_TRUE(inv.out.ends_with(CLOSING)) << c.display_opt;
    EXPECT_EQ(c.stdout_reports, count_of(inv.out, "global summary:\n")) << c.display_opt;
    if (c.stdout_reports == 0) {
      EXPECT_EQ(std::string(DEFAULT_PREAMBLE) + CLOSING, inv.out) << c.display_opt;
    }
  }
}

TEST_F(VantrelBinary, RepeatedInvocationAppendsWithoutSecondHeader) {
  ASSERT_EQ(0, run(small_args(4, "r.txt")).status);
  const std::string once = read("r.txt");
  ASSERT_EQ(0, run(small_args(4, "r.txt")).status);
  const std::string rows = once.substr(std::string(HEADER).size());
  EXPECT_EQ(once + rows, read("r.txt"));
  EXPECT_EQ(3u, lines_of(once).size());
}

// A results file that is empty when the rows go in is a table without its
// header yet: it gets the header, as a new one would. A text report goes
// into an empty file as it is.
TEST_F(VantrelBinary, EmptyResultsFileGetsTheHeaderBeforeItsFirstRow) {
  ASSERT_EQ(0, run(small_args(4, "new.txt")).status);
  ASSERT_EQ(0, run(small_args(3, "new_report.txt")).status);
  write("r.txt", "");
  write("report.txt", "");
  ASSERT_EQ(0, run(small_args(4, "r.txt")).status);
  ASSERT_EQ(0, run(small_args(3, "report.txt")).status);
  EXPECT_EQ(read("new.txt"), read("r.txt"));
  EXPECT_EQ(read("new_report.txt"), read("report.txt"));
  EXPECT_EQ(std::string::npos, read("report.txt").find("#stdev_cutoff")) << read("report.txt");
}

TEST_F(VantrelBinary, SplitFilesOneNewOneExisting) {
  write("r.stdev_is_finite.txt", "old line\n");
  const Invocation inv = run(small_args(4, "r", 1));
  ASSERT_EQ(0, inv.status) << inv.err;
  const auto unlimited = lines_of(read("r.stdev_unlimited.txt"));
  const auto cutoff = lines_of(read("r.stdev_is_finite.txt"));
  ASSERT_EQ(2u, unlimited.size());
  EXPECT_EQ(std::string(HEADER), unlimited[0] + "\n");
  EXPECT_EQ(0u, unlimited[1].find("999.99\t20\t"));
  ASSERT_EQ(2u, cutoff.size());
  EXPECT_EQ("old line", cutoff[0]);
  EXPECT_EQ(0u, cutoff[1].find("6.00\t"));
  EXPECT_FALSE(exists("r"));
}

TEST_F(VantrelBinary, CutoffAbove999point99LeavesSecondSplitFileEmpty) {
  const Invocation inv = run(small_args(4, "r", 1, "1000"));
  ASSERT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(2u, lines_of(read("r.stdev_unlimited.txt")).size());
  EXPECT_EQ(std::string(HEADER), read("r.stdev_is_finite.txt"));
}

TEST_F(VantrelBinary, EmptyResultsFilename) {
  const Invocation one = run(small_args(5, "''"));
  ASSERT_EQ(0, one.status) << one.err;
  EXPECT_EQ(1, count_of(one.out, HEADER));
  EXPECT_EQ(2, count_of(one.out, "global summary:\n"));
  EXPECT_EQ(2, count_of(one.out, "\ttest_pfn_coeffs_pfn1.txt\t1\t2\t"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed"}), files());

  const Invocation split = run(small_args(4, "''", 1));
  ASSERT_EQ(0, split.status) << split.err;
  EXPECT_EQ(2u, lines_of(read(".stdev_unlimited.txt")).size());
  EXPECT_EQ(2u, lines_of(read(".stdev_is_finite.txt")).size());
}

TEST_F(VantrelBinary, ResultsFileErrors) {
  write("plain.txt", "x");
  fs::create_directory(dir() / "folder");
  fs::create_symlink("loop_b", dir() / "loop_a");
  fs::create_symlink("loop_a", dir() / "loop_b");
  const std::string too_long(300, 'n');
  const std::string too_long_err = "Error: cannot open results file " + too_long +
                                   ": File name too long\n"
                                   "\n\nResults-file error in main(). Early exit\n";
  struct Case {
    std::string results;
    std::string err;
  };
  const Case cases[] = {
      {"plain.txt/r.txt",
       "Error: cannot open results file plain.txt/r.txt: Not a directory\n"
       "\n\nResults-file error in main(). Early exit\n"},
      {"loop_a",
       "Error: cannot open results file loop_a: Too many levels of symbolic links\n"
       "\n\nResults-file error in main(). Early exit\n"},
      {too_long, too_long_err},
      {"missing/r.txt",
       "Error: cannot open results file missing/r.txt: No such file or directory\n"
       "\n\nResults-file error in main(). Early exit\n"},
      {"folder",
       "Error: cannot open results file folder: Is a directory\n"
       "\n\nResults-file error in main(). Early exit\n"},
  };
  for (const Case& c : cases) {
    const Invocation inv = run(small_args(4, c.results));
    EXPECT_EQ(1, inv.status) << c.results;
    EXPECT_EQ(c.err, inv.err) << c.results;
    EXPECT_EQ(DEFAULT_PREAMBLE, inv.out) << c.results;
    EXPECT_EQ((std::set<std::string>{"folder", "loop_a", "loop_b", "plain.txt"}), files())
        << c.results;
  }
  // The first split file opens, the second cannot: the first is closed and
  // the invocation ends the same way.
  fs::create_directory(dir() / "r.stdev_is_finite.txt");
  const Invocation inv = run(small_args(4, "r", 1));
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ(
      "Error: cannot open results file r.stdev_is_finite.txt: Is a directory\n"
      "\n\nResults-file error in main(). Early exit\n",
      inv.err);
  EXPECT_FALSE(exists("brisvald_randseed"));
}

// What a simulation with an always-correct observer ("1 2\n0 100\n") prints
// first, and the line of each of its runs, which all overrun.
const char* const ALWAYS_100_PREAMBLE =
    "\n"
    "no. of coefficients =  2  (stored in pfn_coeffs[0])\n"
    "pfn_coeffs[ 0] =       2.000000\n"
    "pfn_coeffs[ 1] =       0.000000\n"
    "pfn_coeffs[ 2] =     100.000000\n"
    "\n"
    "pfn[1] chosen: linear:  slope = 0.0000,  intercept = 100.0000\n"
    "\n";
const char* const EARLY_EXIT_LINE =
    "\n EARLY EXIT:  curr_trial = 384 >= 384 = MAX_TRIALS_PER_RUN\n";

TEST_F(VantrelBinary, AlwaysCorrectObserverGivesUpAfterTenRetries) {
  write("test_pfn_coeffs_flat.txt", "1 2\n0 100\n");
  write("brisvald_randseed", "old seed file");
  const Invocation inv = run("20 12 20 36 4 2 2 2 1 6 0 3 7777777 1 test_pfn_coeffs_flat.txt");
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ("Run array length exceeded too many times. Early exit\n\n", inv.err);
  std::string want = ALWAYS_100_PREAMBLE;
  const std::string early = EARLY_EXIT_LINE;
  for (int n = 1; n <= 10; ++n)
    want += early + "\nRun length exceeds array bounds:  overrun_ct = " + std::to_string(n) +
            ".  Trying again...\n";
  want += early + "\nRun length exceeds array bounds:  overrun_ct = 11.  Giving up.\n";
  EXPECT_EQ(want, inv.out);
  EXPECT_EQ("old seed file", read("brisvald_randseed"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed"}), files());
}

// The early-exit line of an overrun goes to the first results stream,
// except into a results file that receives rows: there it would break the
// table, so it goes to standard output beside the overrun message.
TEST_F(VantrelBinary, EarlyExitLineStaysOutOfTheResultsTable) {
  write("test_pfn_coeffs_flat.txt", "1 2\n0 100\n");
  const std::string preamble = ALWAYS_100_PREAMBLE;
  const std::string early = EARLY_EXIT_LINE;
  std::string messages, early_lines, both;
  for (int n = 1; n <= 11; ++n) {
    const std::string message =
        "\nRun length exceeds array bounds:  overrun_ct = " + std::to_string(n) +
        (n <= 10 ? ".  Trying again...\n" : ".  Giving up.\n");
    messages += message;
    early_lines += early;
    both += early + message;
  }
  struct Case {
    int display_opt;
    const char* results;  // "" for none
    std::string out;      // standard output
    std::string file;     // the results file r.txt; "-" when there is none
  };
  const Case cases[] = {
      {0, "r.txt", preamble + messages, early_lines},
      {3, "r.txt", preamble + messages, early_lines},
      {4, "r.txt", preamble + both, HEADER},
      {5, "r.txt", preamble + both, HEADER},
      {4, "", preamble + HEADER + both, "-"},
  };
  for (const Case& c : cases) {
    fs::remove(dir() / "r.txt");
    std::string args = "20 12 20 36 4 2 2 2 1 6 0 " + std::to_string(c.display_opt) +
                       " 7777777 1 test_pfn_coeffs_flat.txt";
    if (*c.results) args += std::string(" ") + c.results;
    const Invocation inv = run(args);
    EXPECT_EQ(1, inv.status) << c.display_opt << " " << c.results;
    EXPECT_EQ("Run array length exceeded too many times. Early exit\n\n", inv.err)
        << c.display_opt << " " << c.results;
    EXPECT_EQ(c.out, inv.out) << c.display_opt << " " << c.results;
    EXPECT_EQ(c.file, exists("r.txt") ? read("r.txt") : "-") << c.display_opt << " " << c.results;
  }
}

// Under every limit on its address space, from too little to load it to
// enough for the default 30000 runs, the program either completes or ends
// with the out-of-memory early exit, leaving whole rows only: never killed
// by a signal once it has begun (an uncaught std::bad_alloc aborted it once
// the runs were done, or before it wrote anything).
TEST_F(VantrelBinary, RunningOutOfMemoryIsAnEarlyExit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#else
  int early_exits = 0, completed = 0;
  for (int limit_kib = 2000; limit_kib <= 14000; limit_kib += 250) {
    const std::string limit = std::to_string(limit_kib);
    fs::remove(dir() / "r.txt");
    const int status = run_script(
        "(ulimit -v " + limit +
        "; exec \"$VANTREL\" 20 12 30000 36 4 2 2 2 1 6 0 4 7 1 test_pfn_coeffs_pfn1.txt "
        "r.txt) >out.txt 2>err.txt");
    const std::string out = read("out.txt"), err = read("err.txt");
    const std::string rows = exists("r.txt") ? read("r.txt") : "";
    // Whole rows: the header and any row, each ending in a line feed.
    EXPECT_TRUE(rows.empty() || (rows.starts_with(HEADER) && rows.ends_with("\n"))) << limit;
    if (status == 0) {
      ++completed;
      EXPECT_EQ(3, count_of(rows, "\n")) << limit;
      EXPECT_EQ("", err) << limit;
    } else if (out.empty() && rows.empty() && (status == 127 || status > 128) &&
               err.find("Not enough memory") == std::string::npos) {
      // Too little to start: the loader failed, or the kernel could not
      // set the process up.
    } else {
      ++early_exits;
      EXPECT_EQ(1, status) << limit << ": " << err;
      EXPECT_TRUE(err.ends_with("\n\nNot enough memory for the run arrays. Early exit\n"))
          << limit << ": " << err;
    }
  }
  EXPECT_GT(early_exits, 0);
  EXPECT_GT(completed, 0);
#endif
}

// An observer that is always right above level 48: a run that climbs there
// never turns again and overruns, one that stays below completes. The
// eleventh overrun of the invocation ends it, however the overruns fall
// over the repeats.
TEST_F(VantrelBinary, OverrunsAreCountedOverTheWholeInvocation) {
  write("test_pfn_coeffs_cliff.txt",
        "# falls with level, then 100 above 48\n1 6\n"
        "48 -2.5 165 1000 0 100\n");
  const Invocation inv = run("20 12 40 36 4 2 2 2 5 6 0 2 7777777 1 test_pfn_coeffs_cliff.txt");
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ("Run array length exceeded too many times. Early exit\n\n", inv.err);
  EXPECT_EQ(10, count_of(inv.out, ".  Trying again...\n"));
  const std::size_t first = inv.out.find("overrun_ct = 1.  Trying again...\n");
  const std::size_t last = inv.out.find("overrun_ct = 11.  Giving up.\n");
  ASSERT_NE(std::string::npos, first);
  ASSERT_NE(std::string::npos, last);
  // Completed runs lie between the first overrun and the last, so the
  // overruns came in several repeats, none of which overran eleven times.
  const std::string between = inv.out.substr(first, last - first);
  EXPECT_LE(2, count_of(between, " of 40,  mean = "));
  EXPECT_EQ(0, count_of(inv.out, "global summary:"));
  EXPECT_TRUE(files().empty());
}

// The missing file is named with the folder it was looked for in: the
// working folder for a plain name, with the name's own folder part added.
TEST_F(VantrelBinary, MissingCoefficientFile) {
  const std::string folder = fs::canonical(dir()).string();
  const struct {
    const char* name;
    std::string looked_in;
  } cases[] = {
      {"nowhere.txt", folder},
      {"sub/nowhere.txt", folder + "/sub"},
      {"/nonexistent/nowhere.txt", "/nonexistent"},
      {"/nowhere.txt", "/"},
  };
  for (const auto& c : cases) {
    const Invocation inv =
        run(std::string("20 12 20 36 4 2 2 2 1 6 0 3 7777777 1 ") + c.name + " r.txt");
    EXPECT_EQ(1, inv.status) << c.name;
    EXPECT_EQ(
        "Error in load_pfn_coeffs: Pfn-coefficient file does not exist.\n"
        "Error: no coefficient file " +
            std::string(c.name) + " in the folder " + c.looked_in +
            "\n"
            "\n\nProblems loading pfn coefficient file. Early exit\n",
        inv.err)
        << c.name;
    EXPECT_EQ("", inv.out) << c.name;
    EXPECT_TRUE(files().empty()) << c.name;
  }
}

TEST_F(VantrelBinary, UnknownFunctionNumber) {
  const Invocation inv = run("20 12 20 36 4 2 2 2 7 6 0 3 7777777 1 test_pfn_coeffs_pfn1.txt");
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ(
      "Error in initialize_pfn;  pfn_opt = 7,  pfn_arr[7] = NULL. \n\n"
      "Problems in initialize_pfn().  Early exit.\n\n",
      inv.err);
  EXPECT_TRUE(files().empty());
}

TEST_F(VantrelBinary, UsageVersionAndValidation) {
  const Invocation usage = run("-h");
  EXPECT_EQ(1, usage.status);
  EXPECT_EQ("", usage.out);
  EXPECT_EQ(0u, usage.err.find("\n\nUsage:\n\n"));
  const Invocation version = run("--version");
  EXPECT_EQ(1, version.status);
  EXPECT_EQ("\nvantrel  Version 1.00\n\n", version.out);
  const Invocation bad = run("20 13 20 36 4 2 2 5 1 6 0 3 7777777 1 test_pfn_coeffs_pfn1.txt");
  EXPECT_EQ(1, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_EQ(0u, bad.err.find("error 4: num_reversals_used (13) > NUM_REVERSALS_USED (12)\n"));
  EXPECT_TRUE(
      bad.err.ends_with("then recompile and rerun with the same program arguements\n"
                        "\nParameter problems in main().  Early exit.\n\n"));
  EXPECT_NE(std::string::npos, bad.err.find("error 20: adaptive_opt (5)"));
  EXPECT_TRUE(files().empty());
}

// Results that never reached the disk end the invocation like any other
// failure: after the whole simulation, the reason and the early-exit line,
// the seed file and its backup as they were, no closing lines.
TEST_F(VantrelBinary, FailedResultsWriteIsAnEarlyExit) {
  write("always100.txt", "1 2\n0 100\n");
  struct Case {
    const char* name;
    std::string args;
    std::string out_end, err;
  };
  const std::string full = "Error: writing results to /dev/full failed: No space left on device\n";
  const std::string results_exit = "\n\nResults-file error in main(). Early exit\n";
  const Case cases[] = {
      {"rows", small_args(4, "/dev/full"), DEFAULT_PREAMBLE, full + results_exit},
      {"text report", small_args(3, "/dev/full"), DEFAULT_PREAMBLE, full + results_exit},
      // The overruns' trace lines go to the results file: the eleventh
      // overrun's early exit comes first, then the lost writes.
      {"giving up", "20 12 1 36 4 2 2 2 1 6 0 0 1 1 always100.txt /dev/full",
       "overrun_ct = 11.  Giving up.\n",
       "Run array length exceeded too many times. Early exit\n\n" + full},
  };
  for (const Case& c : cases) {
    write("brisvald_randseed", "old seed file");
    write("brisvald_randseed_bak", "old backup");
    const Invocation inv = run(c.args);
    EXPECT_EQ(1, inv.status) << c.name;
    EXPECT_EQ(c.err, inv.err) << c.name;
    EXPECT_TRUE(inv.out.ends_with(c.out_end)) << c.name << inv.out;
    EXPECT_EQ("old seed file", read("brisvald_randseed")) << c.name;
    EXPECT_EQ("old backup", read("brisvald_randseed_bak")) << c.name;
  }
}

TEST_F(VantrelBinary, FullStandardOutputWithResultsIsAnEarlyExit) {
  write("brisvald_randseed", "old seed file");
  struct Case {
    int display_opt;
    const char* results;
    bool carries_results;
  };
  const Case cases[] = {
      {3, "", true}, {4, "", true}, {5, "r.txt", true}, {0, "", false}, {4, "r.txt", false}};
  for (const Case& c : cases) {
    const std::string cmd = "cd '" + dir().string() + "' && '" VANTREL_BIN "' " +
                            small_args(c.display_opt, c.results) + " >/dev/full 2>'" +
                            (dir() / "err.txt").string() + "'";
    const int raw = std::system(cmd.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (c.carries_results) {
      EXPECT_EQ(1, status) << c.display_opt;
      EXPECT_EQ(
          "Error: writing results to standard output failed: No space left on device\n"
          "\n\nResults-file error in main(). Early exit\n",
          read("err.txt"))
          << c.display_opt;
      EXPECT_EQ("old seed file", read("brisvald_randseed")) << c.display_opt;
    } else {
      // Only the listing and the closing lines are lost: they are no results.
      EXPECT_EQ(0, status) << c.display_opt;
      EXPECT_EQ("", read("err.txt")) << c.display_opt;
      EXPECT_NE("old seed file", read("brisvald_randseed")) << c.display_opt;
      write("brisvald_randseed", "old seed file");
    }
  }
}

TEST_F(VantrelBinary, SeedFileThatCannotBeWritten) {
  // Nothing can be created in /proc, not even by root.
  const std::string coeffs = (dir() / "test_pfn_coeffs_pfn1.txt").string();
  const Invocation inv = run("20 12 20 36 4 2 2 2 1 6 0 0 7777777 1 '" + coeffs + "'", "/proc");
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ("Error: cannot write seed file ./brisvald_randseed: No such file or directory\n",
            inv.err);
  EXPECT_TRUE(inv.out.ends_with(CLOSING));
}

// A row that a full disk or the file-size limit cuts short stays as a
// fragment; the next row goes on a line of its own, and the invocation whose
// write failed says so and ends with status 1 (not killed by SIGXFSZ).
TEST_F(VantrelBinary, ShortWriteIsReportedAndTheNextRowStartsOnItsOwnLine) {
  ASSERT_EQ(0, run(small_args(4, "r.txt")).status);
  const std::vector<std::string> lines = lines_of(read("r.txt"));
  ASSERT_EQ(3u, lines.size());
  // Padded to 1000 bytes: `ulimit -f 1` (1024 bytes) then cuts the next
  // row after 24.
  const std::string rows = read("r.txt");
  const std::string before = rows + "#" + std::string(1000 - 2 - rows.size(), 'p') + "\n";
  write("r.txt", before);
  const std::string fragment = lines[1].substr(0, 24);

  EXPECT_EQ(1, run_script("(ulimit -f 1; exec \"$VANTREL\" " + small_args(4, "r.txt") +
                          " >/dev/null 2>err.txt)"));
  EXPECT_EQ(
      "Error: writing results to r.txt failed: File too large\n"
      "\n\nResults-file error in main(). Early exit\n",
      read("err.txt"));
  EXPECT_EQ(before + fragment, read("r.txt"));

  ASSERT_EQ(0, run(small_args(4, "r.txt")).status);
  EXPECT_EQ(before + fragment + "\n" + lines[1] + "\n" + lines[2] + "\n", read("r.txt"));
}

// Started with a standard stream closed, the program must not let a
// results file take its descriptor.
TEST_F(VantrelBinary, ClosedStandardStreamsNeverBecomeTheResultsFile) {
  write("always100.txt", "1 2\n0 100\n");
  ASSERT_EQ(0, run(small_args(4, "ref.txt")).status);
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string file;
  };
  const Case cases[] = {
      {"standard output", small_args(4, "r.txt") + " >&-", 0, read("ref.txt")},
      {"standard error", "20 12 1 36 4 2 2 2 1 6 0 4 1 1 always100.txt r.txt 2>&-", 1, HEADER},
      {"both", small_args(4, "r.txt") + " >&- 2>&-", 0, read("ref.txt")},
  };
  for (const Case& c : cases) {
    fs::remove(dir() / "r.txt");
    EXPECT_EQ(c.status, run_script("\"$VANTREL\" " + c.command + " </dev/null")) << c.name;
    EXPECT_EQ(c.file, read("r.txt")) << c.name;
  }
}

// Through a pipe or a FIFO the coefficient file cannot be seeked; it must
// load as it does from a regular file, and a token no number read can pass
// must still end the pass at once.
TEST_F(VantrelBinary, CoefficientFileThroughPipeOrFifo) {
  std::string sets = "# eleven sets of a linear observer\n# slope, intercept\n11 2\n";
  for (int set = 1; set <= 11; ++set) sets += "-2.5 " + std::to_string(160 + set) + "\n";
  write("test_pfn_coeffs_sets.txt", sets);
  write("test_pfn_coeffs_stuck.txt", " 2147483647 60\nx\n");
  const std::string set3 = "20 12 20 36 4 2 2 2 1 6 0 0 7777777 3 ";
  const Invocation regular = run(set3 + "test_pfn_coeffs_sets.txt");
  ASSERT_EQ(0, regular.status) << regular.err;
  ASSERT_NE(std::string::npos, regular.out.find("pfn_coeffs[ 2] =     163.000000\n"));

  const std::string stuck =
      "Error in load_pfn_coeffs: Didn't find selected coefficient set in coefficient file.\n\n"
      "\n\nProblems loading pfn coefficient file. Early exit\n";
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"process substitution", "\"$VANTREL\" " + set3 + "<(cat test_pfn_coeffs_sets.txt)", 0,
       regular.out, ""},
      {"FIFO",
       "mkfifo fifo && (cat test_pfn_coeffs_sets.txt >fifo &) && \"$VANTREL\" " + set3 + "fifo", 0,
       regular.out, ""},
      // Without the early end this pass makes some 10^11 reads (hours).
      {"stuck token through a pipe",
       "timeout 60 \"$VANTREL\" 20 12 20 36 4 2 2 2 1 6 0 0 7777777 2147483647 "
       "<(cat test_pfn_coeffs_stuck.txt)",
       1, "", stuck},
  };
  for (const Case& c : cases) {
    fs::remove(dir() / "fifo");
    const int status = run_script(c.script + " >out.txt 2>err.txt");
    EXPECT_EQ(c.status, status) << c.name;
    EXPECT_EQ(c.out, whole_seconds_as_zero(read("out.txt"))) << c.name;
    EXPECT_EQ(c.err, read("err.txt")) << c.name;
  }
}

// A results file named through a symlink to nothing is new: the file the
// link points to is created with the header, as fopen(name, "w") would.
TEST_F(VantrelBinary, DanglingSymlinkAsNewResultsFileGetsItsHeader) {
  ASSERT_EQ(0, run(small_args(4, "ref.txt")).status);
  fs::create_directory(dir() / "sub");
  struct Case {
    const char* link;
    const char* points_to;
    const char* created;  // "" when the invocation must fail
  };
  const Case cases[] = {
      {"r.txt", "target.txt", "target.txt"},
      {"sub/r.txt", "target.txt", "sub/target.txt"},  // relative to the link's folder
      {"chain.txt", "r.txt", "target.txt"},           // a link to the first link
      {"lost.txt", "nofolder/target.txt", ""},
  };
  for (const Case& c : cases) {
    fs::remove(dir() / "target.txt");
    fs::remove(dir() / "r.txt");
    fs::create_symlink(c.points_to, dir() / c.link);
    if (std::string(c.link) == "chain.txt") fs::create_symlink("target.txt", dir() / "r.txt");
    const Invocation inv = run(small_args(4, c.link));
    if (*c.created) {
      EXPECT_EQ(0, inv.status) << c.link << inv.err;
      EXPECT_EQ(read("ref.txt"), read(c.created)) << c.link;
    } else {
      EXPECT_EQ(1, inv.status) << c.link;
      EXPECT_EQ(std::string("Error: cannot open results file ") + c.link +
                    ": No such file or directory\n\n\nResults-file error in main(). Early exit\n",
                inv.err);
    }
    EXPECT_TRUE(fs::is_symlink(dir() / c.link)) << c.link;
  }
}

// New files get what fopen(name, "w") gives: the umask, or the folder's
// default ACL, which takes its place (here: group may write).
TEST_F(VantrelBinary, NewFilesGetThePermissionsOfTheFolder) {
  struct Case {
    const char* name;
    bool group_write_acl;
    const char* umask;
    mode_t want;
  };
  const Case cases[] = {
      {"umask 022", false, "022", 0644},
      {"umask 027", false, "027", 0640},
      {"default ACL g::rw under umask 022", true, "022", 0664},
  };
  for (const Case& c : cases) {
    const fs::path work = dir() / (std::string("w") + c.umask + (c.group_write_acl ? "acl" : ""));
    fs::create_directory(work);
    fs::copy_file(dir() / "test_pfn_coeffs_pfn1.txt", work / "test_pfn_coeffs_pfn1.txt");
    if (c.group_write_acl) {
      // The extended attribute's form: version 2, then (tag, permissions,
      // id) per entry: owner rw-, group rw-, other r--.
      const std::uint32_t header = 2;
      const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
      } entries[] = {{0x01, 6, 0xffffffff}, {0x04, 6, 0xffffffff}, {0x20, 4, 0xffffffff}};
      std::string acl(reinterpret_cast<const char*>(&header), sizeof header);
      acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
      if (setxattr(work.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    }
    // Twice: the second run makes the backup of the seed file.
    for (int twice = 0; twice < 2; ++twice)
      ASSERT_EQ(0, run_script("cd '" + work.string() + "' && umask " + c.umask +
                              " && \"$VANTREL\" " + small_args(4, "r.txt") + " >/dev/null"))
          << c.name;
    for (const char* file : {"r.txt", "brisvald_randseed", "brisvald_randseed_bak"}) {
      struct stat info;
      ASSERT_EQ(0, stat((work / file).c_str(), &info)) << c.name << file;
      EXPECT_EQ(c.want, info.st_mode & 0777) << c.name << " " << file;
    }
  }
}

// A kill at any moment leaves a whole seed file and never a results file
// without its header. strace kills the program at the named system call.
TEST_F(VantrelBinary, KilledWhileWritingItsFilesLeavesThemWhole) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  struct Case {
    const char* name;
    std::string args;
    const char* kill_at;          // strace's inject expression
    const char* seed_file;        // what the seed file then holds; nullptr: the new one
    std::set<std::string> files;  // what the folder then holds; {}: not checked
  };
  const std::set<std::string> untouched = {"brisvald_randseed", "brisvald_randseed_bak"};
  const Case cases[] = {
      // display_opt 0 writes nothing before the seed file: its text is the
      // first write.
      {"writing the seed file", small_args(0), "write:signal=KILL:when=1", "old seed file",
       untouched},
      {"writing the header of a new results file", small_args(4, "r.txt"),
       "write:signal=KILL:when=1", "old seed file", untouched},
      {"syncing the new seed file", small_args(0), "fdatasync:signal=KILL:when=1", "old seed file",
       untouched},
      {"linking the new seed file beside its name", small_args(0), "linkat:signal=KILL:when=1",
       "old seed file", untouched},
      // A kill between linking the new seed file beside its name and the
      // exchange may leave that private name.
      {"exchanging the new seed file with the old",
       small_args(0),
       "renameat2:signal=KILL:when=1",
       "old seed file",
       {}},
      // Once exchanged, the new seed file is in place and the old one under
      // the private name, which a kill before its rename leaves behind.
      {"renaming the old seed file to the backup",
       small_args(0),
       "rename:signal=KILL:when=1",
       nullptr,
       {}},
  };
  ASSERT_EQ(0, run(small_args(0)).status);
  const std::string new_seed_file = read("brisvald_randseed");
  for (const Case& c : cases) {
    for (const std::string& name : files()) fs::remove(dir() / name);
    write("brisvald_randseed", "old seed file");
    write("brisvald_randseed_bak", "old backup");
    const int status = run_script("strace -f -qq -o /dev/null -e inject=" + std::string(c.kill_at) +
                                  " \"$VANTREL\" " + c.args + " >/dev/null 2>&1");
    EXPECT_EQ(128 + 9, status) << c.name;
    EXPECT_EQ(c.seed_file ? c.seed_file : new_seed_file, read("brisvald_randseed")) << c.name;
    EXPECT_EQ("old backup", read("brisvald_randseed_bak")) << c.name;
    if (!c.files.empty()) {
      EXPECT_EQ(c.files, files()) << c.name;
    }
    for (const std::string& name : files())
      EXPECT_NE(0u, name.rfind("brisvald_randseed_bak.", 0)) << c.name << ": " << name;
  }
}

// The seed file is on the device before it gets its name (the power-cut
// promise), takes the name in one exchange with the old one, and the old
// one becomes the backup; where the exchange is refused (here by strace,
// as some file systems refuse it), and where hard links are refused too,
// the seed file still rotates.
TEST_F(VantrelBinary, SeedFileIsSyncedThenExchangedWithTheOldOne) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  const std::string no_leak_check =
      "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n";
  ASSERT_EQ(0, run(small_args(0)).status);
  const std::string seed_file = read("brisvald_randseed");
  const struct {
    const char* name;
    const char* refused;  // strace's inject expressions
    std::vector<std::string> calls;
  } cases[] = {
      {"exchange",
       "",
       {"write({fd}, \"Globally across runs:", "fdatasync({fd})", "linkat(", "close({fd})",
        "renameat2(AT_FDCWD, \"./brisvald_randseed.", "RENAME_EXCHANGE) = 0",
        "rename(\"./brisvald_randseed.", "\"./brisvald_randseed_bak\") = 0"}},
      {"exchange refused",
       "-e inject=renameat2:error=EINVAL",
       {"write({fd}, \"Globally across runs:", "fdatasync({fd})", "linkat(",
        "RENAME_EXCHANGE) = -1", "link(\"./brisvald_randseed\", \"./brisvald_randseed_bak\") = 0",
        "rename(\"./brisvald_randseed.", "\"./brisvald_randseed\") = 0"}},
      {"exchange and hard links refused",
       "-e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM",
       {"write({fd}, \"Globally across runs:", "fdatasync({fd})", "RENAME_EXCHANGE) = -1",
        "rename(\"./brisvald_randseed\", \"./brisvald_randseed_bak\") = 0",
        "rename(\"./brisvald_randseed.", "\"./brisvald_randseed\") = 0"}},
  };
  for (const auto& c : cases) {
    write("brisvald_randseed", "old seed file");
    write("brisvald_randseed_bak", "old backup");
    ASSERT_EQ(0, run_script(no_leak_check +
                            "strace -qq -o calls.txt -e trace=write,fdatasync,link,linkat,close,"
                            "rename,renameat2 " +
                            c.refused + " \"$VANTREL\" " + small_args(0) + " >/dev/null"))
        << c.name;
    // The calls of the seed file, in this order, {fd} the descriptor its
    // text is written to.
    const std::string calls = read("calls.txt");
    fs::remove(dir() / "calls.txt");
    std::smatch written;
    ASSERT_TRUE(std::regex_search(calls, written,
                                  std::regex("\nwrite\\(([0-9]+), \"Globally across runs:")))
        << c.name << calls;
    std::size_t at = static_cast<std::size_t>(written.position(0));
    for (std::string call : c.calls) {
      if (const std::size_t fd = call.find("{fd}"); fd != std::string::npos)
        call.replace(fd, 4, written[1].str());
      at = at == std::string::npos ? at : calls.find(call, at);
      EXPECT_NE(std::string::npos, at) << c.name << ": no " << call << " in order in\n" << calls;
    }
    EXPECT_EQ(seed_file, read("brisvald_randseed")) << c.name;
    EXPECT_EQ("old seed file", read("brisvald_randseed_bak")) << c.name;
    EXPECT_EQ((std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak"}), files())
        << c.name;
  }
}

// A folder under the name of the seed file or of its backup is the user's:
// it is named with the reason, nothing is moved or removed, and the
// invocation, whose results were written, ends with status 1.
TEST_F(VantrelBinary, SeedFileThatIsAFolderIsLeftAlone) {
  const struct {
    const char* folder;
    const char* file;
  } cases[] = {{"brisvald_randseed", "brisvald_randseed_bak"},
               {"brisvald_randseed_bak", "brisvald_randseed"}};
  for (const auto& c : cases) {
    for (const std::string& name : files()) fs::remove_all(dir() / name);
    fs::create_directory(dir() / c.folder);
    write(std::string(c.folder) + "/inside.txt", "the user's");
    write(c.file, "the other file");
    const Invocation inv = run(small_args(0));
    EXPECT_EQ(1, inv.status) << c.folder;
    EXPECT_EQ("Error: cannot write seed file ./" + std::string(c.folder) + ": Is a directory\n",
              inv.err);
    EXPECT_TRUE(inv.out.ends_with(CLOSING)) << inv.out;
    EXPECT_EQ("the user's", read(std::string(c.folder) + "/inside.txt")) << c.folder;
    EXPECT_EQ("the other file", read(c.file)) << c.folder;
    EXPECT_EQ((std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak"}), files())
        << c.folder;
  }
}

// Where links cannot be made (FAT, some network shares; here strace makes
// every link fail), a new results file still gets its header and the seed
// file still rotates.
TEST_F(VantrelBinary, FileSystemWithoutLinksStillGetsHeaderAndSeedFile) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  ASSERT_EQ(0, run(small_args(4, "ref.txt")).status);
  const std::string seed_file = read("brisvald_randseed");
  fs::remove(dir() / "brisvald_randseed");
  write("brisvald_randseed", "old seed file");
  // LeakSanitizer cannot run under ptrace: the sanitizer build goes without.
  EXPECT_EQ(0, run_script("export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                          "strace -f -qq -o /dev/null -e inject=link,linkat:error=EPERM "
                          "\"$VANTREL\" " +
                          small_args(4, "r.txt") + " >/dev/null"));
  EXPECT_EQ(read("ref.txt"), read("r.txt"));
  EXPECT_EQ(seed_file, read("brisvald_randseed"));
  EXPECT_EQ("old seed file", read("brisvald_randseed_bak"));
  EXPECT_EQ(
      (std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak", "r.txt", "ref.txt"}),
      files());
}

// A seed file whose close fails (a write the file system accepted but
// could not keep) is not written: strace fails the program's last close,
// the new seed file's, with EIO.
TEST_F(VantrelBinary, SeedFileWhoseCloseFailsIsAFailure) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  const std::string no_leak_check =
      "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n";
  ASSERT_EQ(0,
            run_script(no_leak_check + "strace -f -qq -o closes.txt -e trace=close \"$VANTREL\" " +
                       small_args(0) + " >/dev/null"));
  const int n_closes = count_of(read("closes.txt"), "close(");
  fs::remove(dir() / "closes.txt");
  const std::string seed_file = read("brisvald_randseed");
  ASSERT_NE("", seed_file);
  EXPECT_EQ(
      1, run_script(no_leak_check + "strace -f -qq -o /dev/null -e inject=close:error=EIO:when=" +
                    std::to_string(n_closes) + " \"$VANTREL\" " + small_args(0) +
                    " >/dev/null 2>err.txt"));
  EXPECT_EQ("Error: cannot write seed file ./brisvald_randseed: Input/output error\n",
            read("err.txt"));
  fs::remove(dir() / "err.txt");
  EXPECT_EQ(seed_file, read("brisvald_randseed"));
  // Nothing moved: the backup is made only once the new file has its name.
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed"}), files());
}

// The seed file another invocation renames a new one over while this one
// links it as the backup is gone by then: here strace makes the link after
// the old backup's removal fail so. The link is made again, to the new
// file, and a backup is there in the end.
TEST_F(VantrelBinary, BackupIsMadeAgainWhenTheSeedFileIsReplacedMeanwhile) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  write("brisvald_randseed", "old seed file");
  write("brisvald_randseed_bak", "old backup");
  EXPECT_EQ(0, run_script("export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                          "strace -f -qq -o /dev/null -e inject=link:error=ENOENT:when=2 "
                          "\"$VANTREL\" " +
                          small_args(0) + " >/dev/null"));
  EXPECT_EQ("old seed file", read("brisvald_randseed_bak"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak"}), files());
}

// Without hard links or exclusive renames a new results file is made under
// its name and gets its header after that: another invocation may append a
// row in between, while strace holds the header's write back, or the lock
// the header is written under (before that lock is taken, the file is
// empty and unlocked). Neither the rows nor the header may be lost, and
// the header is the first line.
TEST_F(VantrelBinary, HeaderOfANewFileNeverGoesOverAnotherInvocationsRow) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  fs::create_directory(dir() / "other");
  write("other/test_pfn_coeffs_pfn1.txt", DEFAULT_COEFFS);
  const std::string table = (dir() / "r.txt").string();
  for (const char* held_back : {"write", "flock"}) {
    fs::remove(table);
    ASSERT_EQ(
        0,
        run_script("export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                   "strace -f -qq -o /dev/null -P '" +
                   table +
                   "' -e inject=link,linkat:error=EPERM -e inject=renameat2:error=EINVAL "
                   "-e inject=" +
                   held_back + ":delay_enter=2000000:when=1 \"$VANTREL\" " + small_args(4, table) +
                   " >/dev/null 2>&1 &\n"
                   "sleep 0.5\n"
                   "(cd other && \"$VANTREL\" 20 12 20 36 4 2 2 2 1 6 0 4 55 1 "
                   "test_pfn_coeffs_pfn1.txt ../r.txt >/dev/null) || exit 1\n"
                   "wait $! || exit 2\n"))
        << held_back;
    const std::vector<std::string> lines = lines_of(read("r.txt"));
    ASSERT_EQ(5u, lines.size()) << held_back << "\n" << read("r.txt");
    EXPECT_EQ(test_support::EXPECTED_RESULTS_HEADER, lines[0]) << held_back;
    int rows_of_seed_55 = 0;
    for (std::size_t idx = 1; idx < lines.size(); ++idx) {
      EXPECT_EQ(34 + 2, fields_of(lines[idx])) << lines[idx];
      if (lines[idx].find("\t55\t") != std::string::npos) ++rows_of_seed_55;
    }
    EXPECT_EQ(2, rows_of_seed_55) << held_back;
  }
}

// The coefficient file's name is a field of every results row: with a tab
// or a line break in it no reader could split the rows, so display options
// 4 and 5 refuse it before the file is opened; others keep it.
TEST_F(VantrelBinary, CoefficientFileNameThatWouldBreakTheRows) {
  write("tab\there.txt", DEFAULT_COEFFS);
  const std::string refused =
      "Error: the coefficient file name may not contain a tab or a line break when results "
      "rows are written\n\n\nProblems loading pfn coefficient file. Early exit\n";
  struct Case {
    int display_opt;
    const char* name;  // in bash's $'...' quoting
    int status;
    bool refused;
  };
  const Case cases[] = {
      {4, "tab\\there.txt", 1, true},       {5, "tab\\there.txt", 1, true},
      {4, "no\\nsuch\\rfile.txt", 1, true}, {3, "tab\\there.txt", 0, false},
      {1, "tab\\there.txt", 0, false},
  };
  for (const Case& c : cases) {
    const int status =
        run_script("\"$VANTREL\" 20 12 20 36 4 2 2 2 1 6 0 " + std::to_string(c.display_opt) +
                   " 7777777 1 $'" + c.name + "' r.txt >out.txt 2>err.txt");
    EXPECT_EQ(c.status, status) << c.display_opt << c.name;
    if (c.refused) {
      EXPECT_EQ(refused, read("err.txt")) << c.display_opt << c.name;
      EXPECT_EQ("", read("out.txt")) << c.display_opt << c.name;
      EXPECT_FALSE(exists("r.txt")) << c.display_opt << c.name;
    } else {
      EXPECT_EQ("", read("err.txt")) << c.display_opt << c.name;
    }
    fs::remove(dir() / "r.txt");
  }
}

// The quadratic and cubic multiply each coefficient by its power of the
// level. (c2*X)*X would print 75.45 and 74.76 below, and 70.00 where the
// cube of 1e103 overflows, where 0 * inf makes the answer incorrect.
TEST_F(VantrelBinary, QuadraticAndCubicTraceTheirPowersTimesCoefficients) {
  write("test_pfn_coeffs_q.txt", "1 3\n-0.02 0.01 99.605\n");
  const Invocation quadratic = run("0 1 1 35 0.5 0.5 2 2 2 6 0 1 5 1 test_pfn_coeffs_q.txt");
  ASSERT_EQ(0, quadratic.status) << quadratic.err;
  EXPECT_NE(
      std::string::npos,
      quadratic.out.find("trial   X correct change_idx cutpoint    temp   step_size  direction\n"
                         "  0    35    1       -1        75.46   > 27.47      0          1\n"
                         "  1    35    1  .^   -1        75.46   >  4.65      0          1\n"
                         "  2    36    0 *.v    0        74.75 <   99.28      0         -1\n"
                         "halting_criterion = TRUE\n"))
      << quadratic.out;

  write("test_pfn_coeffs_c.txt", "1 4\n0 0 0 70\n");
  const Invocation cubic = run("0 1 1 1e103 1e103 1e103 2 2 3 6 0 1 5 1 test_pfn_coeffs_c.txt");
  ASSERT_EQ(0, cubic.status) << cubic.err;
  const std::vector<std::string> lines = lines_of(cubic.out);
  const auto first_trial = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("  0   1000000000000000001915", 0) == 0;
  });
  ASSERT_NE(lines.end(), first_trial) << cubic.out;
  EXPECT_NE(std::string::npos, first_trial->find("    0  .v   -1          nan  =  27.47  "))
      << *first_trial;
  ASSERT_NE(lines.end(), first_trial + 1);
  EXPECT_EQ(0u, first_trial[1].find("  1     0    1   v   -1        70.00   >  4.65  "))
      << first_trial[1];
}

// One main changepoint makes the within-run stdev 0/0, which x86 gives the
// sign bit; the run line, the report and the rows print it as "nan".
TEST_F(VantrelBinary, NotANumberPrintsWithoutSign) {
  const std::string args = "0 1 1 36 4 2 2 2 1 6 0 ";
  const Invocation report = run(args + "2 7777777 1 test_pfn_coeffs_pfn1.txt");
  ASSERT_EQ(0, report.status) << report.err;
  EXPECT_NE(std::string::npos,
            report.out.find("\nrun  1 of  1,  mean = 36.00,  stdev =  nan,   min = 36.00,  "
                            "max = 36.00,  end_seed = 1209832457\n"));
  EXPECT_NE(std::string::npos,
            report.out.find("\nacross runs:   mean =   nan,  stderr =  nan,  stdev =  nan,   "));
  EXPECT_NE(std::string::npos, report.out.find("\nwithin runs:  rms(stdev_per_run) =  nan\n"));
  EXPECT_EQ(std::string::npos, report.out.find("-nan")) << report.out;

  const Invocation rows = run(args + "4 7777777 1 test_pfn_coeffs_pfn1.txt");
  ASSERT_EQ(0, rows.status) << rows.err;
  EXPECT_NE(std::string::npos,
            rows.out.find("\n999.99\t0\t1\t0.00\t36.0000\t4.0000\t2.0000\tnan\tnan\tnan\t"));
  EXPECT_EQ(std::string::npos, rows.out.find("-nan")) << rows.out;
}

}  // namespace
}  // namespace vantrel
