/*
 * Merges the tables that separate chunks of one design search wrote into a single ranked table,
 * and builds the heading line and the search fingerprint that show whether tables belong together.
 * Each table is read in order, its heading, its column names and then its rows, and the first
 * table sets what the others must match. The figures are parsed, ranked and written only once
 * every chunk is present and every row has passed its checks. A failed check therefore ends the
 * merge with a message before anything reaches the output.
 */
#include "search/chunk.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli/version.h"
#include "exact/report.h"

namespace vantrel {
namespace {

// How a chunk table's first line begins.
const char HEADING_START[] = "# vantrel-search chunk ";

// FNV-1a, 64 bits.
std::uint64_t hash_text(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  // The unsigned type matters: a byte above 127 read as a signed char would spread into the upper
  // bits and give another hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Digits only, so a sign, a space or an empty text fails. At most 18 digits stay below 10^18,
// which a signed 64-bit integer holds, so strtoll cannot overflow. A number below least returns
// false but has already been stored in value.
bool read_whole(const std::string& text, std::int64_t least, std::int64_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= least;
}

// Keeps empty cells, so that the count can be compared with the header's: "a\t\tb" gives three
// cells, a trailing tab gives an empty last one, and an empty line gives one empty cell.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

// The whole text must be consumed: "1.5" passes, "1.5x" does not. What else strtod reads as a
// number, such as "inf", passes too.
bool read_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// The heading of a chunk table's first line. Returns 0, or -1.
int parse_heading(const std::string& line, ChunkHeading& heading) {
  // Splitting at single spaces puts K/N in words[0], D in words[2], O, R and F with their commas
  // in words[5], [7] and [9], and H in words[11]. On failure heading may be partly filled.
  const std::string start = HEADING_START;
  if (line.compare(0, start.size(), start) != 0) return -1;
  std::vector<std::string> words;
  std::size_t at = start.size();
  for (;;) {
    const std::size_t space = line.find(' ', at);
    words.push_back(line.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  // K/N of D designs, objective O, rows R, failed F, search H; the words
  // between are checked by writing the line again.
  if (words.size() != 12 || parse_chunk(words[0], heading.chunk, heading.chunks) != 0 ||
      !read_whole(words[2], 1, heading.designs) || heading.designs > MAX_DESIGNS)
    return -1;
  for (std::string* word : {&words[5], &words[7], &words[9]})
    if (!word->empty() && word->back() == ',') word->pop_back();
  heading.objective = words[5];
  if (!read_whole(words[7], 0, heading.rows) || heading.rows > heading.designs ||
      !read_whole(words[9], 0, heading.failed))
    return -1;
  heading.search = words[11];
  // Writing the heading again and comparing catches what the split let through: a wrong word
  // between the values, a missing comma, or a count with leading zeros such as "07", which comes
  // back as "7".
  return chunk_heading_text(heading) == line ? 0 : -1;
}

// One row of a chunk table; cells[0] still holds the design number as printed, which counts from
// 1.
struct MergedRow {
  std::int64_t design;  // from 0
  std::vector<std::string> cells;
};

}  // namespace

// The format parse_heading accepts is defined here, since it compares its line with this text. A
// change to the words or spaces must keep the twelve words and positions it reads, and an
// objective containing a space would break the split.
std::string chunk_heading_text(const ChunkHeading& heading) {
  return HEADING_START + std::to_string(heading.chunk) + "/" + std::to_string(heading.chunks) +
         " of " + std::to_string(heading.designs) + " designs, objective " + heading.objective +
         ", rows " + std::to_string(heading.rows) + ", failed " + std::to_string(heading.failed) +
         ", search " + heading.search;
}

// Accepts "2/5" as chunk 2 of 5 and refuses "0/5", "6/5" and "1/2/3". The numbers may already be
// stored when it returns -1.
int parse_chunk(const std::string& text, std::int64_t& chunk, std::int64_t& chunks) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || !read_whole(text.substr(0, slash), 1, chunk) ||
      !read_whole(text.substr(slash + 1), 1, chunks) || chunk > chunks || chunks > MAX_DESIGNS)
    return -1;
  return 0;
}

// merge_chunk_tables compares a heading's objective with these same names, and the fingerprint
// includes them, so a renamed column has to change in both places.
const char* objective_column(Objective objective) {
  switch (objective) {
    case Objective::worst:
      return "worst_rmse";
    case Objective::sweat:
      return "sweat";
    case Objective::rmse:
      break;
  }
  return "rmse";
}

// No chunk number goes in, so the chunks of one search share a fingerprint, while the version
// keeps tables of different versions apart. The order of the fields is part of the result: moving
// one changes the fingerprint of every search.
std::string search_fingerprint(const SearchSetup& setup) {
  // Fields apart by a unit separator, records by a record separator: no
  // value the user gives can hold them and stand for another search.
  std::string text = std::string("vantrel-search ") + VANTREL_VERSION + "\x1e";
  for (const SpaceOption& option : setup.space.options) {
    text += option.name;
    for (const std::string& value : option.values) text += "\x1f" + value;
    text += "\x1e";
  }
  for (const FixedOption& fixed : setup.fixed)
    text += fixed.name + (fixed.is_switch ? "" : "\x1f" + fixed.value) + "\x1e";
  // An observer without a weight counts as 1, so leaving the weight out and giving 1 describe the
  // same search.
  for (std::size_t k = 0; k < setup.observers.size(); ++k)
    text += setup.observers[k] + "\x1f" +
            shortest_text(k < setup.weights.size() ? setup.weights[k] : 1.0) + "\x1e";
  text += std::string(objective_column(setup.objective)) + "\x1f" +
          std::to_string(static_cast<int>(setup.measure.kind)) + "\x1f" +
          shortest_text(setup.measure.percent) + "\x1f" + shortest_text(setup.budget.mean_trials) +
          "\x1f" + std::to_string(setup.budget.more_than) + "\x1f" +
          shortest_text(setup.budget.more_than_chance) + "\x1f" +
          std::to_string(setup.budget.trial_stop) + "\x1f" + shortest_text(setup.bias_limit);
  // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash_text(text));
  return hex;
}

// Returns -1 with message set and nothing written when the tables cannot be merged, 1 with message
// set after writing the table when designs failed or none is ranked, and 0 otherwise.
int merge_chunk_tables(const std::vector<std::string>& paths, TableFormat format, std::int64_t top,
                       std::FILE* out, std::string& message) {
  if (paths.empty()) {
    message = "--merge: no chunk table given";
    return -1;
  }
  ChunkHeading first;
  std::string header;
  std::vector<std::string> seen_path;  // by chunk, the file that gave it
  std::vector<MergedRow> rows;
  std::vector<char> seen_design;
  std::int64_t failed = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path);
    if (!in) {
      message = path + ": " + std::strerror(errno);
      return -1;
    }
    std::string line;
    ChunkHeading heading;
    // A read error makes peek return the end of file as well, so bad is tested before the file is
    // called empty.
    const bool empty = in.peek() == std::ifstream::traits_type::eof();
    if (in.bad()) {  // a folder, a read error
      message = path + ": " + std::strerror(errno);
      return -1;
    }
    if (empty) {
      message = path + ": empty, not a chunk table (a table cut short?)";
      return -1;
    }
    if (!std::getline(in, line) || line.compare(0, sizeof HEADING_START - 1, HEADING_START) != 0) {
      message = path +
                ": not a chunk table of vantrel-search --chunk (its first line is not "
                "'# vantrel-search chunk K/N ...')";
      return -1;
    }
    if (parse_heading(line, heading) != 0) {
      message = path +
                ": its first line is not '# vantrel-search chunk K/N of D designs, objective O, "
                "rows R, failed F, search H' (cut short, or written by another version?)";
      return -1;
    }
    const std::string named =
        "chunk " + std::to_string(heading.chunk) + "/" + std::to_string(heading.chunks);
    std::string this_header;
    if (!std::getline(in, this_header) || this_header.compare(0, 7, "design\t") != 0) {
      message = path + ": no header line after the chunk's first line (a table cut short?)";
      return -1;
    }
    // getline sets eof only when the input ends before a line feed, so a complete header with no
    // rows after it passes.
    if (in.eof()) {
      message = path + ":2: the last line has no line end (a table cut short?)";
      return -1;
    }
    // An empty seen_path marks the first table: a heading has at least one chunk, so the vector is
    // not empty afterwards.
    if (seen_path.empty()) {
      first = heading;
      header = this_header;
      seen_path.assign(static_cast<std::size_t>(heading.chunks), "");
      seen_design.assign(static_cast<std::size_t>(heading.designs), 0);
    } else if (heading.search != first.search || heading.chunks != first.chunks ||
               heading.designs != first.designs || heading.objective != first.objective ||
               this_header != header) {
      message = path + ": " + named + " of another search than " + paths.front() +
                " (its search, chunks, designs or columns differ)";
      return -1;
    }
    // The index is in range because parse_chunk holds chunk between 1 and chunks, and chunks
    // equals the first table's by now.
    std::string& earlier = seen_path[static_cast<std::size_t>(heading.chunk - 1)];
    if (!earlier.empty()) {
      message = path + ": " + named + " is " + earlier + " too";
      return -1;
    }
    earlier = path;
    failed += heading.failed;
    const std::size_t columns = split_tabs(header).size();
    std::int64_t rows_read = 0, last = 0;  // and the last row's design
    for (std::int64_t number = 3; std::getline(in, line); ++number) {
      const std::string where = path + ":" + std::to_string(number) + ": ";
      MergedRow row{0, split_tabs(line)};
      std::int64_t design = 0;
      if (row.cells.size() != columns) {
        message = where + std::to_string(row.cells.size()) + " cells, the header has " +
                  std::to_string(columns) + " (a table cut short?)";
        return -1;
      }
      // Every line the chunk writes ends in a line end: a last one without
      // it may have lost the end of its last cell and still look whole.
      if (in.eof()) {
        message = where + "the last line has no line end (a table cut short?)";
        return -1;
      }
      // The table counts designs from 1 and in_chunk from 0. The upper bound also keeps the
      // seen_design index below in range.
      if (!read_whole(row.cells[0], 1, design) || design > heading.designs ||
          !in_chunk(design - 1, heading.chunk, heading.chunks)) {
        message = where + "design " + row.cells[0] + " is not one of " + named + "'s";
        return -1;
      }
      if (seen_design[static_cast<std::size_t>(design - 1)]) {
        message = where + "design " + row.cells[0] + " is listed twice";
        return -1;
      }
      seen_design[static_cast<std::size_t>(design - 1)] = 1;
      row.design = design - 1;
      rows.push_back(std::move(row));
      ++rows_read;
      last = design;
    }
    if (in.bad()) {
      message = path + ": " + std::strerror(errno);
      return -1;
    }
    // A table cut exactly at a line end has only whole rows, so this count alone reveals it. With
    // 5 rows announced and 3 read, the message says 2 of its 5 rows are missing.
    if (rows_read < heading.rows) {
      message = path + ": " + named + " is cut short after " +
                (rows_read == 0 ? "its header" : "design " + std::to_string(last)) + ": " +
                std::to_string(heading.rows - rows_read) + " of its " +
                std::to_string(heading.rows) + (heading.rows == 1 ? " row" : " rows") +
                " missing (a full disk, a copy cut short?)";
      return -1;
    }
    if (rows_read > heading.rows) {
      message = path + ": " + named + " holds " + std::to_string(rows_read) +
                " rows, its first line counts " + std::to_string(heading.rows);
      return -1;
    }
  }
  std::string missing;
  for (std::size_t k = 0; k < seen_path.size(); ++k)
    if (seen_path[k].empty()) missing += (missing.empty() ? "" : ", ") + std::to_string(k + 1);
  if (!missing.empty()) {
    message = "--merge: chunk" + std::string(missing.find(',') == std::string::npos ? " " : "s ") +
              missing + " of " + std::to_string(first.chunks) + " missing";
    return -1;
  }
  // The columns the ranking reads, and where pareto goes: before method.
  const std::vector<std::string> names = split_tabs(header);
  auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<std::int64_t>(i);
    return static_cast<std::int64_t>(-1);
  };
  // Not const: an unknown objective sets it to -1 below, so that the one check for missing columns
  // refuses that too.
  std::int64_t rmse_at = column("rmse");
  const std::int64_t worst_at = column("worst_rmse"), sweat_at = column("sweat"),
                     trials_at = column("mean_trials"), method_at = column("method");
  Objective objective = Objective::rmse;
  if (first.objective == "worst_rmse")
    objective = Objective::worst;
  else if (first.objective == "sweat")
    objective = Objective::sweat;
  else if (first.objective != "rmse")
    rmse_at = -1;
  if (rmse_at < 0 || worst_at < 0 || sweat_at < 0 || trials_at < 0 || method_at < 0) {
    message = paths.front() + ": the header lacks the ranked table's columns";
    return -1;
  }
  // Puts the rows in design order, whatever the order of the paths.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MergedRow& a, const MergedRow& b) { return a.design < b.design; });
  // results.designs[r] belongs to rows[r], and the ranking's indexes are used on both, so rows
  // must keep its order from here on.
  SearchResults results;
  results.designs.resize(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    DesignResult& result = results.designs[r];
    result.status = DesignStatus::meets;
    if (!read_double(rows[r].cells[rmse_at], result.rmse) ||
        !read_double(rows[r].cells[worst_at], result.worst_rmse) ||
        !read_double(rows[r].cells[sweat_at], result.sweat) ||
        !read_double(rows[r].cells[trials_at], result.mean_trials)) {
      message = "--merge: design " + rows[r].cells[0] + ": a figure is not a number";
      return -1;
    }
  }
  rank_designs(objective, results);
  std::vector<std::string> cells = names;
  cells[0] = "rank";
  // Inserting at method_at puts pareto in method's old place and moves method one to the right, in
  // the header and in each row alike.
  cells.insert(cells.begin() + method_at, "pareto");
  std::vector<char> is_text(cells.size(), 1);
  write_cells(out, cells, is_text, format);
  for (std::size_t r = 0; r < results.ranking.size(); ++r) {
    // A top of 0 or less writes the whole ranking; with 3, ranks 1 to 3 are written.
    if (top > 0 && static_cast<std::int64_t>(r) >= top) break;
    const std::int64_t at = results.ranking[r];
    cells = rows[static_cast<std::size_t>(at)].cells;
    cells[0] = std::to_string(r + 1);
    cells.insert(cells.begin() + method_at, results.designs[at].pareto ? "1" : "0");
    // Text: the options that vary (before rmse) and method; the rest numbers.
    is_text.assign(cells.size(), 0);
    for (std::int64_t i = 1; i < rmse_at; ++i) is_text[i] = 1;
    is_text[method_at + 1] = 1;
    write_cells(out, cells, is_text, format);
  }
  // Failed designs have no rows and are known only from the headings' counts. They are reported
  // ahead of an empty ranking, as a failed design might have met the limits.
  if (failed > 0) {
    message = "the engine could not answer " + std::to_string(failed) + " of " +
              std::to_string(first.designs) + " designs (their chunks named them)";
    return 1;
  }
  if (results.ranking.empty()) {
    message = "no design of the " + std::to_string(first.designs) +
              " meets the budget and the bias limit";
    return 1;
  }
  return 0;
}

}  // namespace vantrel
