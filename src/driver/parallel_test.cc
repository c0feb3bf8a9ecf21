// End-to-end tests of invocations running side by side, as in a sweep: many
// processes started at once in one working folder, all appending to one
// results file and rotating one seed file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test_support::fields_of;
using test_support::lines_of;
using test_support::read_text;

const std::string HEADER = test_support::EXPECTED_RESULTS_HEADER;

// A linear observer whose set holds the widest set the loader takes: the
// slope and intercept, then 58 values the linear function ignores but every
// row repeats, which makes each row long (about 1 kB, with the file's long
// name) and so gives rows that were written in pieces room to interleave.
const char* const COEFFS_NAME = "coefficients_of_a_linear_observer_and_58_unused_values.txt";
std::string wide_linear_set() {
  std::string text = "1 60\n-2.5 165.0";
  for (int value = 3; value <= 60; ++value) text += " " + std::to_string(value * 1000 + value);
  return text + "\n";
}
constexpr int FIELDS_PER_ROW = 34 + 60;

// 20 runs of the default staircase, display option 4 (header and rows).
std::vector<std::string> small_args(std::int32_t seed, const std::string& results) {
  return {
      "20", "12",        "20",   "36", "4", "2", "2", "2", "1", "6", "0", "4", std::to_string(seed),
      "1",  COEFFS_NAME, results};
}

struct Outcome {
  int status;
  std::string out, err;
};

// Start one process per argument list, all in folder cwd, held at a gate
// until every one has been forked, then let them go at once. Each one's
// standard output and error go to files in logs. While any is running,
// while_running (when given) is called over and over. Each program runs
// under the command wrapper when one is given (strace, which stands in
// for a file system that refuses some calls). Returns when all ended.
std::vector<Outcome> run_at_once(const fs::path& cwd,
                                 const std::vector<std::vector<std::string>>& arg_lists,
                                 const fs::path& logs,
                                 const std::function<void()>& while_running = {},
                                 const std::vector<std::string>& wrapper = {}) {
  const std::size_t n = arg_lists.size();
  // Everything the children need is made before forking.
  std::vector<std::vector<char*>> argvs(n);
  std::vector<std::string> out_paths(n), err_paths(n);
  for (std::size_t idx = 0; idx < n; ++idx) {
    for (const std::string& arg : wrapper) argvs[idx].push_back(const_cast<char*>(arg.c_str()));
    argvs[idx].push_back(const_cast<char*>(VANTREL_BIN));
    for (const std::string& arg : arg_lists[idx])
      argvs[idx].push_back(const_cast<char*>(arg.c_str()));
    argvs[idx].push_back(nullptr);
    out_paths[idx] = (logs / ("out" + std::to_string(idx) + ".txt")).string();
    err_paths[idx] = (logs / ("err" + std::to_string(idx) + ".txt")).string();
  }
  const std::string cwd_text = cwd.string();
  // LeakSanitizer cannot run under ptrace: a wrapped sanitizer build goes
  // without.
  const char* const asan_options = std::getenv("ASAN_OPTIONS");
  const std::string without_leak_check =
      (asan_options && *asan_options ? std::string(asan_options) + ":" : "") + "detect_leaks=0";

  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (std::size_t idx = 0; idx < n; ++idx) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      const int out = open(out_paths[idx].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_paths[idx].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
          chdir(cwd_text.c_str()) != 0)
        _exit(126);
      char ignored;
      while (read(gate[0], &ignored, 1) > 0) {
      }  // end of file: the parent has closed the gate, every child exists
      if (!wrapper.empty()) setenv("ASAN_OPTIONS", without_leak_check.c_str(), 1);
      execv(argvs[idx][0], argvs[idx].data());
      _exit(127);
    }
    if (pid > 0) pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);

  std::vector<int> raw_statuses(pids.size(), -1);
  std::size_t n_running = pids.size();
  while (n_running > 0) {
    if (while_running) while_running();
    for (std::size_t idx = 0; idx < pids.size(); ++idx) {
      if (raw_statuses[idx] != -1) continue;
      int raw = 0;
      const pid_t ended = waitpid(pids[idx], &raw, while_running ? WNOHANG : 0);
      if (ended == 0) continue;
      raw_statuses[idx] = ended < 0 ? 0x7f00 : raw;  // a lost child counts as status 127
      --n_running;
    }
  }

  static const std::regex taken("\nTime taken = [0-9]+ seconds\n");
  std::vector<Outcome> outcomes;
  for (std::size_t idx = 0; idx < pids.size(); ++idx) {
    const int raw = raw_statuses[idx];
    outcomes.push_back(
        {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
         std::regex_replace(read_text(out_paths[idx]), taken, "\nTime taken = 0 seconds\n"),
         read_text(err_paths[idx])});
  }
  return outcomes;
}

