/*
 * Runs the coefficient-file loader on small texts written to a temporary folder, and on paths that
 * cannot be opened or read, and compares the outcome exactly: status, listing, messages,
 * descriptors left open and the vector itself. The loads go through one helper, which fills the
 * vector with a marker value and captures both standard streams first, so a test can tell an
 * element the loader wrote from one it left alone. Tables of cases cover accepted files, refused
 * files and passes that must end early. The last two tests call the character check and the count
 * function directly, without a file.
 */
#include "pfn/coeff_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "helpers.h"

namespace vantrel {
namespace {

// Marker put in every element before a load. The cases that compare against it load other numbers,
// so finding 99 afterwards means the element was not written.
constexpr double UNTOUCHED = 99;

// What one load leaves behind besides the vector, which the caller owns and inspects itself.
struct LoadOutcome {
  int status = 0;
  std::string out, err;
  int fd_delta = 0;  // descriptors left open by the load
};

// Reading the folder takes a descriptor of its own, which is counted too. The total is therefore
// only good for comparing two calls, where that extra one cancels out.
int count_open_fds() {
  int n_fds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n_fds;
  }
  return n_fds;
}

// Loads one set with the listing sent to the captured standard output. Both captures start before
// the first descriptor count and are read after the second, so whatever descriptors they hold do
// not show up in fd_delta.
LoadOutcome load(const std::string& path, int coeff_set_idx, PfnCoeffs& pfn_coeffs) {
  for (double& value : pfn_coeffs) value = UNTOUCHED;
  LoadOutcome outcome;
  test_support::CapturedStream out(stdout);
  test_support::CapturedStream err(stderr);
  const int fds_before = count_open_fds();
  outcome.status = load_pfn_coeffs(1, pfn_coeffs, path.c_str(), coeff_set_idx, stdout);
  outcome.fd_delta = count_open_fds() - fds_before;
  outcome.err = err.text();
  outcome.out = out.text();
  return outcome;
}

// The whole numbers first to last, each followed by a space, then a line feed: numbers_from(1, 3)
// is "1 2 3 \n". The loader takes sets spread over lines in any way, so one long line can hold
// several sets.
std::string numbers_from(int first, int last) {
  std::string text;
  for (int value = first; value <= last; ++value) text += std::to_string(value) + " ";
  return text + "\n";
}

// Listing of the set {0.8, 20}, shared by the cases that differ only in the layout around that
// set. Element 0, the count, is listed with the values, so two values give three element lines.
const char LISTING_TWO_08_20[] =
    "\n"
    "no. of coefficients =  2  (stored in pfn_coeffs[0])\n"
    "pfn_coeffs[ 0] =       2.000000\n"
    "pfn_coeffs[ 1] =       0.800000\n"
    "pfn_coeffs[ 2] =      20.000000\n";

TEST(LoadPfnCoeffs, LoadsTheSelectedSetAndListsIt) {
  struct Case {
    const char* name;
    const char* text;
    int coeff_set_idx;
    const char* listing;
  };
  // A blank line is no "#" line, so it ends the comment block, and the header scan then skips it
  // as white space. In the garbage case the loader stops after the two values it wants: "foo bar"
  // is never met, and n_rows 9 serves only as the limit for the index. With n_cols 0 no value is
  // wanted and none is read, which counts as success.
  const Case cases[] = {
      {"header first, no comments", "2 2\n0.5 30\n0.8 20\n", 2, LISTING_TWO_08_20},
      {"comment lines, one of them empty", "# first\n#\n#second # again\n2 2\n0.5 30\n0.8 20\n", 2,
       LISTING_TWO_08_20},
      {"blank line ends the comment block", "# first\n\n2 2\n0.5 30\n0.8 20\n", 2,
       LISTING_TWO_08_20},
      {"white space around the header, no final line feed", "  \t2\n\n 2 \n\n0.5 30 0.8 20", 2,
       LISTING_TWO_08_20},
      {"set spans lines", "2 3\n1 2\n3\n4\n5 6\n", 2,
       "\n"
       "no. of coefficients =  3  (stored in pfn_coeffs[0])\n"
       "pfn_coeffs[ 0] =       3.000000\n"
       "pfn_coeffs[ 1] =       4.000000\n"
       "pfn_coeffs[ 2] =       5.000000\n"
       "pfn_coeffs[ 3] =       6.000000\n"},
      {"several sets on one line", "3 2\n1 2 3 4 5.25 -6\n", 3,
       "\n"
       "no. of coefficients =  2  (stored in pfn_coeffs[0])\n"
       "pfn_coeffs[ 0] =       2.000000\n"
       "pfn_coeffs[ 1] =       5.250000\n"
       "pfn_coeffs[ 2] =      -6.000000\n"},
      {"garbage set after the selected one, n_rows above what the file holds",
       "9 2\n0.8 20\nfoo bar\n", 1, LISTING_TWO_08_20},
      {"n_cols 0", "1 0\n", 1,
       "\n"
       "no. of coefficients =  0  (stored in pfn_coeffs[0])\n"
       "pfn_coeffs[ 0] =       0.000000\n"},
      // A NaN lists as "nan" whatever its sign.
      {"forms of the C library's scanner", "1 5\n-1.5e1 +inf nan 0x1p3 -nan\n", 1,
       "\n"
       "no. of coefficients =  5  (stored in pfn_coeffs[0])\n"
       "pfn_coeffs[ 0] =       5.000000\n"
       "pfn_coeffs[ 1] =     -15.000000\n"
       "pfn_coeffs[ 2] =            inf\n"
       "pfn_coeffs[ 3] =            nan\n"
       "pfn_coeffs[ 4] =       8.000000\n"
       "pfn_coeffs[ 5] =            nan\n"},
  };
  test_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write_file("coeffs.txt", c.text);
    PfnCoeffs pfn_coeffs;
    const LoadOutcome got = load(path, c.coeff_set_idx, pfn_coeffs);
    EXPECT_EQ(0, got.status) << c.name;
    EXPECT_EQ("", got.err) << c.name;
    EXPECT_EQ(c.listing, got.out) << c.name;
    EXPECT_EQ(0, got.fd_delta) << c.name;
    // The set fills elements 1 to count, so count + 1 is the first one past it. For n_cols 0 that
    // is element 1, which must still hold the marker.
    const int count = pfn_coeff_count(pfn_coeffs);
    EXPECT_EQ(UNTOUCHED, pfn_coeffs[count + 1]) << c.name << ": written beyond the set";
  }
}

