#include "results/results_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers.h"
#include "results/seed_file.h"
#include "results/whole_file.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Opening: the header goes into a new file only, with rows to come.
TEST(OpenResultsStreams, HeaderOnlyIntoANewFileThatGetsRows) {
  test_support::ScopedTempDir dir;
  const std::string old_file = dir.write_file("old.txt", "kept\n");
  const std::string new_file = (dir.path() / "new.txt").string();
  const std::string report_file = (dir.path() / "report.txt").string();
  const std::string header = std::string(test_support::EXPECTED_RESULTS_HEADER) + "\n";
  for (const std::string& name : {old_file, new_file}) {
    ResultsStreams streams;
    ASSERT_EQ(0, open_results_streams(plan_outputs(4, true, false, 0), name, streams)) << name;
    EXPECT_EQ(name, streams.first.name());
    EXPECT_EQ(nullptr, streams.second.file());
    EXPECT_TRUE(close_results_files(streams));
  }
  EXPECT_EQ("kept\n", test_support::read_text(old_file));
  EXPECT_EQ(header, test_support::read_text(new_file));
  ResultsStreams streams;
  ASSERT_EQ(0, open_results_streams(plan_outputs(3, true, false, 0), report_file, streams));
  EXPECT_TRUE(close_results_files(streams));
  EXPECT_EQ("", test_support::read_text(report_file));
}

// A results-file error names the file and the reason, and leaves no file
// open: the first of a split pair is closed again when the second fails.
TEST(OpenResultsStreams, FailuresNameTheFileAndLeaveNothingOpen) {
  test_support::ScopedTempDir dir;
  dir.write_file("plain.txt", "x");
  fs::create_directory(dir.path() / "r.stdev_is_finite.txt");
  struct Case {
    std::string results;
    int save_separately_flag;
    std::string err;
  };
  const std::string folder = dir.path().string() + "/";
  const Case cases[] = {
      {folder + "missing/r.txt", 0,
       "Error: cannot open results file " + folder + "missing/r.txt: No such file or directory\n"},
      {folder + "plain.txt/r.txt", 0,
       "Error: cannot open results file " + folder + "plain.txt/r.txt: Not a directory\n"},
      {folder + "r", 1,
       "Error: cannot open results file " + folder + "r.stdev_is_finite.txt: Is a directory\n"},
  };
  for (const Case& c : cases) {
    ResultsStreams streams;
    test_support::CapturedStream err(stderr);
    EXPECT_EQ(-1, open_results_streams(plan_outputs(4, true, false, c.save_separately_flag),
                                       c.results, streams))
        << c.results;
    EXPECT_EQ(c.err, err.text()) << c.results;
    EXPECT_EQ(nullptr, streams.first.file()) << c.results;
    EXPECT_EQ(nullptr, streams.second.file()) << c.results;
  }
  // The first split file was made, with its header, before the second failed.
  EXPECT_TRUE(fs::exists(dir.path() / "r.stdev_unlimited.txt"));
}

// Without a results file the header goes to standard output at once.
TEST(OpenResultsStreams, WithoutAFileTheHeaderGoesToStandardOutput) {
  ResultsStreams streams;
  test_support::CapturedStream out(stdout);
  ASSERT_EQ(0, open_results_streams(plan_outputs(4, false, true, 0), "", streams));
  EXPECT_EQ(std::string(test_support::EXPECTED_RESULTS_HEADER) + "\n", out.text());
  EXPECT_EQ(stdout, streams.file(Destination::first_file) == nullptr
                        ? streams.file(Destination::standard_output)
                        : nullptr);
  EXPECT_EQ(nullptr, streams.at(Destination::none));
}

// A file made whole under a name that is free, never over one that is
// taken; the link replacing a name leaves no other name behind.
TEST(WholeFile, PublishesOnlyUnderAFreeNameAndLinksWithoutLeftovers) {
  test_support::ScopedTempDir dir;
  const std::string name = (dir.path() / "f.txt").string();
  UnpublishedFile first;
  ASSERT_EQ(0, first.write(name, "first"));
  EXPECT_EQ(1, first.publish_exclusive(name));
  UnpublishedFile second;
  ASSERT_EQ(0, second.write(name, "second"));
  EXPECT_EQ(0, second.publish_exclusive(name));
  EXPECT_EQ("first", test_support::read_text(name));

  const std::string other = dir.write_file("g.txt", "other");
  EXPECT_EQ(0, link_over(name, other));
  EXPECT_EQ("first", test_support::read_text(other));
  // Without a file to link, the name stays as it was.
  EXPECT_EQ(-1, link_over((dir.path() / "none").string(), other));
  EXPECT_EQ("first", test_support::read_text(other));
  int n_entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++n_entries;
  }
  EXPECT_EQ(2, n_entries);
}

}  // namespace
}  // namespace vantrel
