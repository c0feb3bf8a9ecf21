#pragma once
// A search split into chunks, for spaces that outgrow one machine: chunk K
// of N answers the designs whose number in the space (from 1) leaves K - 1
// over when divided by N, every N-th design, so that the dear and the cheap
// designs of the space's order are shared out alike; and the chunks' tables
// merge into the ranked table of the whole search, byte for byte.
//
// A chunk table is a line naming its chunk and the search it belongs to,
// then a tab-separated header and one line per design of the chunk that
// meets the search, in the space's order: the ranked table's columns
// (search/table.h) with "design", the design's number in the space, in
// place of rank, and no pareto column (the front needs every design). The
// first line counts those lines (rows R), so that the merge refuses a table
// cut short even at a line end instead of ranking without its lost designs;
// the designs the engine could not answer (failed F) have none.
//
// Example: # vantrel-search chunk 2/4 of 432 designs, objective rmse, rows 31, failed 0,
//            search 1f0c...   (one line)
//          design  adaptive_opt  ...  o5_threshold
//          2       2             ...  47

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "search/search.h"
#include "search/table.h"

namespace vantrel {

/// What a chunk table's first line says.
struct ChunkHeading {
  std::int64_t chunk = 1;  ///< K, from 1
  std::int64_t chunks = 1;
  std::int64_t designs = 0;  ///< in the whole space
  std::string objective;     ///< the ranked table's column of the objective
  std::int64_t rows = 0;     ///< the lines of designs after the header
  std::int64_t failed = 0;   ///< the chunk's designs the engine could not answer
  std::string search;        ///< search_fingerprint of the search
};

/// The heading as its line (without the line end).
std::string chunk_heading_text(const ChunkHeading& heading);

/// Read "K/N" (1 <= K <= N <= MAX_DESIGNS). Returns 0, or -1.
[[nodiscard]] int parse_chunk(const std::string& text, std::int64_t& chunk, std::int64_t& chunks);

/// Is design d (from 0) one of chunk's (from 1) of chunks?
inline bool in_chunk(std::int64_t d, std::int64_t chunk, std::int64_t chunks) {
  return d % chunks == chunk - 1;
}

/// 16 hexadecimal digits that differ between searches whose tables differ:
/// a hash of the space, the fixed options, the observers and their weights,
/// the measure, the budget, the bias limit, the objective and the version.
std::string search_fingerprint(const SearchSetup& setup);

/// The objective's column in the ranked table ("rmse", "worst_rmse", "sweat").
const char* objective_column(Objective objective);

/// Merge the chunk tables at paths, all N chunks of one search, into the
/// whole search's ranked table (its first top designs; all when top is 0).
/// Returns 0; 1 when no design meets the search or a chunk's engine could
/// not answer a design (the table is written, message says which); -1 with
/// message one line naming the file and what is wrong, nothing written.
[[nodiscard]] int merge_chunk_tables(const std::vector<std::string>& paths, TableFormat format,
                                     std::int64_t top, std::FILE* out, std::string& message);

}  // namespace vantrel
