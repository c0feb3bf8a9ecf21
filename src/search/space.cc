/*
 * Turns the text of a design space into options with their value lists, numbers the designs of
 * that space, and expands observer ranges. A file is read whole and handed to parse_space_text,
 * which cuts it into lines, splits the values with split_values and finally has count_designs
 * refuse a space that is too large. A design is not stored: design_choice works its values out
 * from its number, relying on the list lengths the parser has accepted. expand_observer is a
 * separate path that uses the range helpers. Failures come back as -1 with a message, which each
 * caller prefixes with its own context.
 */
#include "search/space.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantrel {
namespace {

// Carriage returns count as blanks, so lines that end in CR LF read the same as lines that end in
// LF.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Plain character ranges keep the test independent of the locale. The first character must be a
// letter, so leading dashes have to be removed before the call.
bool is_name(const std::string& name) {
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

// The values of "v1, "v,2", v3": split at the commas outside double quotes.
int split_values(const std::string& text, std::vector<std::string>& values, std::string& error) {
  // current collects the value being read, quoted is true between two quotes, and was_quoted
  // remembers until the next comma that the value had quotes. For "4*2,2", 4 the first comma is
  // inside quotes and is kept, the second ends the value, giving 4*2,2 and 4.
  std::string current;
  bool quoted = false, was_quoted = false;
  auto finish = [&]() -> int {
    // Blanks inside quotes belong to the value, so a quoted value is not trimmed.
    std::string value = was_quoted ? current : trimmed(current);
    if (value.empty()) {
      error = "an empty value";
      return -1;
    }
    // A repeated value would produce the same design twice. Quotes are already gone at this point,
    // so "4" and 4 count as the same value.
    for (const std::string& earlier : values)
      if (earlier == value) {
        error = value + " is listed twice";
        return -1;
      }
    values.push_back(value);
    current.clear();
    was_quoted = false;
    return 0;
  };
  for (char c : text) {
    if (c == '"') {
      if (!quoted && trimmed(current) != "") {
        error = "a quote inside the value " + trimmed(current) + "\"";
        return -1;
      }
      // Drops the blanks between the comma and the opening quote, which would otherwise become
      // part of the untrimmed value.
      if (!quoted) current.clear();
      quoted = !quoted;
      was_quoted = true;
    } else if (c == ',' && !quoted) {
      if (finish() != 0) return -1;
    } else if (c == '\t' && quoted) {
      error = "a tab inside a value";
      return -1;
    } else if (!quoted && was_quoted && c != ' ' && c != '\t' && c != '\r') {
      error = "text after the closing quote of \"" + current + "\"";
      // What falls through unhandled is a blank after the closing quote, and it is dropped.
      return -1;
    } else if (quoted || !was_quoted) {
      current += c;
    }
  }
  if (quoted) {
    error = "a quote that is not closed";
    return -1;
  }
  // No comma follows the last value, so it is finished here. This is also where a line with
  // nothing after its equals sign is refused.
  return finish();
}

// A decimal number's value and its digits after the point.
bool decimal_number(const std::string& text, double& value, int& decimals) {
  if (text.empty()) return false;
  // strtod sets errno on a range error but does not clear it, so a leftover value would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) return false;
  // strtod also takes exponents, hexadecimal and leading blanks. Those are refused, because the
  // count of decimals below assumes that only digits follow the point.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
  const std::size_t point = text.find('.');
  decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
  return true;
}

// FROM + i * STEP written with the range's own decimals, no trailing zeros.
std::string range_value(double from, double step, std::int64_t i, int decimals) {
  char text[64];
  // Each value is computed from FROM instead of by repeated addition, so rounding errors do not
  // pile up, and printing with fixed decimals hides what is left of them.
  std::snprintf(text, sizeof text, "%.*f", decimals, from + static_cast<double>(i) * step);
  std::string value = text;
  // Zeros are stripped only behind a point: 30.0 becomes 30, while a 30 printed without decimals
  // keeps its zero.
  if (value.find('.') != std::string::npos) {
    value.erase(value.find_last_not_of('0') + 1);
    if (value.back() == '.') value.pop_back();
  }
  // A tiny negative rounding remainder prints as -0.0 and would otherwise give zero a second
  // spelling.
  if (value == "-0") value = "0";
  return value;
}

// The values a parameter's text stands for: itself, or FROM..TO/STEP.
int parameter_values(const std::string& text, std::vector<std::string>& values,
                     std::string& error) {
  const std::size_t dots = text.find("..");
  if (dots == std::string::npos) {
    values.push_back(text);
    return 0;
  }
  const std::size_t slash = text.find('/', dots);
  double from = 0, to = 0, step = 0;
  int from_decimals = 0, to_decimals = 0, step_decimals = 0;
  // The missing slash is tested first, so the substr calls after it never work with npos.
  if (slash == std::string::npos || !decimal_number(text.substr(0, dots), from, from_decimals) ||
      !decimal_number(text.substr(dots + 2, slash - dots - 2), to, to_decimals) ||
      !decimal_number(text.substr(slash + 1), step, step_decimals) || step <= 0 || to < from) {
    error = "the range " + text + " is not FROM..TO/STEP with FROM <= TO and STEP > 0";
    return -1;
  }
  // The small allowance keeps the last value when the division lands just under a whole number:
  // (-0.1 - -0.3) / 0.1 comes out slightly below 2, yet the range has 3 values. For 30..31/0.4 the
  // quotient 2.5 gives 30, 30.4 and 30.8.
  const double count = std::floor((to - from) / step + 1e-9) + 1;
  // Compared while still a double, because converting a huge count to an integer first would be
  // undefined.
  if (count > 1000) {
    error = "the range " + text + " has more than 1000 values";
    return -1;
  }
  // TO's decimals do not matter, since each value is FROM plus a multiple of STEP.
  const int decimals = from_decimals > step_decimals ? from_decimals : step_decimals;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(count); ++i)
    values.push_back(range_value(from, step, i, decimals));
  return 0;
}

}  // namespace

