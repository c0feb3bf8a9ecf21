// vantrel-exact: what vantrel's runs estimate, computed exactly from the
// staircase's Markov chain, for the same arguments as vantrel takes.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/version.h"
#include "exact/counter_draws.h"
#include "exact/request.h"
#include "procedure/parse.h"

namespace vantrel {
namespace {

// Names the program in the write-failure message and in what --version prints. The usage and help
// texts spell the name out inside their literals, so a new name has to be put there as well.
constexpr const char* PROGRAM = "vantrel-exact";

// Writes the synopsis to the stream the caller picks. The result of fprintf is not looked at here:
// on stdout a failed write leaves the stream's error flag set, and finish_output turns that into
// the exit status.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vantrel-exact [--tsv] [--simulate N [--seed S] [--threads T]]\n"
               "                     [vantrel's arguments: none, a seed, or the 15 of the "
               "long form]\n"
               "       vantrel-exact [--tsv] [--figures NAMES] [--digits N]\n"
               "                     [--exact | --simulate N [--seed S] [--threads T]]\n"
               "                     --rule NdownMup ... (the named options below)\n"
               "       vantrel-exact --help | --version\n");
}

// Prints the help in four writes whose order is the order on the page: the synopsis, the long form
// with the figures and --simulate, the shared text on the named options, then what those options
// add here. It reports no failure itself, so run calls finish_output straight after it.
void print_help() {
  print_usage(stdout);
  // The adjacent literals join into one format string with two conversions, %d and then %s, filled
  // in that order by the 384 and the generator's name at the end. A literal percent sign added to
  // this text would have to be written %%.
  std::fprintf(stdout,
               "\n"
               "Computes, with no sampling error, what vantrel's runs estimate for the same\n"
               "arguments: the staircase run is a Markov chain over (level, correct answers\n"
               "since the latest change of level, direction, changepoints so far), and its\n"
               "probability is carried from trial to trial up to the trial limit of %d.\n"
               "A trial at level X is correct with the exact share of the generator's 2^31\n"
               "draws whose percent is at most the function's value at X (none when it is\n"
               "not a number). Every run is taken as a later run of an invocation, whose\n"
               "initial draw and trial draws are independent.\n"
               "\n"
               "The arguments are read and checked as vantrel reads them, and the function\n"
               "is loaded from the same coefficient file and catalogue; seed,\n"
               "save_separately_flag, display_opt and stdev_cutoff_value are accepted and\n"
               "change nothing. The figures are those of the runs that halt (the runs vantrel\n"
               "keeps), one per line, or with --tsv a header line and one tab-separated line:\n"
               "\n"
               "  mean, sd          the run estimate (mean main changepoint level) across runs\n"
               "  stderr            sd / sqrt(n_repeats)\n"
               "  rms_stdev         root of the expected within-run variance\n"
               "  first_index_*     trial number of the first main changepoint (from one)\n"
               "  length_*          trials from the first main changepoint to the last\n"
               "  end_index_*       trial number of the last changepoint: the run's length\n"
               "  p_overrun         chance that one attempt reaches the trial limit\n"
               "  p_give_up         chance that n_repeats runs see an eleventh overrun\n"
               "\n"
               "Numbers are in the shortest form that reads back as the same double. Only\n"
               "the unlimited pass is exact: the cutoff pass needs the whole distribution of\n"
               "the within-run spread, which the chain does not carry.\n"
               "\n"
               "--simulate N runs N runs of the same staircase through vantrel's own trial\n"
               "loop and percent conversion instead, for what the chain cannot give (the\n"
               "cutoff pass, the smallest and largest estimate), with a counter-based\n"
               "generator, the %s: run i draws from its own stream, keyed by\n"
               "(S, i), S the --seed (default: the seed argument), and a retry after an\n"
               "overrun goes on in the same stream. The runs are independent, never cycle,\n"
               "and give the same figures whatever the number of threads (--threads, default\n"
               "every core). It prints the figures above with min and max (the smallest and\n"
               "largest run estimate) for the unlimited pass and, prefixed cutoff_, for the\n"
               "cutoff pass (runs whose own stdev is below stdev_cutoff_value); sd is then\n"
               "the sample sd (n - 1), p_overrun the share of attempts that overran.\n"
               "\n",
               384, COUNTER_GENERATOR_NAME);
  // From here on the text goes through fputs, which reads no conversions, so a percent sign prints
  // as it stands. fputs adds no newline either: the text that follows supplies its own.
  std::fputs(PROCEDURE_OPTIONS_HELP, stdout);
  std::fputs(
      "\n"
      "With named options the figures are exact where the chain can answer: every\n"
      "estimate but median and ml-fit, last-changepoints under a stop other than\n"
      "changepoints alone, and last-trials under one other than trials alone. The\n"
      "rest are simulated (--runs runs, --seed 7777777), and any with --simulate N;\n"
      "the method column says which: \"exact\" or \"simulated N runs, seed S\" (with\n"
      "the reason when the chain cannot answer), and simulated figures come with\n"
      "their standard errors (*_se). Beside the figures above (end_index_* then\n"
      "being the trials per run):\n"
      "\n"
      "  trials_median, trials_p95  the median and 95th percentile of trials per run\n"
      "  p_noest           share of runs with nothing to average (left out)\n"
      "  target_pc         the rule's nominal target in percent correct: where a\n"
      "                    change of level is a harder one with chance R/(1+R)\n"
      "  target_level      the observer's level at target_pc\n"
      "  bias, rmse        of the run estimate against target_level\n"
      "  sweat             sd^2 x mean trials per run (the sweat factor)\n"
      "  rmse_sweat        rmse^2 x mean trials per run\n"
      "  pc_trials_mean    each run's mean percent correct over its trials\n"
      "  pc_used_mean      the same over the trials or changepoints the estimate uses\n"
      "  pc_at_mean        the observer's percent correct at the mean estimate\n"
      "  dropped_mass      probability the chain set aside as negligible\n"
      "\n"
      "--exact refuses, rather than simulates, what the chain cannot answer.\n"
      "--figures NAMES (comma-separated) gives only those columns, in that order,\n"
      "for either form: --figures target_pc,mean,sd. --digits N (1 to 17) rounds\n"
      "every number printed to N significant digits.\n"
      "\n"
      "Exit status: 0 when the figures are printed (and for --help, --version); 1\n"
      "for bad arguments, a coefficient file or function that cannot be used, or a\n"
      "setting in which no run can halt, with a message on standard error.\n",
      stdout);
}