// The widest set allowed fills the vector to its last element, 60. Choosing set 2 also makes the
// loader pass over 60 values first, so element 1 must be 61 and not 1.
TEST(LoadPfnCoeffs, SixtyValuesFitTheVector) {
  test_support::ScopedTempDir dir;
  // Two sets of 60: the first is 1..60, the second 61..120.
  const std::string path = dir.write_file("wide.txt", "2 60\n" + numbers_from(1, 120));
  PfnCoeffs pfn_coeffs;
  const LoadOutcome got = load(path, 2, pfn_coeffs);
  ASSERT_EQ(0, got.status) << got.err;
  EXPECT_EQ(60, pfn_coeff_count(pfn_coeffs));
  EXPECT_EQ(61, pfn_coeffs[1]);
  EXPECT_EQ(120, pfn_coeffs[60]);
  EXPECT_TRUE(
      got.out.starts_with("\n"
                          "no. of coefficients =  60  (stored in pfn_coeffs[0])\n"
                          "pfn_coeffs[ 0] =      60.000000\n"
                          "pfn_coeffs[ 1] =      61.000000\n"
                          "pfn_coeffs[ 2] =      62.000000\n"))
      << got.out;
  EXPECT_TRUE(
      got.out.ends_with("pfn_coeffs[59] =     119.000000\n"
                        "pfn_coeffs[60] =     120.000000\n"))
      << got.out;
  // The blank line, the count line and 61 element lines.
  EXPECT_EQ(63, std::count(got.out.begin(), got.out.end(), '\n'));
}

// Only the first of the two lines printed for a missing file; the case appends the second, which
// names the file and folder and so depends on the temporary path.
const char NOT_FOUND[] = "Error in load_pfn_coeffs: Pfn-coefficient file does not exist.\n";
const char NO_HEADER[] =
    "Error in load_pfn_coeffs: The  n_rows n_cols  header numbers were not found.\n\n";
const char OUT_OF_RANGE[] = "Error in load_pfn_coeffs: coefficient-set index out of range.\n\n";
const char TOO_WIDE[] =
    "Error in load_pfn_coeffs: coefficient sets wider than 60 values are not supported.\n\n";
// Printed when the values in front of the selected set cannot all be read; the next message is for
// the selected set itself.
const char EARLIER_SET_BAD[] =
    "Error in load_pfn_coeffs: Didn't find selected coefficient set in coefficient file.\n\n";
const char SELECTED_SET_BAD[] =
    "Error in load_pfn_coeffs: Didn't load all coefficients correctly.\n\n";

