#pragma once
// The command line and the parameter set of an invocation.
//
// Forms (k = arguments after the program name):
//   k = 0   short form, every default;
//   k = 1   "-h..."/"--h..." usage, "-v..."/"--v..." version, else the seed;
//   k = 15  long form, positions 1-15; k = 16 adds results_filename.
// Any other k prints the usage text.

#include <cstdint>
#include <string>

namespace vantrel {

/// Every setting of one invocation, with the defaults of the short form.
struct Params {
  int n_initial_changepoints = 20;  ///< changepoints before the main ones
  int n_final_changepoints = 12;    ///< main changepoints per run
  int n_repeats = 30000;            ///< simulated runs
  double starting_level = 36.0;
  double starting_step_size = 4.0;
  double final_step_size = 2.0;
  int expt_opt = 2;      ///< n of the n-interval forced-choice experiment
  int adaptive_opt = 2;  ///< adaptive rule number
  int pfn_opt = 1;       ///< psychometric function number
  double stdev_cutoff_value = 6.0;
  int save_separately_flag = 0;
  int display_opt = 3;  ///< 0..5: what the invocation prints
  std::int32_t seed = 7777777;
  int coeff_set_idx = 1;  ///< 1-based coefficient set of the file
  std::string pfn_coefficient_filename = "test_pfn_coeffs_pfn1.txt";
  bool has_results_filename = false;
  std::string results_filename;  ///< meaningful when has_results_filename

  // Fixed and derived values.
  int argc = 1;  ///< argument count including the program name
  int max_num_conds = 1;
  int reversal_highest_index = 39;
  int max_num_reversals = 32;       ///< n_initial + n_final
  int last_main_reversal_idx = 31;  ///< max_num_reversals - 1
};

enum class ParseOutcome {
  run,      ///< params holds the settings
  usage,    ///< the usage text was printed on standard error
  version,  ///< the version banner was printed on standard output
};

/// Recognise the form, convert the arguments (integers with
/// parse_int_argument, levels and step sizes with atof) and derive the
/// counts. Prints the usage text or the version banner itself. A number
/// argument (the short form's seed too) that holds more than white space
/// after its number, or no number at all, is read all the same, after one
/// warning line on standard error naming it, what was given and what is
/// read.
///
/// Example: n_repeats "3OOOO" prints "Warning: n_repeats is \"3OOOO\":
/// characters after its number ignored, read as 3" and runs 3 runs;
/// starting_level "abc" prints "Warning: starting_level is \"abc\": no
/// number at its start, read as 0".
ParseOutcome parse_command_line(int argc, const char* const* argv, Params& params);

/// An integer argument, alike on every platform: the text is read as a
/// 64-bit integer with strtoll's rules (base 10, leading white space, an
/// optional sign, the longest run of digits, saturating at the 64-bit
/// limits, 0 without digits), and its low 32 bits are the signed value.
/// This is what atoi and atol give where long has 64 bits.
///
/// Example: "123abc" -> 123, "2147483648" -> -2147483648,
/// "4294967297" -> 1, "99999999999999999999" -> -1 (saturated at 2^63 - 1).
std::int32_t parse_int_argument(const char* text);

/// The usage text, on standard error.
void print_usage(const char* program_name);

/// Run the numbered checks, print one line on standard error for each that
/// fails (and the recompile notice when a compiled maximum was exceeded),
/// and return the number of failures.
///
/// Example: num_reversals_used 13 prints "error 4: num_reversals_used (13) >
/// NUM_REVERSALS_USED (12)" and the notice, and returns 1.
[[nodiscard]] int check_errors_in_main(int max_num_conds, int max_num_repeats,
                                       int max_num_reversals, int num_reversals_used,
                                       int first_main_reversal_idx, int last_main_reversal_idx,
                                       int reversal_highest_index, int argc, int expt_opt,
                                       int display_opt, int save_separately_flag, int adaptive_opt);

/// check_errors_in_main over a parsed parameter set.
[[nodiscard]] int check_params(const Params& params);

}  // namespace vantrel
