/*
 * Turns the summaries of single runs into statistics across runs, and formats them as a readable
 * report or as one tab-separated row. A collation holds up to two passes over the same runs, the
 * first with the unlimited stdev cutoff and the second with the cutoff from the settings.
 * begin_collation clears the sums, collate_run adds one run to each pass in use, and
 * finish_collation derives means and deviations from the sums; format_pass gives meaningful text
 * only after that last step. collate_pass does the same work for one explicit cutoff.
 */
#include "stats/collate.h"

#include <cmath>
#include <string>

#include "staircase/print_value.h"
#include "stats/append_format.h"
#include "stats/one_pass.h"

namespace vantrel {

namespace {

// Run run into the sums of a pass whose cutoff is cutoff.
void add_run(const RunSummary& summary, double cutoff, PassStats& stats) {
  const double run_mean = summary.mean;
  const double run_stdev = summary.stdev;
  // Written as "cutoff > stdev" so that a NaN stdev is rejected too.
  if (!(cutoff > run_stdev)) return;
  // Trial indices are zero-based in the summary and one-based in the statistics. First and last
  // main trials 4 and 9 give start 5, end 10 and length 6, as both ends count.
  const double start = summary.first_main_trial + 1;
  const int end_index = summary.last_main_trial + 1;
  const double end = end_index;
  const double length = summary.last_main_trial - summary.first_main_trial + 1;

  ++stats.n;
  stats.mean_sum += run_mean;
  stats.mean_sum_sq += run_mean * run_mean;
  // Comparisons with a NaN mean are false, so such a run leaves the minimum and maximum alone,
  // although it still turns the mean sums into NaN.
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

// The derived values of a pass from its sums.
void derive(PassStats& stats) {
  // As a double, n makes the divisions below floating-point, so a pass that kept no runs does not
  // hit an integer division by zero.
  const double n = stats.n;
  mean_and_stdev(stats.mean_sum, stats.mean_sum_sq, n, stats.mean, stats.stdev);
  stats.std_error = stats.stdev / std::sqrt(n);
  // Root mean square of the runs' own deviations, not the deviation between their means: stdevs 3
  // and 4 give sqrt((9 + 16) / 2), about 3.54.
  stats.rms_stdev = std::sqrt(stats.stdev_sq_sum / n);
  mean_and_stdev(stats.start_sum, stats.start_sum_sq, n, stats.mean_start, stats.stdev_start);
  mean_and_stdev(stats.end_sum, stats.end_sum_sq, n, stats.mean_end, stats.stdev_end);
  mean_and_stdev(stats.length_sum, stats.length_sum_sq, n, stats.mean_length, stats.stdev_length);
}

}  // namespace

// runs must hold max_num_conds * max_num_repeats summaries in a row. Earlier contents of stats are
// discarded.
void collate_pass(const RunSummary* runs, const CollationSettings& settings, double cutoff,
                  PassStats& stats) {
  stats = PassStats{};
  const int n_runs = settings.max_num_conds * settings.max_num_repeats;
  for (int run = 0; run < n_runs; ++run) add_run(runs[run], cutoff, stats);
  derive(stats);
}

// Replaces text. full_num_repeats is read only when cutoff_pass is true, as the total against
// which the kept runs are counted.
void format_pass_report(const CollationSettings& settings, const PassStats& stats, double cutoff,
                        bool cutoff_pass, int full_num_repeats, std::string& text) {
  text.clear();
  append_format(text, "---------------------------------------------------\n");
  append_format(text, "global summary:\n");
  append_format(text, "start_seed = %10ld,  end_seed = %10ld\n", settings.start_seed,
                settings.end_seed);
  append_format(text, "expt_opt = %d,   adaptive_opt = %2d,   pfn_opt =%2d\n", settings.expt_opt,
                settings.adaptive_opt, settings.pfn_opt);
  append_format(text, "expt:   %s, adaptive rule: %s,   pfn: %s\n", settings.expt_name,
                settings.adaptive_name, settings.pfn_name);
  append_format(text, "non-counting changepoints: %3d per run\n", settings.first_main_reversal_idx);
  append_format(text, "        main changepoints: %3d per run\n\n", settings.num_reversals_used);
  append_format(text, "      stdev cutoff = %5.2f\n", print_value(cutoff));
  append_format(text, "    starting_level = %5.2f\n", print_value(settings.starting_level));
  append_format(text, "starting_step_size = %5.2f\n", print_value(settings.starting_step_size));
  append_format(text, "   final_step_size = %5.2f\n", print_value(settings.final_step_size));
  append_format(text, "\nn = %d runs\n", stats.n);
  append_format(text,
                "across runs:   mean = %5.4f,  stderr = %4.4f,  stdev = %4.4f,   "
                "min = %4.4f,  max = %4.4f\n",
                print_value(stats.mean), print_value(stats.std_error), print_value(stats.stdev),
                print_value(stats.global_min), print_value(stats.global_max));
  append_format(text, "\nwithin runs:  rms(stdev_per_run) = %4.4f\n\n",
                print_value(stats.rms_stdev));
  append_format(text,
                "first index:   mean = %6.2f,  stdev = %6.2f      "
                "(main changepoints start trial-no.)\n",
                print_value(stats.mean_start), print_value(stats.stdev_start));
  append_format(text,
                "     length:   mean = %6.2f,  stdev = %6.2f      "
                "(run length for last %d changepoints)\n",
                print_value(stats.mean_length), print_value(stats.stdev_length),
                settings.num_reversals_used);
  append_format(text,
                "  end index:   mean = %6.2f,  stdev = %6.2f      "
                "(total run length, from first trial to last)\n",
                print_value(stats.mean_end), print_value(stats.stdev_end));
  append_format(text,
                "  end index:    min = %6d,    max = %6d      "
                "(total run length, min and max)\n",
                stats.min_array_end, stats.max_array_end);
  append_format(text, "(In collation above: index vals starting at one, not zero)\n");
  if (cutoff_pass) {
    // The cast comes before the multiplication, so the fraction survives: 45 runs kept out of 60
    // print as 75.00%.
    const double percent_kept =
        static_cast<double>(stats.n) * 100 / static_cast<double>(full_num_repeats);
    append_format(text,
                  "\nThere were %d runs out of %d (or %.2f%% of blocks) with stdevs less "
                  "than %.2f\n",
                  stats.n, full_num_repeats, print_value(percent_kept), print_value(cutoff));
  }
  append_format(text, "\n---------------------------------------------------\n");
}

// Replaces row with a single line ending in a newline. Format specifiers and arguments pair up by
// position, so a column must be added or moved in both lists.
void format_results_row(const CollationSettings& settings, const PassStats& stats, double cutoff,
                        std::string& row) {
  // Element 0 of pfn_coeffs holds the number of coefficients as a double. The small addition keeps
  // a count stored just under a whole number from losing one: 2.9999999999 becomes 3, not 2.
  const int n_coeffs = static_cast<int>(std::trunc(settings.pfn_coeffs[0] + 1e-9));
  // Relative to max_num_repeats, whereas the report divides by the number of runs kept in pass 0.
  const double percent_of_repeats =
      static_cast<double>(stats.n) * 100 / static_cast<double>(settings.max_num_repeats);
  row.clear();
  append_format(
      row,
      "%.2f\t%d\t%d\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f"
      "\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\t%d\t%ld\t%ld\t%d\t%d\t%d"
      "\t%s\t%s\t%s\t%s\t%d\t%d",
      print_value(cutoff), stats.n, settings.max_num_repeats, print_value(percent_of_repeats),
      print_value(settings.starting_level), print_value(settings.starting_step_size),
      print_value(settings.final_step_size), print_value(stats.mean), print_value(stats.std_error),
      print_value(stats.stdev), print_value(stats.global_min), print_value(stats.global_max),
      print_value(stats.rms_stdev), settings.first_main_reversal_idx, settings.num_reversals_used,
      print_value(stats.mean_start), print_value(stats.stdev_start), print_value(stats.mean_end),
      print_value(stats.stdev_end), print_value(stats.mean_length), print_value(stats.stdev_length),
      stats.min_array_end, stats.max_array_end, settings.start_seed, settings.end_seed,
      settings.expt_opt, settings.adaptive_opt, settings.pfn_opt, settings.expt_name,
      settings.adaptive_name, settings.pfn_name, settings.pfn_coefficient_filename,
      settings.coeff_set_idx, n_coeffs);
  // The coefficients start at element 1 and make the row's length vary; the last fixed column,
  // n_coeffs, tells how many follow. A count of zero adds none.
  for (int coeff = 1; coeff <= n_coeffs; ++coeff)
    append_format(row, "\t%.8f", print_value(settings.pfn_coeffs[coeff]));
  row += '\n';
}

// Reads each run once and feeds it to both passes, in the same order as collate_pass would, so the
// sums agree.
void collate_reversal_arrs(const RunSummary* runs, const CollationSettings& settings,
                           Collation& collation) {
  begin_collation(settings, collation);
  const int n_runs = settings.max_num_conds * settings.max_num_repeats;
  for (int run = 0; run < n_runs; ++run) collate_run(runs[run], collation);
  finish_collation(collation);
}

void begin_collation(const CollationSettings& settings, Collation& collation) {
  // A cutoff above the unlimited one needs no second pass. An equal cutoff still gets one, and so
  // does a NaN, whose pass then rejects every run.
  collation.n_passes = settings.stdev_cutoff_value > UNLIMITED_STDEV_CUTOFF ? 1 : 2;
  collation.cutoff[0] = UNLIMITED_STDEV_CUTOFF;
  collation.cutoff[1] = settings.stdev_cutoff_value;
  // Both entries are cleared even when one pass is used, so a reused collation keeps no old sums.
  collation.stats[0] = collation.stats[1] = PassStats{};
}

void collate_run(const RunSummary& run, Collation& collation) {
  for (int pass = 0; pass < collation.n_passes; ++pass)
    add_run(run, collation.cutoff[pass], collation.stats[pass]);
}

// Call after the last run: runs added later change the sums but not the derived values until this
// is called again.
void finish_collation(Collation& collation) {
  for (int pass = 0; pass < collation.n_passes; ++pass) derive(collation.stats[pass]);
}

// pass must be below n_passes, since derived values are computed for those passes only. Pass 1 is
// reported against the run count of pass 0.
void format_pass(const CollationSettings& settings, const Collation& collation, int pass,
                 bool as_report, std::string& text) {
  const PassStats& stats = collation.stats[pass];
  if (as_report)
    format_pass_report(settings, stats, collation.cutoff[pass], pass == 1, collation.stats[0].n,
                       text);
  else
    format_results_row(settings, stats, collation.cutoff[pass], text);
}

}  // namespace vantrel