TEST(LoadPfnCoeffs, RefusesBadFilesWithTheirMessage) {
  test_support::ScopedTempDir dir;
  // Using this file as a folder makes stat fail with ENOTDIR instead of ENOENT, the failure for
  // which the loader returns -1 without a message.
  const std::string regular = dir.write_file("regular.txt", "1 1\n5\n");
  const std::string socket_path = (dir.path() / "socket").string();
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_LE(0, socket_fd);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // Binding creates the socket's file, so stat succeeds on the path while fopen fails. That
  // reaches the "Can't open file" branch without relying on file permissions, which would not stop
  // root.
  ASSERT_EQ(0, bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));

  struct Case {
    const char* name;
    std::string path;  // when empty, text is written to a fresh file
    const char* text;
    int coeff_set_idx;
    std::string err;
    double element0;  // 0 once the file is open, UNTOUCHED before
  };
  // Kept in a named string because its case stores only the c_str() pointer, which must stay valid
  // until the loop has run.
  const std::string sixty_one = "1 61\n" + numbers_from(1, 61);
  // The order of the loader's checks decides which message a doubly wrong file gets: header,
  // index, width, earlier sets, selected set. "1 61" with index 2 is thus out of range, not too
  // wide. With n_cols -2, index 1 skips 0 * -2 = 0 values and fails on the selected set, while
  // index 2 should skip -2 values and fails already there.
  const Case cases[] = {
      {"missing file", (dir.path() / "absent.txt").string(), "", 1,
       NOT_FOUND + ("Error: no coefficient file " + (dir.path() / "absent.txt").string() +
                    " in the folder " + dir.path().string() + "\n"),
       UNTOUCHED},
      {"status unreadable (a file used as a folder)", regular + "/coeffs.txt", "", 1, "",
       UNTOUCHED},
      // open() of a socket fails with ENXIO, 6, whoever runs the test.
      {"exists but cannot be opened", socket_path, "", 1,
       "Error in load_pfn_coeffs: Can't open file, errno = 6\n\n", UNTOUCHED},
      {"a folder opens but reads nothing", dir.path().string(), "", 1, NO_HEADER, 0},
      {"empty file", "", "", 1, NO_HEADER, 0},
      {"comment block runs to the end", "", "# one\n# two\n", 1, NO_HEADER, 0},
      {"comment without a final line feed", "", "# one", 1, NO_HEADER, 0},
      {"comment not in the first column", "", " # one\n1 1\n5\n", 1, NO_HEADER, 0},
      {"comment after a blank first line", "", "\n# one\n1 1\n5\n", 1, NO_HEADER, 0},
      {"comment after a blank line in the block", "", "# one\n\n# two\n1 1\n5\n", 1, NO_HEADER, 0},
      {"one header number", "", "2\n", 1, NO_HEADER, 0},
      {"header not numeric", "", "two 2\n1 2\n", 1, NO_HEADER, 0},
      {"index 0", "", "2 2\n1 2 3 4 5 6\n", 0, OUT_OF_RANGE, 0},
      {"negative index", "", "2 2\n1 2 3 4 5 6\n", -1, OUT_OF_RANGE, 0},
      {"index one above n_rows, though the file holds it", "", "2 2\n1 2 3 4 5 6\n", 3,
       OUT_OF_RANGE, 0},
      {"61 values", "", sixty_one.c_str(), 1, TOO_WIDE, 0},
      {"61 values announced, none given", "", "1 61\n", 1, TOO_WIDE, 0},
      {"61 values, index checked first", "", "1 61\n", 2, OUT_OF_RANGE, 0},
      {"earlier set short", "", "3 2\n1 2 3\n", 3, EARLIER_SET_BAD, 0},
      {"earlier set not numeric", "", "2 2\n1 x\n3 4\n", 2, EARLIER_SET_BAD, 0},
      {"selected set short", "", "2 2\n1 2 3\n", 2, SELECTED_SET_BAD, 0},
      {"selected set not numeric", "", "1 2\n1 abc\n", 1, SELECTED_SET_BAD, 0},
      {"negative n_cols, first set", "", "2 -2\n1 2 3 4\n", 1, SELECTED_SET_BAD, 0},
      {"negative n_cols, second set", "", "2 -2\n1 2 3 4\n", 2, EARLIER_SET_BAD, 0},
  };
  for (const Case& c : cases) {
    const std::string path = c.path.empty() ? dir.write_file("coeffs.txt", c.text) : c.path;
    PfnCoeffs pfn_coeffs;
    const LoadOutcome got = load(path, c.coeff_set_idx, pfn_coeffs);
    EXPECT_EQ(-1, got.status) << c.name;
    EXPECT_EQ(c.err, got.err) << c.name;
    // The listing is printed only after a complete load, so a refused file leaves standard output
    // empty.
    EXPECT_EQ("", got.out) << c.name;
    EXPECT_EQ(0, got.fd_delta) << c.name << ": file left open";
    EXPECT_EQ(c.element0, pfn_coeffs[0]) << c.name;
  }
  // The socket stays open during all the loads, so it is in both descriptor counts and does not
  // disturb fd_delta.
  close(socket_fd);
}

