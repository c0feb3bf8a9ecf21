// vantrel-search: which staircase to run. Every design of a space, for every
// observer, answered exactly in one process on all cores, and ranked by an
// objective within a budget.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/version.h"
#include "search/command.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-search";

// The only state shared between the signal handler and the search. It sits at namespace scope
// because a handler receives nothing but a signal number, so it has no other way to reach the
// running search.
std::atomic<bool> interrupted{false};

// It does nothing but store the flag, since very little is permitted inside a signal handler:
// printing, allocating or taking a lock here could deadlock or corrupt state. The signal number is
// dropped, so SIGINT and SIGTERM look the same to whoever reads the flag.
void on_interrupt(int) { interrupted.store(true); }

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vantrel-search [--tsv | --csv] --observer O [--observer O ...]\n"
               "                      [--budget B ...] [--objective rmse|worst|sweat]\n"
               "                      [--bias-limit L] [--measure M] [--weights W,...]\n"
               "                      [--top K] [--confirm N [--seed S]] [--threads T]\n"
               "                      [--no-bar] [--chunk K/N]\n"
               "                      SPACE_FILE [vantrel-exact's named options]\n"
               "       vantrel-search --merge [--tsv | --csv] [--top K] CHUNK_TABLE...\n"
               "       vantrel-search --help | --version\n");
}

// The text is itself the format string of fprintf, so a literal percent sign added to it has to be
// written twice. Write errors are not looked at here; run finds them when it flushes stdout.
void print_help() {
  print_usage(stdout);
  std::fprintf(stdout,
               "\n"
               "Answers every design of SPACE_FILE for every observer with vantrel-exact's\n"
               "chain, in this process on every core, and ranks the designs that meet the\n"
               "budget and the bias limit by the objective, best first.\n"
               "\n"
               "SPACE_FILE holds one 'name = value1, value2, ...' line per option of\n"
               "vantrel-exact, the name without its dashes (rule, steps, stop, estimate,\n"
               "start, fast-start = yes, no, ...); a value with a comma goes in double\n"
               "quotes (steps = \"4*2,2\", 4). vantrel's positional names are taken too:\n"
               "n_initial_changepoints, n_final_changepoints, starting_step_size and\n"
               "final_step_size make --steps S0*I,S1 --stop changepoints=I+F\n"
               "--estimate skip-changepoints=I; adaptive_opt the rule, starting_level the\n"
               "start, expt_opt the alternatives. vantrel-exact's options on this command\n"
               "line fix the rest of every design and replace the space's option of the\n"
               "same name.\n"
               "\n"
               "  --observer O      an observer as vantrel-exact's --observer takes it;\n"
               "                    a parameter FROM..TO/STEP stands for each of its values\n"
               "                    (logistic:alpha=27..47/5,beta=-0.2,lapse=0.02: five)\n"
               "  --weights W,...   one weight per observer (default: equal)\n"
               "  --budget B        mean-trials=N: every observer's mean run <= N trials;\n"
               "                    more-than=N:E: every observer's P(trials > N) <= E;\n"
               "                    trials=N: every run stops after N trials at most\n"
               "                    (the design's own stop, or N trials); repeatable\n"
               "  --objective O     rmse (default): root of the observers' weighted mean\n"
               "                    squared error; worst: the largest RMSE; sweat: the\n"
               "                    weighted mean of RMSE^2 x mean trials\n"
               "  --bias-limit L    every observer's |bias| <= L\n"
               "  --measure M       target (default): each observer's level at the rule's\n"
               "                    nominal target (target_level); threshold: its alpha;\n"
               "                    percent=P: its level at P percent correct\n"
               "  --tsv, --csv      the ranked table (default: a short report)\n"
               "  --top K           the first K designs only\n"
               "  --confirm N       the report ends with the best design simulated in N runs\n"
               "                    for each observer, beside its exact figures (--seed S,\n"
               "                    default 1)\n"
               "  --threads T       threads (default: every core)\n"
               "  --no-bar          no progress bar (there is none unless standard error\n"
               "                    is a terminal)\n"
               "  --chunk K/N       answer only the K-th of N chunks of the space (every\n"
               "                    N-th design from the K-th) and write its chunk table\n"
               "  --merge           merge the chunk tables of all N chunks of one search\n"
               "                    into the ranked table of the whole search\n"
               "\n"
               "Exit status: 0 when the ranking is written; 1 when no design meets the\n"
               "search, the engine could not answer a design (the others are written), or\n"
               "the output failed; 2 for bad arguments or a bad space (nothing runs); 130\n"
               "after Ctrl-C (nothing written).\n");
}

// Gives the process's exit status. Help and version are answered here, and only when they are the
// sole argument; every other command line, an empty one included, goes to search_command unparsed.
int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The size is tested first because args[0] does not exist when the program is started without
  // arguments.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    print_help();
    // Printed text may still sit in the stdio buffer, where a full disk or a closed pipe has not
    // shown yet. Flushing here brings such a failure out while the exit status can still report
    // it.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", PROGRAM, VANTREL_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The empty braces zero the whole struct, so sa_flags is 0. Without SA_RESTART, a blocking
  // system call that one of these signals interrupts can return early with EINTR.
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Both handlers are in place before the search starts, so a signal that comes during it sets the
  // flag instead of killing the process. Help and version have returned by now and keep the
  // default action.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The terminal test is on standard error, not standard output, so redirecting the table to a
  // file does not change its result. The flag goes by address so that the search can see it change
  // while it runs.
  return search_command(args, stdout, stderr, isatty(STDERR_FILENO) != 0, &interrupted);
}

}  // namespace
}  // namespace vantrel

// main has to be in the global namespace; run can still be named as vantrel::run because the
// unnamed namespace around it is visible within the same source file.
int main(int argc, char** argv) { return vantrel::run(argc, argv); }
