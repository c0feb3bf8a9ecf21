// vantrel-exact: what vantrel's runs estimate, computed exactly from the
// staircase's Markov chain, for the same arguments as vantrel takes.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/params.h"
#include "cli/version.h"
#include "exact/chain.h"
#include "exact/report.h"
#include "exact/setting.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-exact";

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vantrel-exact [--tsv] [vantrel's arguments: none, a seed, or the 15 of "
               "the long form]\n"
               "       vantrel-exact --help | --version\n");
}

void print_help() {
  print_usage(stdout);
  std::fprintf(
      stdout,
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
      "Exit status: 0 when the figures are printed (and for --help, --version); 1\n"
      "for bad arguments, a coefficient file or function that cannot be used, or a\n"
      "setting in which no run can halt, with a message on standard error.\n",
      384);
}

int finish_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: writing standard output failed: %s\n", PROGRAM,
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

int run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_help();
    return finish_output();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", PROGRAM, VANTREL_VERSION);
    return finish_output();
  }
  bool tsv = false;
  int first = 1;
  while (first < argc && std::strncmp(argv[first], "--", 2) == 0 &&
         std::strcmp(argv[first], "--tsv") == 0) {
    tsv = true;
    ++first;
  }
  // What is left is vantrel's command line, under this program's name.
  const int vantrel_argc = argc - first + 1;
  if (vantrel_argc - 1 == 16) {
    std::fprintf(stderr, "%s: results_filename is not taken: the figures go to standard output\n",
                 PROGRAM);
    return 1;
  }
  const char* const* vantrel_argv = argv + first - 1;
  Params params;
  const char* name_argv[17] = {};
  name_argv[0] = PROGRAM;
  for (int i = 1; i < vantrel_argc && i < 17; ++i) name_argv[i] = vantrel_argv[i];
  if (parse_command_line(vantrel_argc, vantrel_argc <= 17 ? name_argv : vantrel_argv, params) !=
      ParseOutcome::run)
    return 1;
  if (check_params(params) != 0) {
    std::fprintf(stderr, "\nParameter problems in main().  Early exit.\n\n");
    return 1;
  }
  ExactSetting setting;
  if (load_exact_setting(params, setting) != 0) return 1;
  ExactFigures figures;
  if (exact_figures(setting, figures) != 0) {
    std::fprintf(stderr, "%s: no run can halt: every run reaches the trial limit of %d\n",
                 PROGRAM, setting.max_trials);
    return 1;
  }
  if (tsv) {
    print_exact_header(stdout);
    print_exact_row(stdout, figures);
  } else {
    print_exact_report(stdout, figures);
  }
  return finish_output();
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) { return vantrel::run(argc, argv); }
