#pragma once
// Writing to a results table: each row reaches its stream in one piece.

#include <cstdio>
#include <string>

namespace vantrel {

/// Write one complete results row (ending in a line feed) to out in a
/// single write, so that rows appended to one file by invocations running
/// side by side never interleave. Whatever out had buffered goes first.
void write_row(std::FILE* out, const std::string& row);

}  // namespace vantrel