// Found by the coefficient-file fuzz target (its minimized input is the
// first case): with a token that no read consumes in front of it, a huge
// coeff_set_idx used to make the loader attempt (coeff_set_idx - 1) * n_cols
// reads, all failing in the same place, which took hours (about 10^11 reads
// for the largest index). The outcome is the same, now at once.
TEST(LoadPfnCoeffs, TokenNoReadConsumesEndsThePassAtOnce) {
  struct Case {
    const char* name;
    const char* text;
    int coeff_set_idx;
    const char* err;
  };
  // The fuzzer's input asks for (83886081 - 1) * 2 = 167772160 values to be skipped, and the
  // largest index for 2147483646 * 60, about 1.3 * 10^11, which needs more than 32 bits. Each pass
  // must stop at ")", "x" or "foo", since none of these begins a number.
  const Case cases[] = {
      {"fuzzer's input", "97890625 2)", 83886081, EARLIER_SET_BAD},
      {"largest index, first value not numeric", "2147483647 60\nx\n", 2147483647, EARLIER_SET_BAD},
      {"largest index, after two good values", "2147483647 60\n1 2 x 3\n", 2147483647,
       EARLIER_SET_BAD},
      {"selected set stuck on its first value", "1 60\nfoo 1 2\n", 1, SELECTED_SET_BAD},
  };
  test_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write_file("coeffs.txt", c.text);
    PfnCoeffs pfn_coeffs;
    const LoadOutcome got = load(path, c.coeff_set_idx, pfn_coeffs);
    EXPECT_EQ(-1, got.status) << c.name;
    EXPECT_EQ(c.err, got.err) << c.name;
    EXPECT_EQ("", got.out) << c.name;
    EXPECT_EQ(0, pfn_coeffs[0]) << c.name;
  }
  // A failed read that consumes something ("-" alone) does not end the
  // pass: the next two reads still store 5 and 6 in elements 2 and 3.
  const std::string path = dir.write_file("coeffs.txt", "1 3\n- 5 6\n");
  PfnCoeffs pfn_coeffs;
  const LoadOutcome got = load(path, 1, pfn_coeffs);
  EXPECT_EQ(-1, got.status);
  EXPECT_EQ(SELECTED_SET_BAD, got.err);
  // A failed read stores nothing but still uses up its place, so 5 and 6 do not move down. Two
  // numbers out of three wanted make the load fail, although both are already in the vector.
  EXPECT_EQ(UNTOUCHED, pfn_coeffs[1]);
  EXPECT_EQ(5, pfn_coeffs[2]);
  EXPECT_EQ(6, pfn_coeffs[3]);
}

// The pass ends at a failed read only where the next read would stop at
// once: on a character no " %lf" read consumes. Which characters those are
// is the C library's decision, so each byte is put to it: a read from a
// memory stream (whose position is known) holding the byte and then a
// control character that continues no number.
TEST(CanBeginNumber, AgreesWithTheLibrarysScanner) {
  for (int ch = 1; ch < 256; ++ch) {
    // The blank in " %lf" consumes white space by itself, which would move the position without
    // saying anything about numbers.
    if (std::isspace(ch)) continue;
    char text[] = {static_cast<char>(ch), '\x01', '\0'};
    // Length 2 leaves the closing null out of the stream.
    std::FILE* stream = fmemopen(text, 2, "r");
    ASSERT_NE(nullptr, stream);
    double value = 0;
    (void)std::fscanf(stream, " %lf", &value);
    // A character the scan rejects is pushed back, leaving the position at 0; a lone sign is
    // consumed, giving 1, even though no number results.
    const bool consumed = std::ftell(stream) > 0;
    std::fclose(stream);
    EXPECT_EQ(consumed, can_begin_number(ch)) << "byte " << ch;
  }
}

// The margin is 1e-9, so 3 - 1e-12 passes 3 and counts as 3, while 2.5 stays below 3 and is cut to
// 2.
TEST(PfnCoeffCount, TruncatesTowardZeroAfterAddingAMargin) {
  const double just_below_three[] = {3 - 1e-12};
  const double two_and_a_half[] = {2.5};
  const double zero[] = {0};
  EXPECT_EQ(3, pfn_coeff_count(just_below_three));
  EXPECT_EQ(2, pfn_coeff_count(two_and_a_half));
  EXPECT_EQ(0, pfn_coeff_count(zero));
}

}  // namespace
}  // namespace vantrel
