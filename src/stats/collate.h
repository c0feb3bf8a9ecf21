#pragma once
// Statistics across runs, in an unlimited pass (cutoff 999.99, to out1) and
// a cutoff pass (stdev_cutoff_value, to out2; skipped when the cutoff is
// above 999.99), each written as a text report (report types 1-3) or one
// tab-separated results row (report type 4).

#include <cstdio>

#include "staircase/records.h"

namespace vantrel {

/// Cutoff of the unlimited pass.
inline constexpr double UNLIMITED_STDEV_CUTOFF = 999.99;

/// REQUIRES: every cell [0, max_num_conds) x [0, max_num_repeats) holds a
/// reversal array summarised by crunch_reversal_arr.
void collate_reversal_arrs(const ReversalArrayGrid& grid, int max_num_conds,
                           int max_num_repeats, int first_main_reversal_idx,
                           int last_main_reversal_idx, int num_reversals_used,
                           double stdev_cutoff_value, double starting_level,
                           double starting_step_size, double final_step_size,
                           long start_seed, long end_seed, int expt_opt, int adaptive_opt,
                           int pfn_opt, int report_type, const char* expt_name,
                           const char* adaptive_name, const char* pfn_name, std::FILE* out1,
                           std::FILE* out2, const char* pfn_coefficient_filename,
                           int coeff_set_idx, const double* pfn_coeffs);

}  // namespace vantrel