// Gives the exit status of a path that has written its output: 0 once everything is handed over, 1
// otherwise. Because stdout may be buffered, printf can succeed and the write fail only later;
// with --version sent to a full disk, the failure shows at the flush, and the status is 1 instead
// of 0.
int finish_output() {
  // Both tests are needed. fflush reports a failure to write what is still buffered, while ferror
  // remembers one from an earlier write, after which the last flush may well succeed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: writing standard output failed: %s\n", PROGRAM, std::strerror(errno));
    return 1;
  }
  return 0;
}

// Does the program's work and returns its exit status. Help and version are settled first, without
// parsing; otherwise the arguments are parsed, answered and printed, each step only if the one
// before it succeeded.
int run(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when there is one. It also means that
  // --help counts here only as the sole argument: "--tsv --help" has argc 3 and goes on to
  // parse_exact_request.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_help();
    return finish_output();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", PROGRAM, VANTREL_VERSION);
    return finish_output();
  }
  // Leaves out argv[0], so the parser sees only what the user typed. With no arguments argc is 1,
  // both ends of the range coincide and the list is empty, which is the "none" form of the usage.
  const std::vector<std::string> args(argv + 1, argv + argc);
  ExactRequest request;
  ExactAnswer answer;
  std::string error;
  // The || keeps the order: answer_exact_request runs only after parsing has returned 0, so it
  // never gets a request that was refused. Both steps report through the same error string, and a
  // nonzero result from either ends in status 1.
  if (parse_exact_request(args, request, error) != 0 ||
      answer_exact_request(request, answer, error) != 0) {
    // An empty error gives status 1 with no message. The text is passed as an argument to "%s\n",
    // not as the format, so a percent sign in it prints unchanged.
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Reached only with an answer in hand, so a failed request puts no figures on standard output.
  // The layout and the rounding come from the request, not from the answer.
  print_exact_answer(stdout, answer, request.tsv, request.digits);
  return finish_output();
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) { return vantrel::run(argc, argv); }
