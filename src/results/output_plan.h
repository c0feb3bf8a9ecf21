#pragma once
// The output plan: for every kind of output of an invocation, the stream
// it goes to, decided once from the display option and the results file.
// Everything that prints asks the plan; nothing else reads display_opt.
//
// | display_opt | trace, changepoint listing | run line | text report     | rows, header |
// |-------------|----------------------------|----------|-----------------|--------------|
// | 0           | -                          | -        | -               | -            |
// | 1           | first                      | first    | results streams | -            |
// | 2           | -                          | first    | results streams | -            |
// | 3           | -                          | -        | results streams | -            |
// | 4           | -                          | -        | -               | results streams |
// | 5           | -                          | -        | standard output | results streams |
//
// The first stream is the results file (the unlimited one when split), or
// standard output when no file is used; the results streams are the first
// for the unlimited pass and the second (the cutoff file when split, else
// the first) for the cutoff pass. The header line goes to standard output
// when rows go there, else into each results file that is new. The
// coefficient listing, the function description, the overrun messages and
// the closing lines always go to standard output. The early-exit line of a
// run that reached the trial limit goes to the first stream, except where
// that is a results file receiving rows (display_opt 4 and 5): there it
// goes to standard output, beside the overrun message, and the file stays a
// table.
//
// Example: for `vantrel ... 0 4 ... r.txt` (display_opt 4, a results file,
// not split),
//   OutputPlan plan = plan_outputs(4, true, false, 0);
// gives plan.rows[UNLIMITED_PASS], plan.rows[CUTOFF_PASS] and plan.header
// Destination::first_file (the header only if r.txt is new), and
// plan.early_exit Destination::standard_output.

namespace vantrel {

/// Where one kind of output goes.
enum class Destination {
  none,             ///< not written
  standard_output,  ///< standard output
  first_file,       ///< the results file (the unlimited file when split)
  second_file,      ///< the cutoff file of a split pair
};

/// The two passes of the statistics, as indices of OutputPlan's arrays.
inline constexpr int UNLIMITED_PASS = 0;
inline constexpr int CUTOFF_PASS = 1;

/// Where every kind of output of one invocation goes.
struct OutputPlan {
  bool uses_files = false;                       ///< results go into a results file
  bool split = false;                            ///< into two files, split by the cutoff
  Destination trace = Destination::none;         ///< each run's trial-by-trial trace
  Destination changepoints = Destination::none;  ///< each run's changepoint listing
  Destination run_line = Destination::none;      ///< each run's summary line
  Destination report[2] = {Destination::none, Destination::none};  ///< by pass
  Destination rows[2] = {Destination::none, Destination::none};    ///< by pass
  /// The header line: standard_output (written at once), first_file (into
  /// each results file that is new) or none.
  Destination header = Destination::none;
  Destination early_exit = Destination::none;  ///< a run reaching the trial limit
  /// The coefficient listing, the function description, the overrun
  /// messages and the closing lines.
  Destination messages = Destination::standard_output;
};

/// Whether display_opt is one of the options, 0 to 5.
bool is_display_opt(int display_opt);

/// Whether display_opt sends the text report to standard output and the
/// rows into a results file, which the command line must then name (5).
bool display_needs_results_file(int display_opt);

/// The plan of an invocation with display_opt (0 to 5), a results_filename
/// argument or none (has_results_filename; an empty one names no file unless
/// the files are split) and save_separately_flag (1: split).
OutputPlan plan_outputs(int display_opt, bool has_results_filename, bool results_filename_empty,
                        int save_separately_flag);

/// Whether any of the trace, the listings, the reports, the rows or the
/// header goes to destination.
bool carries_results(const OutputPlan& plan, Destination destination);

}  // namespace vantrel
