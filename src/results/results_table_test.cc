#include "results/results_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "helpers.h"

namespace vantrel {
namespace {

TEST(WriteRow, RowAlwaysStartsOnItsOwnLine) {
  struct Case {
    const char* name;
    const char* before;
    const char* header_line;  // the table's header, or nullptr
    const char* want;
  };
  const Case cases[] = {
      {"empty file", "", nullptr, "1\t2\n"},
      {"after a whole row", "#h\n", nullptr, "#h\n1\t2\n"},
      {"after a fragment a full disk left", "#h\n6.9", nullptr, "#h\n6.9\n1\t2\n"},
      // A table that another invocation made and has not yet given its
      // header: the first row brings it.
      {"empty table", "", "#h", "#h\n1\t2\n"},
      {"table with its header", "#h\n", "#h", "#h\n1\t2\n"},
      {"table after a fragment", "#h\n6.9", "#h", "#h\n6.9\n1\t2\n"},
  };
  test_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write_file("r.txt", c.before);
    ResultsStream table;
    ASSERT_EQ(0, table.open(path, c.header_line)) << c.name;
    EXPECT_EQ(path, table.name()) << c.name;
    table.write_row("1\t2\n");
    EXPECT_EQ(0, table.finish()) << c.name;
    EXPECT_EQ(0, table.error()) << c.name;
    EXPECT_EQ(nullptr, table.file()) << c.name;
    EXPECT_EQ(c.want, test_support::read_text(path)) << c.name;
  }
}

// A full disk: the first failure's reason is kept through later writes and
// the close, and reported with the file's name.
TEST(ResultsStream, KeepsTheFirstFailureOfAFullDisk) {
  ResultsStream table;
  ASSERT_EQ(0, table.open("/dev/full"));
  table.write_row("1\t2\n");
  EXPECT_EQ(ENOSPC, table.error());
  table.write_text(std::string(3 << 20, 'x'));  // more than the buffer holds
  table.write_row("3\t4\n");
  EXPECT_EQ(-1, table.finish());
  EXPECT_EQ(ENOSPC, table.error());
  EXPECT_EQ(0, table.finish());  // closed once: nothing more to report
  test_support::CapturedStream err(stderr);
  report_failed_writes(table);
  EXPECT_EQ("Error: writing results to /dev/full failed: No space left on device\n", err.text());
}

// A report that never fit the buffer fails at the close just the same.
TEST(ResultsStream, TextThatFailsOnlyWhenFlushedIsAFailure) {
  ResultsStream table;
  ASSERT_EQ(0, table.open("/dev/full"));
  table.write_text("global summary:\n");
  EXPECT_EQ(0, table.error());
  EXPECT_EQ(-1, table.finish());
  EXPECT_EQ(ENOSPC, table.error());
}

TEST(ResultsStream, MissingFolderIsRefusedWithItsReason) {
  test_support::ScopedTempDir dir;
  ResultsStream table;
  errno = 0;
  EXPECT_EQ(-1, table.open((dir.path() / "no/r.txt").string()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, table.file());
  EXPECT_EQ(0, table.finish());
}

// A moved stream takes the file and its error with it; the destructor
// closes what is still open, writing out its buffer.
TEST(ResultsStream, MovesAndClosesOnce) {
  test_support::ScopedTempDir dir;
  const std::string path = (dir.path() / "r.txt").string();
  {
    ResultsStream first;
    ASSERT_EQ(0, first.open(path));
    first.write_text("text ");
    ResultsStream second = std::move(first);
    EXPECT_EQ(nullptr, first.file());
    EXPECT_EQ(path, second.name());
    second.write_text("kept");
  }
  EXPECT_EQ("text kept", test_support::read_text(path));
}

TEST(ResultsStream, StandardOutputHasNoNameAndStaysOpen) {
  ResultsStream out = ResultsStream::standard_output();
  EXPECT_EQ(stdout, out.file());
  EXPECT_EQ("", out.name());
  test_support::CapturedStream captured(stdout);
  out.write_row("1\t2\n");
  EXPECT_EQ(0, out.finish());
  EXPECT_EQ(stdout, out.file());
  std::fputs("still open\n", stdout);
  EXPECT_EQ("1\t2\nstill open\n", captured.text());
  out = ResultsStream();
  test_support::CapturedStream err(stderr);
  report_failed_writes(ResultsStream::standard_output());
  EXPECT_EQ("Error: writing results to standard output failed: Success\n", err.text());
}

TEST(CreateTable, CreatesOnceWithTheHeader) {
  test_support::ScopedTempDir dir;
  const std::string path = (dir.path() / "r.txt").string();
  EXPECT_EQ(1, create_table(path, "#h"));
  EXPECT_EQ(0, create_table(path, "#other"));
  EXPECT_EQ("#h\n", test_support::read_text(path));
  errno = 0;
  EXPECT_EQ(-1, create_table((dir.path() / "no/r.txt").string(), "#h"));
  EXPECT_EQ(ENOENT, errno);
  // Nothing but the table is left in the folder.
  int n_entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++n_entries;
  }
  EXPECT_EQ(1, n_entries);
}

}  // namespace
}  // namespace vantrel