// The whole contents of the file, or false when it cannot be opened (for
// instance while the seed file is being renamed into place).
bool read_if_there(const fs::path& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  text.clear();
  char chunk[256];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return true;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// What one invocation leaves behind when it runs alone in a fresh folder.
struct Alone {
  Outcome outcome;
  std::vector<std::string> rows;  // without the header line
  std::string seed_file;
};

Alone run_alone(std::int32_t seed) {
  test_support::ScopedTempDir dir;
  fs::create_directory(dir.path() / "logs");
  fs::create_directory(dir.path() / "work");
  dir.write_file(std::string("work/") + COEFFS_NAME, wide_linear_set());
  const std::vector<Outcome> outcomes =
      run_at_once(dir.path() / "work", {small_args(seed, "results.txt")}, dir.path() / "logs");
  Alone alone;
  if (outcomes.size() != 1) return alone;
  alone.outcome = outcomes[0];
  const std::vector<std::string> lines = lines_of(read_text(dir.path() / "work" / "results.txt"));
  if (!lines.empty() && lines[0] == HEADER) alone.rows.assign(lines.begin() + 1, lines.end());
  alone.seed_file = read_text(dir.path() / "work" / "brisvald_randseed");
  return alone;
}

TEST(ParallelSweep, ThirtyTwoInvocationsShareOneResultsFileAndSeedFile) {
  constexpr int N_INVOCATIONS = 32;
  const std::int32_t seeds[] = {7777777, 11, -5, 2024};
  constexpr int N_SEEDS = sizeof seeds / sizeof seeds[0];

  // Each seed alone: two rows (the unlimited pass and the cutoff pass).
  std::map<std::string, int> want_rows;
  std::set<std::string> seed_files;
  std::set<std::string> alone_outs;
  for (std::int32_t seed : seeds) {
    const Alone alone = run_alone(seed);
    ASSERT_EQ(0, alone.outcome.status) << seed << alone.outcome.err;
    ASSERT_EQ(2u, alone.rows.size()) << seed;
    for (const std::string& row : alone.rows) {
      EXPECT_EQ(FIELDS_PER_ROW, fields_of(row)) << row;
      want_rows[row] += N_INVOCATIONS / N_SEEDS;
    }
    seed_files.insert(alone.seed_file);
    alone_outs.insert(alone.outcome.out);
  }
  ASSERT_EQ(2u * N_SEEDS, want_rows.size()) << "the seeds should give different rows";
  ASSERT_EQ(static_cast<std::size_t>(N_SEEDS), seed_files.size());

  // All of them at once in one folder, none of the files there yet.
  test_support::ScopedTempDir dir;
  const fs::path work = dir.path() / "work";
  const fs::path logs = dir.path() / "logs";
  fs::create_directory(work);
  fs::create_directory(logs);
  dir.write_file(std::string("work/") + COEFFS_NAME, wide_linear_set());
  std::vector<std::vector<std::string>> arg_lists;
  for (int idx = 0; idx < N_INVOCATIONS; ++idx)
    arg_lists.push_back(small_args(seeds[idx % N_SEEDS], "results.txt"));
  // Meanwhile the seed file and its backup are read over and over: each
  // read must find some invocation's whole seed file, never a torn or empty
  // one.
  // Once the first seed file is there, a seed file is there at every
  // moment: the rotation links the old one over the backup.
  std::map<std::string, int> seen_seed_files;
  int n_missing_seed_files = 0;
  bool seed_file_seen = false;
  auto watch_seed_files = [&] {
    std::string text;
    if (read_if_there(work / "brisvald_randseed", text)) {
      ++seen_seed_files[text];
      seed_file_seen = true;
    } else if (seed_file_seen) {
      ++n_missing_seed_files;
    }
    if (read_if_there(work / "brisvald_randseed_bak", text)) ++seen_seed_files[text];
  };
  const std::vector<Outcome> outcomes = run_at_once(work, arg_lists, logs, watch_seed_files);
  ASSERT_EQ(static_cast<std::size_t>(N_INVOCATIONS), outcomes.size());
  for (int idx = 0; idx < N_INVOCATIONS; ++idx) {
    EXPECT_EQ(0, outcomes[idx].status) << idx << outcomes[idx].err;
    EXPECT_EQ("", outcomes[idx].err) << idx;
    EXPECT_EQ(1u, alone_outs.count(outcomes[idx].out)) << idx << outcomes[idx].out;
  }

  // One header line, first; then every row of every invocation, whole.
  const std::vector<std::string> lines = lines_of(read_text(work / "results.txt"));
  ASSERT_EQ(static_cast<std::size_t>(1 + 2 * N_INVOCATIONS), lines.size());
  EXPECT_EQ(HEADER, lines[0]);
  std::map<std::string, int> got_rows;
  for (std::size_t idx = 1; idx < lines.size(); ++idx) {
    EXPECT_NE(HEADER, lines[idx]) << "line " << idx;
    EXPECT_EQ(FIELDS_PER_ROW, fields_of(lines[idx])) << "line " << idx << ": " << lines[idx];
    ++got_rows[lines[idx]];
  }
  EXPECT_EQ(want_rows, got_rows);

  // The seed file and its backup are each some invocation's whole seed
  // file, as was every read made while they ran, and no temporary file is
  // left behind.
  EXPECT_EQ(0, n_missing_seed_files);
  for (const auto& [text, n_seen] : seen_seed_files)
    EXPECT_EQ(1u, seed_files.count(text)) << n_seen << " reads found \"" << text << "\"";
  EXPECT_EQ(1u, seed_files.count(read_text(work / "brisvald_randseed")));
  EXPECT_EQ(1u, seed_files.count(read_text(work / "brisvald_randseed_bak")));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed", "brisvald_randseed_bak", COEFFS_NAME,
                                   "results.txt"}),
            files_in(work));
}

