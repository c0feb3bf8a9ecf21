#pragma once
// A design space as the search reads it, in the sweep's grid format: one
// `name = value1, value2, ...` line per option of vantrel-exact, the name
// without its dashes, blanks around `=` and `,` allowed, blank lines and
// lines starting with `#` skipped. A value holding a comma (a step schedule
// such as 4*20,2) is written in double quotes. The first line varies
// slowest when the space is enumerated.
//
// Example: the lines
//   rule = 2down1up, 3down1up
//   steps = "4*2,2", 4
// make a space of four designs, `--rule 2down1up --steps 4*2,2` first.
//
// Besides vantrel-exact's named options, the names of vantrel's positional
// arguments that shape the staircase are taken, as the sweep writes them:
// n_initial_changepoints, n_final_changepoints, starting_step_size and
// final_step_size together make the step schedule, the changepoint stop and
// the estimate (the mean of the final changepoints); adaptive_opt the rule,
// starting_level the start, expt_opt the alternatives, n_repeats the runs
// per invocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

/// One line of a space: a name and its values, in the order written.
struct SpaceOption {
  std::string name;                 ///< as written, without dashes
  std::vector<std::string> values;  ///< each as written, quotes removed
  std::string origin;               ///< "FILE:LINE" for messages
};

struct DesignSpace {
  std::vector<SpaceOption> options;
};

/// The most designs a search takes, as many as a sweep takes points: the
/// figures of every design are kept until the ranking. A larger space is
/// searched in parts.
inline constexpr std::int64_t MAX_DESIGNS = 1000000;

/// Read the space of text, origin naming it in messages ("FILE"). Returns 0,
/// or -1 with error one line ("FILE:LINE: what is wrong"). Names are
/// checked for their spelling only here; their values when the designs are.
[[nodiscard]] int parse_space_text(const std::string& text, const std::string& origin,
                                   DesignSpace& space, std::string& error);

/// Read the space file at path. Returns 0, or -1 with error one line (the
/// file's name and the C library's reason, or parse_space_text's message).
[[nodiscard]] int read_space_file(const std::string& path, DesignSpace& space, std::string& error);

/// The designs of space: the product of its lists' lengths (1 for an empty
/// space), or -1 above MAX_DESIGNS.
std::int64_t count_designs(const DesignSpace& space);

/// Which value of each option design number `design` takes (0-based, the
/// first option varying slowest).
/// REQUIRES: 0 <= design < count_designs(space).
void design_choice(const DesignSpace& space, std::int64_t design, std::vector<int>& choice);

/// Expand one --observer value whose parameters may be ranges FROM..TO/STEP
/// (every STEP from FROM up to TO) into the observers it stands for, the
/// first ranged parameter varying slowest.
/// Example: "logistic:alpha=27..47/10,beta=-0.2" gives
///   "logistic:alpha=27,beta=-0.2", "logistic:alpha=37,beta=-0.2",
///   "logistic:alpha=47,beta=-0.2".
/// Returns 0, or -1 with error one line.
[[nodiscard]] int expand_observer(const std::string& text, std::vector<std::string>& observers,
                                  std::string& error);

}  // namespace vantrel
