/*
 * Pushes out a row together with anything the stream had buffered before it.
 */
#include "stats/results_table.h"

namespace vantrel {

void write_row(std::FILE* out, const std::string& row) {
  std::fflush(out);
  std::fwrite(row.data(), 1, row.size(), out);
  std::fflush(out);
}

}  // namespace vantrel