// Where the file system refuses hard links (FAT, some network shares; here
// strace makes every link fail), and where it refuses exclusive renames
// and exchanges too, invocations at once still give one results file with
// its header on the first line and every row whole, and a whole seed file.
// The seed file is there at every moment wherever names can be exchanged;
// without the exchange and links, its rotation leaves a moment without one.
TEST(ParallelSweep, FileSystemsWithoutLinksGiveTheSameTable) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  constexpr int N_INVOCATIONS = 16;
  const std::int32_t seeds[] = {7777777, 11};
  constexpr int N_SEEDS = sizeof seeds / sizeof seeds[0];
  std::map<std::string, int> want_rows;
  std::set<std::string> seed_files;
  for (std::int32_t seed : seeds) {
    const Alone alone = run_alone(seed);
    ASSERT_EQ(0, alone.outcome.status) << seed << alone.outcome.err;
    for (const std::string& row : alone.rows) want_rows[row] += N_INVOCATIONS / N_SEEDS;
    seed_files.insert(alone.seed_file);
  }
  const struct {
    const char* name;
    std::vector<std::string> refused;  // strace's inject expressions
    bool seed_file_always_there;
  } cases[] = {
      {"no hard links", {"-e", "inject=link,linkat:error=EPERM"}, true},
      {"no hard links, exclusive renames or exchanges",
       {"-e", "inject=link,linkat:error=EPERM", "-e", "inject=renameat2:error=EINVAL"},
       false},
  };
  for (const auto& c : cases) {
    test_support::ScopedTempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    fs::create_directory(dir.path() / "logs");
    dir.write_file(std::string("work/") + COEFFS_NAME, wide_linear_set());
    std::vector<std::vector<std::string>> arg_lists;
    for (int idx = 0; idx < N_INVOCATIONS; ++idx)
      arg_lists.push_back(small_args(seeds[idx % N_SEEDS], "results.txt"));
    std::vector<std::string> wrapper = {"/usr/bin/strace", "-qq", "-o", "/dev/null"};
    wrapper.insert(wrapper.end(), c.refused.begin(), c.refused.end());
    int n_missing_seed_files = 0, n_torn_seed_files = 0;
    bool seed_file_seen = false;
    auto watch_seed_file = [&] {
      std::string text;
      if (!read_if_there(work / "brisvald_randseed", text)) {
        if (seed_file_seen) ++n_missing_seed_files;
        return;
      }
      seed_file_seen = true;
      if (seed_files.count(text) == 0) ++n_torn_seed_files;
    };
    const std::vector<Outcome> outcomes =
        run_at_once(work, arg_lists, dir.path() / "logs", watch_seed_file, wrapper);
    ASSERT_EQ(static_cast<std::size_t>(N_INVOCATIONS), outcomes.size()) << c.name;
    for (const Outcome& outcome : outcomes) {
      EXPECT_EQ(0, outcome.status) << c.name << outcome.err;
      EXPECT_EQ("", outcome.err) << c.name;
    }
    const std::vector<std::string> lines = lines_of(read_text(work / "results.txt"));
    ASSERT_EQ(static_cast<std::size_t>(1 + 2 * N_INVOCATIONS), lines.size()) << c.name;
    EXPECT_EQ(HEADER, lines[0]) << c.name;
    std::map<std::string, int> got_rows;
    for (std::size_t idx = 1; idx < lines.size(); ++idx) ++got_rows[lines[idx]];
    EXPECT_EQ(want_rows, got_rows) << c.name;
    EXPECT_EQ(0, n_torn_seed_files) << c.name;
    if (c.seed_file_always_there) {
      EXPECT_EQ(0, n_missing_seed_files) << c.name;
    }
    EXPECT_EQ(1u, seed_files.count(read_text(work / "brisvald_randseed"))) << c.name;
    EXPECT_EQ(1u, seed_files.count(read_text(work / "brisvald_randseed_bak"))) << c.name;
  }
}

// The header is written aside and linked into place; a results file whose
// name is as long as a folder entry may be must still get it.
TEST(ParallelSweep, NewResultsFileWithTheLongestNameGetsItsHeader) {
  test_support::ScopedTempDir dir;
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  fs::create_directory(dir.path() / "logs");
  dir.write_file(std::string("work/") + COEFFS_NAME, wide_linear_set());
  const std::string longest(255, 'r');
  const std::vector<Outcome> outcomes =
      run_at_once(work, {small_args(7777777, longest)}, dir.path() / "logs");
  ASSERT_EQ(1u, outcomes.size());
  EXPECT_EQ(0, outcomes[0].status) << outcomes[0].err;
  EXPECT_EQ("", outcomes[0].err);
  const std::vector<std::string> lines = lines_of(read_text(work / longest));
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(HEADER, lines[0]);
  EXPECT_EQ(0u, lines[1].find("999.99\t20\t20\t100.00\t"));
  EXPECT_EQ(0u, lines[2].find("6.00\t"));
  EXPECT_EQ((std::set<std::string>{"brisvald_randseed", COEFFS_NAME, longest}), files_in(work));
}

}  // namespace
}  // namespace vantrel
