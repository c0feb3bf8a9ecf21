/*
 * Checks creating, appending to and closing a results table, using real files in a temporary
 * folder and a device that refuses writes.
 */
#include "stats/results_table.h"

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
    const char* want;
  };
  const Case cases[] = {
      {"empty file", "", "1\t2\n"},
      {"after a whole row", "#h\n", "#h\n1\t2\n"},
      {"after a fragment a full disk left", "#h\n6.9", "#h\n6.9\n1\t2\n"},
  };
  test_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write_file("r.txt", c.before);
    std::FILE* table = open_table(path, 0);
    ASSERT_NE(nullptr, table) << c.name;
    write_row(table, "1\t2\n");
    // Starts at -1 so that the check for 0 shows close_table sets error on success too.
    int error = -1;
    EXPECT_EQ(0, close_table(table, error)) << c.name;
    EXPECT_EQ(0, error) << c.name;
    EXPECT_EQ(c.want, test_support::read_text(path)) << c.name;
  }
}

TEST(CloseTable, ReportsTheReasonOfTheFirstFailedWrite) {
  // On Linux /dev/full opens normally but fails writes with ENOSPC, so the failure comes from the
  // row and not from the open.
  std::FILE* table = open_table("/dev/full", 1);
  ASSERT_NE(nullptr, table);
  write_row(table, "1\t2\n");
  EXPECT_EQ(ENOSPC, row_write_error(table));
  int error = 0;
  EXPECT_EQ(-1, close_table(table, error));
  EXPECT_EQ(ENOSPC, error);
}

TEST(CreateTable, CreatesOnceWithTheHeader) {
  test_support::ScopedTempDir dir;
  const std::string path = (dir.path() / "r.txt").string();
  EXPECT_EQ(1, create_table(path, "#h"));
  // The second header differs, so the content check would notice if an existing table were
  // rewritten.
  EXPECT_EQ(0, create_table(path, "#other"));
  EXPECT_EQ("#h\n", test_support::read_text(path));
  // Cleared so that the ENOENT checked below must come from this call, whose folder "no" does not
  // exist.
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
