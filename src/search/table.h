#pragma once
// What the search writes: the ranked table (tab- or comma-separated, one
// header line, then one line per design best first) and the short report
// a terminal shows, with the best design as a vantrel-exact command line.
//
// The table's columns: rank; the space's options that vary, their values
// as written; rmse, worst_rmse, sweat, worst_bias, mean_trials, p_overrun
// over the observers (search/search.h); p_more_than_N under a budget of
// the chance of more than N trials; pareto (1 for a design on the Pareto
// front of rmse against mean_trials, else 0); method ("exact" when every observer's
// figures are, else the first other method); then for each observer k
// (from 1, in the order of the --observer options): ok_level (the level
// measured), ok_bias, ok_sd, ok_rmse, ok_mean_trials, ok_trials_p95,
// ok_p_overrun (and ok_p_more_than_N); last, start_level (the design's start
// level) and for each observer ok_threshold (its own threshold, the alpha of
// its function; nan for a linear observer). Numbers are in the shortest form
// that reads back as the same double; CSV writes NaN as NA and infinities
// as Inf and -Inf, quotes cells that hold a comma or a quote, and puts a '
// before text that a spreadsheet would take for a formula, as the tools'
// CSV tables do.
//
// Example (TSV, one varying option, one observer; numbers shortened here):
//   rank  rule      rmse   worst_rmse  ...  o1_p_overrun
//   1     3down1up  2.66   2.66        ...  2.39e-51

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exact/request.h"
#include "search/search.h"

namespace vantrel {

enum class TableFormat { tsv, csv };

struct ChunkHeading;

/// The ranked table of results: the header and the first top designs of
/// the ranking (all when top is 0).
void write_ranked_table(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                        TableFormat format, std::int64_t top);

/// The table of one chunk of a search (search/chunk.h): heading's line, with
/// its rows counted here, the header, and the chunk's designs that meet the
/// search in the space's order.
void write_chunk_table(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                       ChunkHeading heading);

/// One line of cells in format (is_text: the cell is text, not a number).
void write_cells(std::FILE* out, const std::vector<std::string>& cells,
                 const std::vector<char>& is_text, TableFormat format);

/// The short report: what was searched, how many designs met it, the first
/// top designs (figures to 4 significant digits), and the best one as a
/// vantrel-exact command line for each observer (the first five).
void write_report(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                  std::int64_t top);

/// The simulated confirmation of the best design: for each observer its
/// exact mean, sd, RMSE and mean trials beside the simulation's (answers,
/// one per observer), with the simulation's standard errors.
void write_confirmation(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                        const std::vector<ExactAnswer>& answers);

/// args as one shell command line after program, every argument that the
/// shell would read otherwise in single quotes.
/// Example: {"--stop", "changepoints=8|trials=60"} after "vantrel-exact" gives
///   vantrel-exact --stop 'changepoints=8|trials=60'
std::string command_line(const char* program, const std::vector<std::string>& args);

}  // namespace vantrel