int parse_space_text(const std::string& text, const std::string& origin, DesignSpace& space,
                     std::string& error) {
  // Earlier contents are discarded. After an error the space can hold the lines read before the
  // bad one, so it should be used only when 0 is returned.
  space.options.clear();
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    // Moved on before the line is examined, so that skipping a blank line or comment still
    // advances, and the line number counts the skipped ones too.
    start = end + 1;
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\0') != std::string::npos) {
      error = where + "a NUL byte";
      return -1;
    }
    // The first equals sign separates name and values; later ones stay in the value, as in stop =
    // changepoints=13.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + "'" + line + "' is not NAME = VALUES";
      return -1;
    }
    SpaceOption option;
    option.name = trimmed(line.substr(0, equals));
    option.origin = origin + ":" + std::to_string(number);
    if (option.name.rfind("--", 0) == 0) option.name = option.name.substr(2);
    if (!is_name(option.name)) {
      error = where + "'" + option.name +
              "' is not an option's name (lower-case letters, digits, - and _)";
      return -1;
    }
    // Compares spellings only, so two different names for the same option pass here and are caught
    // when the setup is settled.
    for (const SpaceOption& earlier : space.options)
      if (earlier.name == option.name) {
        error = where + option.name + " is given twice (first at " + earlier.origin + ")";
        return -1;
      }
    std::string value_error;
    if (split_values(line.substr(equals + 1), option.values, value_error) != 0) {
      error = where + option.name + ": " + value_error;
      return -1;
    }
    space.options.push_back(option);
  }
  if (count_designs(space) < 0) {
    error = origin + ": the space has more than " + std::to_string(MAX_DESIGNS) +
            " designs: search it in parts";
    return -1;
  }
  return 0;
}

int read_space_file(const std::string& path, DesignSpace& space, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "space file " + path + ": " + std::strerror(errno);
    return -1;
  }
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
  // errno is saved because fclose may overwrite it.
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  std::fclose(file);
  if (failed) {
    error = "space file " + path + ": " + std::strerror(saved);
    return -1;
  }
  return parse_space_text(text, path, space, error);
}

std::int64_t count_designs(const DesignSpace& space) {
  std::int64_t count = 1;
  for (const SpaceOption& option : space.options) {
    count *= static_cast<std::int64_t>(option.values.size());
    // Checked after each factor, so the running product stays far from overflow instead of being
    // tested once at the end.
    if (count > MAX_DESIGNS) return -1;
  }
  return count;
}

void design_choice(const DesignSpace& space, std::int64_t design, std::vector<int>& choice) {
  choice.assign(space.options.size(), 0);
  // Reads the number as digits whose bases are the list lengths, the last option being the lowest
  // digit. With lengths 2, 3, 1, design 4 gives 4 % 1 = 0, then 4 % 3 = 1, then 1 % 2 = 1: the
  // choice 1, 1, 0. An empty list would divide by zero; the parser does not accept one.
  for (std::size_t i = space.options.size(); i-- > 0;) {
    const auto size = static_cast<std::int64_t>(space.options[i].values.size());
    choice[i] = static_cast<int>(design % size);
    design /= size;
  }
}

int expand_observer(const std::string& text, std::vector<std::string>& observers,
                    std::string& error) {
  const std::size_t colon = text.find(':');
  // Text without a colon or a range is passed on unchanged and unchecked. Results are appended, so
  // observers gathered by earlier calls remain.
  if (colon == std::string::npos || text.find("..") == std::string::npos) {
    observers.push_back(text);
    return 0;
  }
  // Each parameter's values; the product of them, the first varying slowest.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> lists;
  std::size_t start = colon + 1;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string parameter = text.substr(start, end - start);
    const std::size_t equals = parameter.find('=');
    names.push_back(equals == std::string::npos ? parameter : parameter.substr(0, equals + 1));
    lists.emplace_back();
    std::string range_error;
    if (equals == std::string::npos) {
      // A parameter without an equals sign gets a list of one blank entry, so it counts as a
      // factor of 1 and is copied as written.
      lists.back().push_back("");
    } else if (parameter_values(parameter.substr(equals + 1), lists.back(), range_error) != 0) {
      error = "--observer " + text + ": " + range_error;
      return -1;
    }
    start = end + 1;
  }
  std::size_t total = 1;
  for (const auto& list : lists) total *= list.size();
  if (total > 1000) {
    error = "--observer " + text + " stands for more than 1000 observers";
    return -1;
  }
  for (std::size_t k = 0; k < total; ++k) {
    std::string observer = text.substr(0, colon + 1);
    // stride is how many consecutive observers share the current parameter's value. With lists of
    // 2 and 3 and k = 4, stride 3 picks index 1 of the first list and leaves 1, then stride 1
    // picks index 1 of the second.
    std::size_t rest = k, stride = total;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      stride /= lists[i].size();
      if (i != 0) observer += ',';
      observer += names[i] + lists[i][rest / stride];
      rest %= stride;
    }
    observers.push_back(observer);
  }
  return 0;
}

}  // namespace vantrel
