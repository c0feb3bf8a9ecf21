#pragma once
// Statistics across runs, in an unlimited pass (cutoff 999.99) and a cutoff
// pass (stdev_cutoff_value; skipped when the cutoff is above 999.99), each
// presented as a text report or as one tab-separated results row. Nothing
// here writes: the text is handed to the caller.
//
// A pass is three steps: collate_pass gathers its PassStats over the runs
// whose stdev lies below the cutoff, then format_pass_report or
// format_results_row presents them with the invocation's settings.
// collate_reversal_arrs makes both passes at once, and collate_run both
// passes one run at a time.
//
// Example: runs with means 40 and 42, both accepted, give n 2, mean 41,
// stdev 1.4142, min 40, max 42.

#include <string>

#include "staircase/records.h"

namespace vantrel {

/// Cutoff of the unlimited pass.
inline constexpr double UNLIMITED_STDEV_CUTOFF = 999.99;

/// What one pass gathers over the accepted runs (sums in run order), and
/// what it derives from them. Extremes start at +-1e20 and +-99999999;
/// with no accepted run the derived values are NaN.
struct PassStats {
  int n = 0;  ///< accepted runs
  // Sums and sums of squares of the run means, the first main changepoint's
  // trial (from 1), the last one's (from 1) and the trials between them.
  double mean_sum = 0, mean_sum_sq = 0;
  double start_sum = 0, start_sum_sq = 0;
  double end_sum = 0, end_sum_sq = 0;
  double length_sum = 0, length_sum_sq = 0;
  double stdev_sq_sum = 0;                                  ///< sum of the squared run stdevs
  double global_min = 1e20, global_max = -1e20;             ///< extremes of the run means
  int min_array_end = 99999999, max_array_end = -99999999;  ///< of the last trials

  // Derived: mean, stdev and standard error of the run means, the root mean
  // square of the run stdevs, and mean and stdev of the three trial counts.
  double mean = 0, stdev = 0, std_error = 0;
  double rms_stdev = 0;
  double mean_start = 0, stdev_start = 0;
  double mean_end = 0, stdev_end = 0;
  double mean_length = 0, stdev_length = 0;
};

/// What the collation of an invocation is given besides the runs and the
/// pass; the driver fills it once.
struct CollationSettings {
  int max_num_conds = 0;            ///< conditions of the runs to read
  int max_num_repeats = 0;          ///< runs per condition
  int first_main_reversal_idx = 0;  ///< slot of each run's first main changepoint
  int last_main_reversal_idx = 0;   ///< slot of each run's last main changepoint
  int num_reversals_used = 0;       ///< main changepoints per run
  double stdev_cutoff_value = 0;    ///< cutoff of the second pass
  // What the reports print of the invocation.
  double starting_level = 0, starting_step_size = 0, final_step_size = 0;
  long start_seed = 0, end_seed = 0;
  int expt_opt = 0, adaptive_opt = 0, pfn_opt = 0;
  const char* expt_name = "";
  const char* adaptive_name = "";
  const char* pfn_name = "";
  const char* pfn_coefficient_filename = "";
  int coeff_set_idx = 0;
  const double* pfn_coeffs = nullptr;  ///< count in [0], the set from [1]
};

/// Gather stats over the runs whose stdev is below cutoff (a NaN stdev
/// never is), then derive. runs[c * max_num_repeats + r] is the summary of
/// repeat r of condition c. REQUIRES: runs holds max_num_conds *
/// max_num_repeats summaries.
void collate_pass(const RunSummary* runs, const CollationSettings& settings, double cutoff,
                  PassStats& stats);

/// The text report of one pass into text, between two dashed lines; the
/// cutoff pass adds the share of full_num_repeats, the unlimited pass's
/// count, it kept.
void format_pass_report(const CollationSettings& settings, const PassStats& stats, double cutoff,
                        bool cutoff_pass, int full_num_repeats, std::string& text);

/// The results row of one pass into row: 34 tab-separated fields, the
/// coefficients, a line feed.
void format_results_row(const CollationSettings& settings, const PassStats& stats, double cutoff,
                        std::string& row);

/// Both passes of an invocation: n_passes is 1 when the cutoff pass is
/// skipped.
struct Collation {
  int n_passes = 0;
  double cutoff[2] = {0, 0};
  PassStats stats[2];
};

/// collate_pass for both passes. REQUIRES: as collate_pass.
void collate_reversal_arrs(const RunSummary* runs, const CollationSettings& settings,
                           Collation& collation);

/// Both passes gathered run by run, as the runs complete, so that no run's
/// summary need be kept: begin_collation, collate_run for each run in
/// order, then finish_collation. The same Collation as
/// collate_reversal_arrs over the same runs.
void begin_collation(const CollationSettings& settings, Collation& collation);
void collate_run(const RunSummary& run, Collation& collation);
void finish_collation(Collation& collation);

/// The text report (as_report) or the results row of pass (0 the
/// unlimited, 1 the cutoff pass) into text.
void format_pass(const CollationSettings& settings, const Collation& collation, int pass,
                 bool as_report, std::string& text);

}  // namespace vantrel
