#pragma once
// printf-style formatting onto the end of a string, for the reports and
// rows that the statistics hand over as text.
//
// Example: after std::string text = "n = "; append_format(text, "%d", 3),
// text is "n = 3".

#include <string>

namespace vantrel {

/// Append printf-formatted text to text, growing it as needed.
__attribute__((format(printf, 2, 3))) void append_format(std::string& text, const char* format,
                                                         ...);

}  // namespace vantrel
