#include "stats/collate.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include "staircase/print_value.h"
#include "stats/one_pass.h"
#include "stats/results_table.h"

namespace vantrel {
namespace {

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

void collate_pass(const RunSummary* runs, const CollationSettings& settings, double cutoff,
                  PassStats& stats) {
  stats = PassStats{};
  const int n_runs = settings.max_num_conds * settings.max_num_repeats;
  for (int run = 0; run < n_runs; ++run) {
    const RunSummary& summary = runs[run];
    const double run_mean = summary.mean;
    const double run_stdev = summary.stdev;
    // Written as "cutoff > stdev" so that a NaN stdev is rejected too.
    if (!(cutoff > run_stdev)) continue;
    const double start = summary.first_main_trial + 1;
    const int end_index = summary.last_main_trial + 1;
    const double end = end_index;
    const double length = summary.last_main_trial - summary.first_main_trial + 1;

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

  const double n = stats.n;
  mean_and_stdev(stats.mean_sum, stats.mean_sum_sq, n, stats.mean, stats.stdev);
  stats.std_error = stats.stdev / std::sqrt(n);
  stats.rms_stdev = std::sqrt(stats.stdev_sq_sum / n);
  mean_and_stdev(stats.start_sum, stats.start_sum_sq, n, stats.mean_start, stats.stdev_start);
  mean_and_stdev(stats.end_sum, stats.end_sum_sq, n, stats.mean_end, stats.stdev_end);
  mean_and_stdev(stats.length_sum, stats.length_sum_sq, n, stats.mean_length,
                 stats.stdev_length);
}

void write_pass_report(std::FILE* out, const CollationSettings& settings,
                       const PassStats& stats, double cutoff, bool cutoff_pass,
                       int full_num_repeats) {
  std::fprintf(out, "---------------------------------------------------\n");
  std::fprintf(out, "global summary:\n");
  std::fprintf(out, "start_seed = %10ld,  end_seed = %10ld\n", settings.start_seed,
               settings.end_seed);
  std::fprintf(out, "expt_opt = %d,   adaptive_opt = %2d,   pfn_opt =%2d\n", settings.expt_opt,
               settings.adaptive_opt, settings.pfn_opt);
  std::fprintf(out, "expt:   %s, adaptive rule: %s,   pfn: %s\n", settings.expt_name,
               settings.adaptive_name, settings.pfn_name);
  std::fprintf(out, "non-counting changepoints: %3d per run\n", settings.first_main_reversal_idx);
  std::fprintf(out, "        main changepoints: %3d per run\n\n", settings.num_reversals_used);
  std::fprintf(out, "      stdev cutoff = %5.2f\n", print_value(cutoff));
  std::fprintf(out, "    starting_level = %5.2f\n", print_value(settings.starting_level));
  std::fprintf(out, "starting_step_size = %5.2f\n", print_value(settings.starting_step_size));
  std::fprintf(out, "   final_step_size = %5.2f\n", print_value(settings.final_step_size));
  std::fprintf(out, "\nn = %d runs\n", stats.n);
  std::fprintf(out,
               "across runs:   mean = %5.4f,  stderr = %4.4f,  stdev = %4.4f,   "
               "min = %4.4f,  max = %4.4f\n",
               print_value(stats.mean), print_value(stats.std_error), print_value(stats.stdev),
               print_value(stats.global_min), print_value(stats.global_max));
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
               settings.num_reversals_used);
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
}

void format_results_row(const CollationSettings& settings, const PassStats& stats,
                        double cutoff, std::string& row) {
  const int n_coeffs = static_cast<int>(std::trunc(settings.pfn_coeffs[0] + 1e-9));
  const double percent_of_repeats =
      static_cast<double>(stats.n) * 100 / static_cast<double>(settings.max_num_repeats);
  row.clear();
  append_format(row,
                "%.2f\t%d\t%d\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f"
                "\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\t%d\t%ld\t%ld\t%d\t%d\t%d"
                "\t%s\t%s\t%s\t%s\t%d\t%d",
                print_value(cutoff), stats.n, settings.max_num_repeats,
                print_value(percent_of_repeats), print_value(settings.starting_level),
                print_value(settings.starting_step_size), print_value(settings.final_step_size),
                print_value(stats.mean), print_value(stats.std_error), print_value(stats.stdev),
                print_value(stats.global_min), print_value(stats.global_max),
                print_value(stats.rms_stdev), settings.first_main_reversal_idx,
                settings.num_reversals_used, print_value(stats.mean_start),
                print_value(stats.stdev_start), print_value(stats.mean_end),
                print_value(stats.stdev_end), print_value(stats.mean_length),
                print_value(stats.stdev_length), stats.min_array_end, stats.max_array_end, settings.start_seed, settings.end_seed, settings.expt_opt,
                settings.adaptive_opt, settings.pfn_opt, settings.expt_name, settings.adaptive_name,
                settings.pfn_name, settings.pfn_coefficient_filename, settings.coeff_set_idx,
                n_coeffs);
  for (int coeff = 1; coeff <= n_coeffs; ++coeff)
    append_format(row, "\t%.8f", print_value(settings.pfn_coeffs[coeff]));
  row += '\n';
}

void collate_reversal_arrs(const RunSummary* runs, const CollationSettings& settings,
                           int report_type, std::FILE* out1, std::FILE* out2) {
  // Runs accepted by the latest unlimited pass; the cutoff pass reports its
  // own count against it. Kept across calls, as the driver may collate twice.
  static int full_num_repeats = 0;

  for (int pass = 0; pass < 2; ++pass) {
    const bool cutoff_pass = pass == 1;
    if (cutoff_pass && settings.stdev_cutoff_value > UNLIMITED_STDEV_CUTOFF) break;
    const double cutoff = cutoff_pass ? settings.stdev_cutoff_value : UNLIMITED_STDEV_CUTOFF;
    std::FILE* out = cutoff_pass ? out2 : out1;

    PassStats stats;
    collate_pass(runs, settings, cutoff, stats);
    if (!cutoff_pass) full_num_repeats = stats.n;

    if (report_type >= 1 && report_type <= 3) {
      write_pass_report(out, settings, stats, cutoff, cutoff_pass, full_num_repeats);
    } else if (report_type == 4) {
      std::string row;
      format_results_row(settings, stats, cutoff, row);
      write_row(out, row);
    }
  }
}

}  // namespace vantrel
