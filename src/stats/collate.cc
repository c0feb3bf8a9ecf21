#include "stats/collate.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include "staircase/print_value.h"
#include "stats/one_pass.h"
#include "stats/results_table.h"

namespace vantrel {
namespace {

/// What one pass gathers over the accepted runs, and what it derives.
struct PassStats {
  int n = 0;
  double mean_sum = 0;
  double mean_sum_sq = 0;
  double global_min = 1e20;
  double global_max = -1e20;
  double stdev_sq_sum = 0;
  double start_sum = 0;
  double start_sum_sq = 0;
  double end_sum = 0;
  double end_sum_sq = 0;
  int min_array_end = 99999999;
  int max_array_end = -99999999;
  double length_sum = 0;
  double length_sum_sq = 0;

  double mean = 0;
  double std_error = 0;
  double stdev = 0;
  double rms_stdev = 0;
  double mean_start = 0;
  double stdev_start = 0;
  double mean_end = 0;
  double stdev_end = 0;
  double mean_length = 0;
  double stdev_length = 0;
};

void collate_pass(const ReversalArrayGrid& grid, int max_num_conds, int max_num_repeats,
                  int first_main_reversal_idx, int last_main_reversal_idx, double cutoff,
                  PassStats& stats) {
  stats = PassStats{};
  for (int cond = 0; cond < max_num_conds; ++cond) {
    for (int repeat = 0; repeat < max_num_repeats; ++repeat) {
      const ChangepointRecord* rev = grid[cond][repeat];
      const double run_mean = rev[SUMMARY_MEAN_SLOT].X;
      const double run_stdev = rev[SUMMARY_STDEV_SLOT].X;
      // Written as "cutoff > stdev" so that a NaN stdev is rejected too.
      if (!(cutoff > run_stdev)) continue;
      const double start = rev[first_main_reversal_idx].idx + 1;
      const int end_index = rev[last_main_reversal_idx].idx + 1;
      const double end = end_index;
      const double length = rev[SUMMARY_RANGE_SLOT].idx;

      ++stats.n;
      stats.mean_sum += run_mean;
      stats.mean_sum_sq += run_mean * run_mean;
      if (stats.global_min > run_mean) stats.global_min = run_mean;
      if (run_mean > stats.global_max) stats.global_max = run_mean;
      stats.stdev_sq_sum += run_stdev * run_stdev;
      stats.start_sum += start;
      stats.start_sum_sq += start * start;
      stats.end_sum += end;
      stats.end_sum_sq += end * end;
      stats.length_sum += length;
      stats.length_sum_sq += length * length;
      if (stats.min_array_end > end_index) stats.min_array_end = end_index;
      if (end_index > stats.max_array_end) stats.max_array_end = end_index;
    }
  }

  const double n = stats.n;
  mean_and_stdev(stats.mean_sum, stats.mean_sum_sq, n, stats.mean, stats.stdev);
  stats.std_error = stats.stdev / std::sqrt(n);
  stats.rms_stdev = std::sqrt(stats.stdev_sq_sum / n);
  mean_and_stdev(stats.start_sum, stats.start_sum_sq, n, stats.mean_start, stats.stdev_start);
  mean_and_stdev(stats.end_sum, stats.end_sum_sq, n, stats.mean_end, stats.stdev_end);
  mean_and_stdev(stats.length_sum, stats.length_sum_sq, n, stats.mean_length,
                 stats.stdev_length);
}

/// Appends printf-formatted text to text, growing it as needed.
__attribute__((format(printf, 2, 3))) void append_format(std::string& text, const char* format,
                                                         ...) {
  va_list args;
  va_start(args, format);
  va_list args_copy;
  va_copy(args_copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed > 0) {
    const std::size_t old_size = text.size();
    text.resize(old_size + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data() + old_size, static_cast<std::size_t>(needed) + 1, format,
                   args_copy);
    text.resize(old_size + static_cast<std::size_t>(needed));
  }
  va_end(args_copy);
}

}  // namespace

void collate_reversal_arrs(const ReversalArrayGrid& grid, int max_num_conds,
                           int max_num_repeats, int first_main_reversal_idx,
                           int last_main_reversal_idx, int num_reversals_used,
                           double stdev_cutoff_value, double starting_level,
                           double starting_step_size, double final_step_size,
                           long start_seed, long end_seed, int expt_opt, int adaptive_opt,
                           int pfn_opt, int report_type, const char* expt_name,
                           const char* adaptive_name, const char* pfn_name, std::FILE* out1,
                           std::FILE* out2, const char* pfn_coefficient_filename,
                           int coeff_set_idx, const double* pfn_coeffs) {
  // Runs accepted by the latest unlimited pass; the cutoff pass reports its
  // own count against it. Kept across calls, as the driver may collate twice.
  static int full_num_repeats = 0;

  for (int pass = 0; pass < 2; ++pass) {
    const bool cutoff_pass = pass == 1;
    if (cutoff_pass && stdev_cutoff_value > UNLIMITED_STDEV_CUTOFF) break;
    const double cutoff = cutoff_pass ? stdev_cutoff_value : UNLIMITED_STDEV_CUTOFF;
    std::FILE* out = cutoff_pass ? out2 : out1;

    PassStats stats;
    collate_pass(grid, max_num_conds, max_num_repeats, first_main_reversal_idx,
                 last_main_reversal_idx, cutoff, stats);
    if (!cutoff_pass) full_num_repeats = stats.n;

    if (report_type >= 1 && report_type <= 3) {
      std::fprintf(out, "---------------------------------------------------\n");
      std::fprintf(out, "global summary:\n");
      std::fprintf(out, "start_seed = %10ld,  end_seed = %10ld\n", start_seed, end_seed);
      std::fprintf(out, "expt_opt = %d,   adaptive_opt = %2d,   pfn_opt =%2d\n", expt_opt,
                   adaptive_opt, pfn_opt);
      std::fprintf(out, "expt:   %s, adaptive rule: %s,   pfn: %s\n", expt_name,
                   adaptive_name, pfn_name);
      std::fprintf(out, "non-counting changepoints: %3d per run\n", first_main_reversal_idx);
      std::fprintf(out, "        main changepoints: %3d per run\n\n", num_reversals_used);
      std::fprintf(out, "      stdev cutoff = %5.2f\n", print_value(cutoff));
      std::fprintf(out, "    starting_level = %5.2f\n", print_value(starting_level));
      std::fprintf(out, "starting_step_size = %5.2f\n",
                   print_value(starting_step_size));
      std::fprintf(out, "   final_step_size = %5.2f\n", print_value(final_step_size));
      std::fprintf(out, "\nn = %d runs\n", stats.n);
      std::fprintf(out,
                   "across runs:   mean = %5.4f,  stderr = %4.4f,  stdev = %4.4f,   "
                   "min = %4.4f,  max = %4.4f\n",
                   print_value(stats.mean), print_value(stats.std_error),
                   print_value(stats.stdev), print_value(stats.global_min),
                   print_value(stats.global_max));
      std::fprintf(out, "\nwithin runs:  rms(stdev_per_run) = %4.4f\n\n",
                   print_value(stats.rms_stdev));
      std::fprintf(out,
                   "first index:   mean = %6.2f,  stdev = %6.2f      "
                   "(main changepoints start trial-no.)\n",
                   print_value(stats.mean_start), print_value(stats.stdev_start));
      std::fprintf(out,
                   "     length:   mean = %6.2f,  stdev = %6.2f      "
                   "(run length for last %d changepoints)\n",
                   print_value(stats.mean_length), print_value(stats.stdev_length),
                   num_reversals_used);
      std::fprintf(out,
                   "  end index:   mean = %6.2f,  stdev = %6.2f      "
                   "(total run length, from first trial to last)\n",
                   print_value(stats.mean_end), print_value(stats.stdev_end));
      std::fprintf(out,
                   "  end index:    min = %6d,    max = %6d      "
                   "(total run length, min and max)\n",
                   stats.min_array_end, stats.max_array_end);
      std::fprintf(out, "(In collation above: index vals starting at one, not zero)\n");
      if (cutoff_pass) {
        const double percent_kept =
            static_cast<double>(stats.n) * 100 / static_cast<double>(full_num_repeats);
        std::fprintf(out,
                     "\nThere were %d runs out of %d (or %.2f%% of blocks) with stdevs less "
                     "than %.2f\n",
                     stats.n, full_num_repeats, print_value(percent_kept), print_value(cutoff));
      }
      std::fprintf(out, "\n---------------------------------------------------\n");
    } else if (report_type == 4) {
      const int n_coeffs = static_cast<int>(std::trunc(pfn_coeffs[0] + 1e-9));
      const double percent_of_repeats =
          static_cast<double>(stats.n) * 100 / static_cast<double>(max_num_repeats);
      // The whole row goes out in one write, so that rows appended to one
      // file by concurrent invocations never interleave.
      std::string row;
      append_format(row,
                    "%.2f\t%d\t%d\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f"
                    "\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\t%d\t%ld\t%ld\t%d\t%d\t%d"
                    "\t%s\t%s\t%s\t%s\t%d\t%d",
                    print_value(cutoff), stats.n, max_num_repeats,
                    print_value(percent_of_repeats), print_value(starting_level),
                    print_value(starting_step_size), print_value(final_step_size),
                    print_value(stats.mean), print_value(stats.std_error),
                    print_value(stats.stdev), print_value(stats.global_min),
                    print_value(stats.global_max), print_value(stats.rms_stdev),
                    first_main_reversal_idx, num_reversals_used, print_value(stats.mean_start),
                    print_value(stats.stdev_start), print_value(stats.mean_end),
                    print_value(stats.stdev_end), print_value(stats.mean_length),
                    print_value(stats.stdev_length), stats.min_array_end, stats.max_array_end,
                    start_seed, end_seed, expt_opt, adaptive_opt, pfn_opt, expt_name,
                    adaptive_name, pfn_name, pfn_coefficient_filename, coeff_set_idx, n_coeffs);
      for (int coeff = 1; coeff <= n_coeffs; ++coeff) {
        append_format(row, "\t%.8f", print_value(pfn_coeffs[coeff]));
      }
      row += '\n';
      write_row(out, row);
    }
  }
}

}  // namespace vantrel
