#include "pfn/coeff_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "staircase/print_value.h"

namespace vantrel {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Skip the "#" lines at the very start of the file, leaving the first other
// character in the input for the header scan. It goes back with ungetc,
// which any stream takes for one character, a pipe or a FIFO as well.
void skip_comment_block(std::FILE* file) {
  char ch = 0;
  while (std::fscanf(file, "%c", &ch) == 1) {
    if (ch != '#') {
      std::ungetc(static_cast<unsigned char>(ch), file);
      return;
    }
    while (std::fscanf(file, "%c", &ch) == 1 && ch != '\n') {
    }
  }
}

// Read n_values numbers (none when n_values <= 0), storing the k-th in
// values[k] when values is given, and return how many reads produced a
// number. A failed read does not end the pass: a later one may still find a
// number ("- 5" fails on the sign, then reads 5). The pass ends early only
// where every later read must fail as well, so the count is the same as
// with every read attempted, and a huge coeff_set_idx in front of a token
// such as "x" costs one read, not billions.
long long read_numbers(std::FILE* file, long long n_values, double* values) {
  long long n_read = 0;
  for (long long value_idx = 0; value_idx < n_values; ++value_idx) {
    double value = 0;
    const int status = std::fscanf(file, " %lf", &value);
    if (status == EOF) break;
    if (status != 1) {
      // The next read skips white space, then stops at once on a character
      // no number begins with, without consuming it: so would every read
      // after it. Any other next character is consumed, so each read that
      // goes on moves forward and the pass ends within the input.
      const int next = std::getc(file);
      if (next == EOF) break;
      std::ungetc(next, file);
      if (!std::isspace(next) && !can_begin_number(next)) break;
      continue;
    }
    ++n_read;
    if (values) values[value_idx] = value;
  }
  return n_read;
}

// The folder a name is looked for in: its own folder part, after the
// working folder's path when the name is relative ("." when that path
// cannot be had).
std::string folder_looked_in(const char* name) {
  const std::string text = name;
  const std::size_t slash = text.rfind('/');
  if (slash == 0) return "/";
  if (!text.empty() && text[0] == '/') return text.substr(0, slash);
  char cwd[4096];
  std::string folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
  if (slash != std::string::npos) folder += (folder == "/" ? "" : "/") + text.substr(0, slash);
  return folder;
}

}  // namespace

bool can_begin_number(int ch) {
  return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'i' ||
         ch == 'I' || ch == 'n' || ch == 'N';
}

int pfn_coeff_count(const double* pfn_coeffs) {
  return static_cast<int>(std::trunc(pfn_coeffs[0] + 1e-9));
}

int load_pfn_coeffs(int /*pfn_opt*/, PfnCoeffs& pfn_coeffs, const char* pfn_coefficient_filename,
                    int coeff_set_idx, std::FILE* listing) {
  struct stat status;
  if (stat(pfn_coefficient_filename, &status) != 0) {
    if (errno == ENOENT) {
      std::fprintf(stderr, "Error in load_pfn_coeffs: Pfn-coefficient file does not exist.\n");
      std::fprintf(stderr, "Error: no coefficient file %s in the folder %s\n",
                   pfn_coefficient_filename, folder_looked_in(pfn_coefficient_filename).c_str());
    }
    return -1;
  }

  FilePtr file(std::fopen(pfn_coefficient_filename, "r"));
  if (!file) {
    std::fprintf(stderr, "Error in load_pfn_coeffs: Can't open file, errno = %d\n\n", errno);
    return -1;
  }

  pfn_coeffs[0] = 0;
  skip_comment_block(file.get());

  int n_rows = 0, n_cols = 0;
  if (std::fscanf(file.get(), " %d %d\n", &n_rows, &n_cols) < 2) {
    std::fprintf(
        stderr, "Error in load_pfn_coeffs: The  n_rows n_cols  header numbers were not found.\n\n");
    return -1;
  }
  if (coeff_set_idx <= 0 || coeff_set_idx > n_rows) {
    std::fprintf(stderr, "Error in load_pfn_coeffs: coefficient-set index out of range.\n\n");
    return -1;
  }
  if (n_cols > MAX_PFN_COEFFS) {
    std::fprintf(stderr,
                 "Error in load_pfn_coeffs: coefficient sets wider than 60 values are not "
                 "supported.\n\n");
    return -1;
  }

  // A negative n_cols asks for a negative number of values: no read is
  // made, and zero successes never match the number asked for.
  const long long n_skipped = static_cast<long long>(coeff_set_idx - 1) * n_cols;
  if (read_numbers(file.get(), n_skipped, nullptr) != n_skipped) {
    std::fprintf(stderr,
                 "Error in load_pfn_coeffs: Didn't find selected coefficient set in coefficient "
                 "file.\n\n");
    return -1;
  }
  if (read_numbers(file.get(), n_cols, &pfn_coeffs[1]) != n_cols) {
    std::fprintf(stderr, "Error in load_pfn_coeffs: Didn't load all coefficients correctly.\n\n");
    return -1;
  }
  pfn_coeffs[0] = n_cols;

  if (!listing) return 0;
  std::fprintf(listing, "\n");
  std::fprintf(listing, "no. of coefficients =  %.0f  (stored in pfn_coeffs[0])\n", pfn_coeffs[0]);
  for (int coeff_idx = 0; coeff_idx <= n_cols; ++coeff_idx)
    std::fprintf(listing, "pfn_coeffs[%2d] = %14.6f\n", coeff_idx,
                 print_value(pfn_coeffs[coeff_idx]));
  return 0;
}

}  // namespace vantrel
