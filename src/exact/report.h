#pragma once
// The figures of vantrel-exact as it prints them: a short report, one
// figure per line, or with --tsv a header line and one tab-separated line.
// Every number is in the shortest form that reads back as the same double.
//
// Example (--tsv, the default setting; the line wrapped here):
//   mean  sd  stderr  rms_stdev  first_index_mean ... p_overrun  p_give_up
//   37.79993...  2.66508...  0.01538...  ...

#include <cstdio>
#include <string>

#include "exact/chain.h"
#include "exact/simulate.h"

namespace vantrel {

/// value in the shortest text that reads back as the same double ("nan",
/// "inf", "-inf"), as print_shortest writes it.
std::string shortest_text(double value);

/// One figure: its name in the header and where ExactFigures holds it.
struct ExactField {
  const char* name;
  double ExactFigures::*value;
};

inline constexpr int NUM_EXACT_FIELDS = 12;

/// The figures in the order they are printed.
extern const ExactField EXACT_FIELDS[NUM_EXACT_FIELDS];

/// The report: each figure as "name value", names padded to one width.
void print_exact_report(std::FILE* out, const ExactFigures& figures);

/// The header line of the figures' names, tab-separated, with its line feed.
/// With a prefix (such as "cutoff_") every name carries it.
void print_exact_header(std::FILE* out, const char* prefix = "");

/// The figures' line, tab-separated, with its line feed.
void print_exact_row(std::FILE* out, const ExactFigures& figures);

/// A simulation's figures: the generator's name, then for the unlimited
/// and the cutoff pass (names prefixed "cutoff_") the figures above with
/// min and max, the smallest and largest run estimate; one per line, or
/// with tsv a header line and one tab-separated line ending in the
/// generator's name.
void print_simulated(std::FILE* out, const SimulatedFigures& figures, bool tsv);

}  // namespace vantrel
