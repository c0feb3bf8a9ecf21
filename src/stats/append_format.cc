/*
 * Formats in two passes, one to measure the text and one to write it onto the end of the string.
 */
#include "stats/append_format.h"

#include <cstdarg>
#include <cstdio>

namespace vantrel {

void append_format(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list args_copy;
  // Measuring uses up args, so the writing call needs its own copy.
  va_copy(args_copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed > 0) {
    const std::size_t old_size = text.size();
    // The extra byte takes vsnprintf's terminator; the second resize drops it.
    text.resize(old_size + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data() + old_size, static_cast<std::size_t>(needed) + 1, format, args_copy);
    text.resize(old_size + static_cast<std::size_t>(needed));
  }
  va_end(args_copy);
}

}  // namespace vantrel
