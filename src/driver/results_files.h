#pragma once
// Where an invocation's results go (standard output, one results file, or
// two files split by the stdev cutoff), their release, and the seed file.
//
// Invocations may run side by side on one results file: the files are
// results tables (stats/results_table.h), created with their header line
// already in them and appended to one whole row at a time.

#include <cstdint>
#include <cstdio>
#include <string>


namespace vantrel {

/// The header line of a new results file (without its line feed).
extern const char* const RESULTS_HEADER;

/// Suffixes of the two split files (save_separately_flag 1).
inline constexpr const char* UNLIMITED_SUFFIX = ".stdev_unlimited.txt";
inline constexpr const char* CUTOFF_SUFFIX = ".stdev_is_finite.txt";

/// The seed file and its backup, in the working folder.
inline constexpr const char* SEED_FILE = "./brisvald_randseed";
inline constexpr const char* SEED_FILE_BACKUP = "./brisvald_randseed_bak";

/// The two results streams. Both are stdout until a file is opened; with a
/// single file both are that file and only first_opened is set.
struct ResultsStreams {
  std::FILE* first = stdout;
  std::FILE* second = stdout;
  int first_opened = 0;
  int second_opened = 0;
  std::string first_name;   ///< file of the first stream, "" for stdout
  std::string second_name;  ///< file of the second stream, "" when none
  int first_error = 0;       ///< errno of the first stream's failed write, after release
  int second_error = 0;      ///< errno of the second stream's failed write, after release
};

/// Decide and open the results streams, writing the header line where one
/// is due. Returns 0, or -1 for a results-file error (a stat failure other
/// than ENOENT; or a file that cannot be opened, with the message "Error:
/// cannot open results file NAME: REASON"); on -1 nothing is left open.
[[nodiscard]] int open_results_streams(bool has_results_filename,
                                       const std::string& results_filename,
                                       int save_separately_flag, int display_opt,
                                       ResultsStreams& streams);

/// Close the first stream if first_opened and the second if second_opened
/// (the driver's run storage goes with the invocation). Returns a
/// bit set of the streams to which some results could not be written:
/// 1 the first, 2 the second; 0 when all went out. first_error and
/// second_error get the errno of each stream's first failure, or 0.
int clean_up(int first_opened, int second_opened, std::FILE* first, std::FILE* second,
             int& first_error, int& second_error);

/// Rotate the seed file into its backup and write the new one:
/// "Globally across runs:  start_seed\tend_seed\n" then "%ld\t%ld", without
/// a final line feed. The new file is written unnamed and renamed into
/// place, and the old one linked over the backup, so a whole seed file is
/// there at every moment. Returns 0, or -1 after the message "Error: cannot
/// write seed file ./brisvald_randseed: REASON" (the old seed file is then
/// left as it was, its backup possibly refreshed from it).
[[nodiscard]] int write_seed_file(std::int32_t start_seed, std::int32_t end_seed);

}  // namespace vantrel
