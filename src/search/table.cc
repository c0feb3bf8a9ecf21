/*
 * Writes search results as text: a ranked table, a chunk's table, a terminal report and a
 * comparison of the best design with its simulation. For the two tables, table_header and
 * design_line build a Line of cells tagged as text or number, and write_line puts it out as TSV or
 * CSV; the two builders must add columns in the same order under the same conditions. The report
 * aligns its own columns and prints fewer digits. The observers' figures sit in one flat array, a
 * block per design, so design d's block starts at d times the observer count.
 */
#include "search/table.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "exact/report.h"
#include "search/chunk.h"
#include "search/engine.h"
#include "staircase/print_value.h"

namespace vantrel {
namespace {

// One line's cells, written with the format's separator and quoting.
struct Line {
  // The two vectors run in parallel, one flag per cell; csv_cell needs the flag because the text
  // nan and the number NaN are written differently.
  std::vector<std::string> cells;
  std::vector<char> is_text;
  void text(const std::string& cell) {
    cells.push_back(cell);
    is_text.push_back(1);
  }
  void number(double value) {
    cells.push_back(shortest_text(value));
    is_text.push_back(0);
  }
};

// Numbers only have their special values renamed; text may get an apostrophe first and quotes
// after that, so for =a,b the apostrophe ends up inside the quotes.
std::string csv_cell(const std::string& cell, bool is_text) {
  if (!is_text) {
    if (cell == "nan") return "NA";
    if (cell == "inf") return "Inf";
    if (cell == "-inf") return "-Inf";
    return cell;
  }
  // A value such as -5 is a number to R and pandas, not a formula.
  char* end = nullptr;
  // The comma operator runs strtod first, which sets end before *end is read. Only a cell consumed
  // to its last character counts as a number: -5 does, while -5x stops at x and gets the
  // apostrophe.
  const bool numeric = !cell.empty() && (std::strtod(cell.c_str(), &end), *end == '\0');
  std::string text = cell;
  if (!numeric && !text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
    text = "'" + text;
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void write_line(std::FILE* out, const Line& line, TableFormat format) {
  for (std::size_t i = 0; i < line.cells.size(); ++i) {
    if (i != 0) std::fputc(format == TableFormat::csv ? ',' : '\t', out);
    // Only CSV changes a cell; TSV prints it as stored, so NaN appears as nan and text has no
    // apostrophe or quotes added.
    const std::string cell =
        format == TableFormat::csv ? csv_cell(line.cells[i], line.is_text[i]) : line.cells[i];
    std::fputs(cell.c_str(), out);
  }
  std::fputc('\n', out);
}

std::string more_than_name(const Budget& budget) {
  return "p_more_than_" + std::to_string(budget.more_than);
}

// "exact" when every observer's figures are exact, else the first other method.
std::string design_method(const ObserverFigures* figures, std::size_t observers) {
  // REQUIRES: figures points at one design's block, with an entry for each observer. With no
  // observers the answer is "exact".
  for (std::size_t k = 0; k < observers; ++k)
    if (figures[k].method != "exact") return figures[k].method;
  return "exact";
}

bool is_plain_word(const std::string& arg) {
  // An empty argument printed bare would vanish from the command, so it counts as not plain and
  // ends up as ''.
  if (arg.empty()) return false;
  // The test lists what may pass bare, not what must be quoted: a character not named here is
  // quoted even where the shell would leave it alone.
  for (char c : arg)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '=' || c == ':' || c == ',' || c == '.' || c == '/' || c == '+' ||
          c == '@' || c == '%'))
      return false;
  return true;
}

}  // namespace

std::string command_line(const char* program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& arg : args) {
    line += ' ';
    if (is_plain_word(arg)) {
      line += arg;
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote in the argument closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

namespace {

// The table's header; with_pareto false leaves out the pareto column and
// names the first column first_name (a chunk table's "design").
Line table_header(const SearchSetup& setup, const char* first_name, bool with_pareto) {
  // Each column added here needs its cell at the same place in design_line, which repeats the
  // tests on more and with_pareto.
  const std::size_t observers = setup.observers.size();
  const bool more = setup.budget.more_than > 0;
  Line header;
  header.text(first_name);
  for (std::size_t i : varying_options(setup.space)) header.text(setup.space.options[i].name);
  for (const char* name : {"rmse", "worst_rmse", "sweat", "worst_bias", "mean_trials", "p_overrun"})
    header.text(name);
  if (more) header.text(more_than_name(setup.budget));
  if (with_pareto) header.text("pareto");
  header.text("method");
  for (std::size_t k = 0; k < observers; ++k) {
    const std::string prefix = "o" + std::to_string(k + 1) + "_";
    for (const char* name :
         {"level", "bias", "sd", "rmse", "mean_trials", "trials_p95", "p_overrun"})
      header.text(prefix + name);
    if (more) header.text(prefix + more_than_name(setup.budget));
  }
  // Added after the columns above, which keep their places: the start level
  // and each observer's threshold, for the threshold's distance from the start.
  header.text("start_level");
  for (std::size_t k = 0; k < observers; ++k)
    header.text("o" + std::to_string(k + 1) + "_threshold");
  return header;
}

// Design d's line, first cell first (its rank, or its number in the space).
Line design_line(const SearchSetup& setup, const SearchResults& results, std::int64_t d,
                 std::int64_t first, bool with_pareto) {
  const std::size_t observers = setup.observers.size();
  const bool more = setup.budget.more_than > 0;
  const DesignResult& result = results.designs[d];
  // With 2 observers, design 3 has its figures at entries 6 and 7.
  const ObserverFigures* figures = &results.figures[static_cast<std::size_t>(d) * observers];
  std::vector<int> choice;
  design_choice(setup.space, d, choice);
  Line line;
  line.text(std::to_string(first));
  // Option values go in as text even when they look like numbers, so they print as written; in
  // CSV, csv_cell then spares -5 the apostrophe.
  for (std::size_t i : varying_options(setup.space))
    line.text(setup.space.options[i].values[choice[i]]);
  for (double value : {result.rmse, result.worst_rmse, result.sweat, result.worst_bias,
                       result.mean_trials, result.p_overrun})
    line.number(value);
  if (more) line.number(result.p_more);
  if (with_pareto) line.number(result.pareto ? 1 : 0);
  line.text(design_method(figures, observers));
  for (std::size_t k = 0; k < observers; ++k) {
    const ObserverFigures& f = figures[k];
    // Same order as the names in table_header; the level column holds reference.
    for (double value :
         {f.reference, f.bias, f.sd, f.rmse, f.mean_trials, f.trials_p95, f.p_overrun})
      line.number(value);
    if (more) line.number(f.p_more);
  }
  // The start is read from the first observer's figures alone; without observers it is NaN, since
  // there is no entry to read.
  line.number(observers > 0 ? figures[0].start : std::numeric_limits<double>::quiet_NaN());
  for (std::size_t k = 0; k < observers; ++k) line.number(figures[k].threshold);
  return line;
}

}  // namespace

void write_ranked_table(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                        TableFormat format, std::int64_t top) {
  write_line(out, table_header(setup, "rank", true), format);
  for (std::size_t r = 0; r < results.ranking.size(); ++r) {
    if (top > 0 && static_cast<std::int64_t>(r) >= top) break;
    write_line(out, design_line(setup, results, results.ranking[r], r + 1, true), format);
  }
}

void write_chunk_table(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                       ChunkHeading heading) {
  // The rows are counted first because the heading that states them is printed before the table.
  // heading is a by-value copy, so the caller's stays as it was. The test must match the one in
  // the loop below, or the stated count would be off.
  heading.rows = 0;
  for (const DesignResult& result : results.designs)
    if (result.status == DesignStatus::meets) ++heading.rows;
  std::fprintf(out, "%s\n", chunk_heading_text(heading).c_str());
  write_line(out, table_header(setup, "design", false), TableFormat::tsv);
  for (std::size_t d = 0; d < results.designs.size(); ++d)
    if (results.designs[d].status == DesignStatus::meets)
      write_line(out,
                 design_line(setup, results, static_cast<std::int64_t>(d),
                             static_cast<std::int64_t>(d) + 1, false),
                 TableFormat::tsv);
}

void write_cells(std::FILE* out, const std::vector<std::string>& cells,
                 const std::vector<char>& is_text, TableFormat format) {
  // REQUIRES: is_text is as long as cells, because CSV output reads a flag for each cell.
  Line line;
  line.cells = cells;
  line.is_text = is_text;
  write_line(out, line, format);
}

void write_report(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                  std::int64_t top) {
  const std::size_t observers = setup.observers.size();
  std::int64_t pruned = 0, over_budget = 0, over_bias = 0, failed = 0, no_estimate = 0;
  for (const DesignResult& result : results.designs) {
    if (result.pruned) ++pruned;
    if (result.status == DesignStatus::over_budget) ++over_budget;
    if (result.status == DesignStatus::over_bias) ++over_bias;
    if (result.status == DesignStatus::failed) ++failed;
    if (result.status == DesignStatus::no_estimate) ++no_estimate;
  }
  std::fprintf(out, "%zu designs, %zu observer%s: %zu meet the search, ranked by %s\n",
               results.designs.size(), observers, observers == 1 ? "" : "s", results.ranking.size(),
               objective_column(setup.objective));
  if (over_budget > 0 && pruned > 0)
    std::fprintf(out, "  %lld over the budget (%lld of them passed over before they ran)\n",
                 static_cast<long long>(over_budget), static_cast<long long>(pruned));
  else if (over_budget > 0)
    std::fprintf(out, "  %lld over the budget\n", static_cast<long long>(over_budget));
  if (over_bias > 0)
    std::fprintf(out, "  %lld over the bias limit\n", static_cast<long long>(over_bias));
  if (no_estimate > 0)
    std::fprintf(out, "  %lld without an estimate\n", static_cast<long long>(no_estimate));
  if (failed > 0)
    std::fprintf(out, "  %lld the engine could not answer\n", static_cast<long long>(failed));
  std::int64_t simulated = 0;
  for (std::int64_t d : results.ranking)
    if (design_method(&results.figures[static_cast<std::size_t>(d) * observers], observers) !=
        "exact")
      ++simulated;
  if (simulated > 0)
    std::fprintf(out,
                 "  %lld of them ranked on simulated figures, with sampling error (--tsv: the "
                 "method column)\n",
                 static_cast<long long>(simulated));
  // Everything below needs a best design: ranking.front() must not be called on an empty ranking.
  if (results.ranking.empty()) return;
  // The table: rank, the varying options, the summary figures, aligned.
  const std::vector<std::size_t> varying = varying_options(setup.space);
  // All the cells are collected as strings before any are printed, since each column's width
  // depends on its longest cell, header included.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {"rank"};
  for (std::size_t i : varying) header.push_back(setup.space.options[i].name);
  for (const char* name : {"rmse", "worst_rmse", "sweat", "worst_bias", "mean_trials"})
    header.push_back(name);
  rows.push_back(header);
  std::vector<int> choice;
  for (std::size_t r = 0; r < results.ranking.size(); ++r) {
    if (top > 0 && static_cast<std::int64_t>(r) >= top) break;
    const std::int64_t d = results.ranking[r];
    const DesignResult& result = results.designs[d];
    design_choice(setup.space, d, choice);
    std::vector<std::string> row = {std::to_string(r + 1)};
    for (std::size_t i : varying) row.push_back(setup.space.options[i].values[choice[i]]);
    for (double value :
         {result.rmse, result.worst_rmse, result.sweat, result.worst_bias, result.mean_trials}) {
      char text[32];
      std::snprintf(text, sizeof text, "%.4g", print_value(value));
      row.push_back(text);
    }
    rows.push_back(row);
  }
  // Each row has as many cells as the header, so widths, sized from the header, covers every
  // index.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c)
      if (row[c].size() > widths[c]) widths[c] = row[c].size();
  std::fputc('\n', out);
  for (const auto& row : rows) {
    // Columns but the last are padded to their width plus two spaces; the last has width 0, so the
    // padding leaves no trailing blanks.
    for (std::size_t c = 0; c < row.size(); ++c)
      std::fprintf(out, c + 1 < row.size() ? "%-*s  " : "%-*s",
                   c + 1 < row.size() ? static_cast<int>(widths[c]) : 0, row[c].c_str());
    std::fputc('\n', out);
  }
  std::fprintf(out, "\nThe best design, for each observer:\n");
  // choice still holds the last design shown in the table, so it is filled again for the first of
  // the ranking.
  design_choice(setup.space, results.ranking.front(), choice);
  std::vector<std::string> args;
  // A long list of observers is shown by its first few: the rest differ
  // only in --observer.
  constexpr std::size_t SHOWN_OBSERVERS = 5;
  for (std::size_t k = 0; k < observers && k < SHOWN_OBSERVERS; ++k) {
    std::string error;
    // A nonzero result skips this observer's line; the loop goes on to the next.
    if (design_arguments(setup, choice, k, args, error) != 0) continue;
    std::fprintf(out, "  %s\n", command_line("vantrel-exact", args).c_str());
  }
  if (observers > SHOWN_OBSERVERS)
    std::fprintf(out, "  ... and %zu more observers, each with its own --observer\n",
                 observers - SHOWN_OBSERVERS);
}

void write_confirmation(std::FILE* out, const SearchSetup& setup, const SearchResults& results,
                        const std::vector<ExactAnswer>& answers) {
  if (results.ranking.empty() || answers.empty()) return;
  const std::size_t observers = setup.observers.size();
  // The block of the best design; answers must follow the same observer order, as index k pairs
  // the two.
  const ObserverFigures* figures =
      &results.figures[static_cast<std::size_t>(results.ranking.front()) * observers];
  std::fprintf(out, "\nThe best design simulated (%s), exact | simulated +- standard error:\n",
               answer_cell(answers.front(), "method").c_str());
  for (std::size_t k = 0; k < observers && k < answers.size(); ++k) {
    const ExactAnswer& a = answers[k];
    auto value = [&](const char* name) {
      return std::strtod(answer_cell(a, name).c_str(), nullptr);
    };
    // The simulation's RMSE against the level the search measures.
    const double bias = value("mean") - figures[k].reference;
    // For a target measure the answer's own rmse is used. Otherwise it is rebuilt from spread and
    // offset, as the mean squared error is variance plus squared bias: sd 3 and bias 4 give 5.
    const double rmse = setup.measure.kind == MeasureKind::target
                            ? value("rmse")
                            : std::sqrt(value("sd") * value("sd") + bias * bias);
    std::fprintf(out,
                 "  o%zu: mean %.4g | %.4g +- %.2g, sd %.4g | %.4g +- %.2g, rmse %.4g | %.4g, "
                 "mean trials %.4g | %.4g +- %.2g\n",
                 k + 1, print_value(figures[k].mean), print_value(value("mean")),
                 print_value(value("mean_se")), print_value(figures[k].sd),
                 print_value(value("sd")), print_value(value("sd_se")),
                 print_value(figures[k].rmse), print_value(rmse),
                 print_value(figures[k].mean_trials), print_value(value("end_index_mean")),
                 print_value(value("end_index_mean_se")));
  }
}

}  // namespace vantrel
