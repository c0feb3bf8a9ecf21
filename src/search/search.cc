/*
 * Turns each combination of option values in a design space into engine arguments, asks a
 * DesignEngine about it for each observer, and ranks the designs that stay within the limits. The
 * calls build on each other: settle_space trims the space, check_designs sizes the result arrays
 * and prunes, and run_search answers what is left, scores it and calls rank_designs. Both
 * check_designs and run_search get their arguments from design_arguments and spread work with
 * parallel_for. The threads share SearchResults without locks, because each unit of work writes
 * only its own slots. Statuses, error choice and ranking are settled serially after the threads
 * have joined.
 */
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "exact/processors.h"

namespace vantrel {
namespace {

// vantrel's positional names that make the step schedule, the changepoint
// stop and the estimate together, with what vantrel gives them by default.
struct ScheduleName {
  const char* name;
  const char* default_value;
};
// The order is relied on: design_arguments reads entries 0 and 1 as the changepoint counts and 2
// and 3 as the step sizes, by index.
constexpr ScheduleName SCHEDULE_NAMES[] = {
    {"n_initial_changepoints", "20"},
    {"n_final_changepoints", "12"},
    {"starting_step_size", "4"},
    {"final_step_size", "2"},
};
// Must equal the length of SCHEDULE_NAMES, since it bounds the loops over that table and sizes the
// local array that design_arguments fills from it.
constexpr int NUM_SCHEDULE_NAMES = 4;

// The named options the schedule names set.
constexpr const char* SCHEDULE_COUNTERPARTS[] = {"steps", "step", "stop", "estimate"};

// vantrel's other positional names that change a design, and the named
// option each becomes.
struct RenamedName {
  const char* name;
  const char* named;
};
constexpr RenamedName RENAMED_NAMES[] = {
    {"starting_level", "start"},
    {"expt_opt", "alternatives"},
    {"adaptive_opt", "rule"},
};

// Names a space cannot hold, and why.
struct RefusedName {
  const char* name;
  const char* reason;
};
// settle_space joins the origin, the name and the reason into one message, so each reason has to
// read on from the name, as in "seed does not change the exact figures".
constexpr RefusedName REFUSED_NAMES[] = {
    {"stdev_cutoff_value", "does not change the exact figures"},
    {"save_separately_flag", "does not change the exact figures"},
    {"display_opt", "does not change the exact figures"},
    {"seed", "does not change the exact figures"},
    {"n_repeats", "changes only stderr and p_give_up, not a design's figures"},
    {"pfn_opt", "is the observer's: give the observers with --observer"},
    {"coeff_set_idx", "is the observer's: give the observers with --observer"},
    {"pfn_coefficient_filename", "is the observer's: give the observers with --observer"},
    {"observer", "is given with --observer, one for each observer"},
    {"tsv", "is the search's own output option"},
    {"csv", "is the search's own output option"},
    {"simulate", "is not a design option: the search asks for exact figures"},
    {"threads", "is not a design option"},
    {"help", "is not a design option"},
    {"version", "is not a design option"},
};

// vantrel-exact's options that take no value; in a space their values are
// yes and no.
constexpr const char* SWITCHES[] = {"fast-start"};

// The index found here is also the slot in design_arguments' schedule array; -1 means the name is
// not one of the four.
int schedule_index(const std::string& name) {
  for (int i = 0; i < NUM_SCHEDULE_NAMES; ++i)
    if (name == SCHEDULE_NAMES[i].name) return i;
  return -1;
}

const char* renamed_as(const std::string& name) {
  for (const RenamedName& renamed : RENAMED_NAMES)
    if (name == renamed.name) return renamed.named;
  return nullptr;
}

// The option's name as vantrel-exact spells it after its dashes.
std::string named_key(const std::string& name) {
  // Schedule names keep their underscores because no single named option replaces one of them.
  // Others are translated, so starting_level gives start and fast_start gives fast-start, which
  // lets settle_space compare them with FixedOption names.
  if (schedule_index(name) >= 0) return name;
  if (const char* named = renamed_as(name)) return named;
  std::string key = name;
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

bool is_switch(const std::string& key) {
  for (const char* name : SWITCHES)
    if (key == name) return true;
  return false;
}

bool is_schedule_counterpart(const std::string& key) {
  for (const char* name : SCHEDULE_COUNTERPARTS)
    if (key == name) return true;
  return false;
}

// A whole number written as one, at least least.
bool whole_number(const std::string& text, long long least, long long& value) {
  // Without this test an empty text would pass when least is 0: strtoll would give 0 and leave end
  // at the start, which is also the end of the text.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // Comparing end with the full size rejects trailing characters, such as "12x". The cap of
  // 1000000 also keeps the sum of two counts far from overflow.
  return end == text.c_str() + text.size() && errno == 0 && value >= least && value <= 1000000;
}

// The stop with the budget's trial stop in force: 0 with stop rewritten, or
// 1 when the design's own stop may go on past the budget's trials.
int apply_trial_stop(std::string& stop, int trial_stop) {
  // A stop containing & is not analysed further: whatever numbers it holds, the answer is 1, and
  // check_designs then prunes the design as over budget.
  if (stop.find('&') != std::string::npos) return 1;
  const std::size_t trials = stop.find("trials=");
  if (trials == std::string::npos) {
    // With a trial stop of 100, "changepoints=32" becomes "changepoints=32|trials=100".
    stop += "|trials=" + std::to_string(trial_stop);
    return 0;
  }
  // The 7 skips the length of "trials=". With a trial stop of 100, a design's own trials=80 is
  // left as it is and gives 0, while trials=120 gives 1.
  const long long own = std::strtoll(stop.c_str() + trials + 7, nullptr, 10);
  return own > trial_stop ? 1 : 0;
}

// Calls work(i) for i in [0, count) on threads threads, each taking the
// next index until none is left or *cancel is true.
template <class Work>
void parallel_for(std::int64_t count, int threads, const std::atomic<bool>* cancel, Work work) {
  // Relaxed order is enough because the counter only has to hand out each index once; the joins
  // below make the workers' writes visible to the caller.
  std::atomic<std::int64_t> next{0};
  auto worker = [&]() {
    for (;;) {
      // The flag is read before an index is taken, so a cancel leaves the remaining indices
      // unclaimed but lets a call of work already under way finish. Callers must therefore test
      // the flag again after the join.
      if (cancel && cancel->load(std::memory_order_relaxed)) return;
      const std::int64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      work(i);
    }
  };
  if (threads <= 0) threads = available_processors();
  // No more threads than items: with a count of 0 the pool stays empty and the caller's own worker
  // returns at once.
  if (static_cast<std::int64_t>(threads) > count) threads = static_cast<int>(count);
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too. An exception leaving work on a pool
  // thread would end the program, so work has to report failure through its results.
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
}

// "rule=3down1up steps=4" for the design's varying options (or "the only
// design"), for messages.
std::string design_name(const DesignSpace& space, const std::vector<int>& choice) {
  std::string name;
  for (std::size_t i : varying_options(space)) {
    if (!name.empty()) name += ' ';
    name += space.options[i].name + "=" + space.options[i].values[choice[i]];
  }
  return name.empty() ? "the only design" : "design " + name;
}

}  // namespace

// Collects the options to keep in a separate list and replaces the space's options only at the
// end, so a failed call leaves setup as it was. Refused names, clashes and bad switch values are
// errors even for an option that the command line fixes.
int settle_space(SearchSetup& setup, std::string& error) {
  std::vector<SpaceOption> kept;
  bool schedule = false, counterpart_in_space = false;
  std::string schedule_origin;
  for (const SpaceOption& option : setup.space.options) {
    for (const RefusedName& refused : REFUSED_NAMES)
      if (option.name == refused.name) {
        error = option.origin + ": " + option.name + " " + refused.reason;
        return -1;
      }
    const std::string key = named_key(option.name);
    if (schedule_index(option.name) >= 0) {
      schedule = true;
      schedule_origin = option.origin;
    }
    if (is_schedule_counterpart(key)) counterpart_in_space = true;
    // Catches one option given under two spellings, for example starting_level and start, which
    // both have the key start. Only options kept so far are compared, so one that the command line
    // has already replaced cannot clash.
    for (const SpaceOption& other : kept)
      if (named_key(other.name) == key && other.name != option.name) {
        error = option.origin + ": " + option.name + " and " + other.name + " (" + other.origin +
                ") are the same option";
        return -1;
      }
    if (is_switch(key))
      for (const std::string& value : option.values)
        if (value != "yes" && value != "no") {
          error = option.origin + ": " + option.name + " takes yes or no, not " + value;
          return -1;
        }
    bool fixed = false;
    for (const FixedOption& given : setup.fixed) {
      if (given.name == key) fixed = true;
      // adaptive_opt has the key rule, so a fixed --rule alone simply drops it. It also produces
      // --harder, though, and a fixed --harder would then be given twice, so that mix is refused.
      if (option.name == "adaptive_opt" && given.name == "harder") {
        error = option.origin +
                ": adaptive_opt sets --rule and --harder; give the rule with "
                "rule = NdownMup instead";
        return -1;
      }
    }
    if (!fixed) kept.push_back(option);
  }
  if (schedule) {
    // The schedule names together produce --steps, --stop and --estimate, so a single one of them
    // conflicts with a counterpart from either the space or the command line.
    bool conflict = counterpart_in_space;
    for (const FixedOption& given : setup.fixed)
      if (is_schedule_counterpart(given.name)) conflict = true;
    if (conflict) {
      error = schedule_origin +
              ": vantrel's changepoint and step counts make --steps, --stop and --estimate; "
              "give the design one way or the other";
      return -1;
    }
  }
  setup.space.options = kept;
  return 0;
}

// Builds the list in order: fixed options, the space's options, the options made from the schedule
// names, then the observer. It expects a space that settle_space has accepted, and choice must
// hold a valid value index for each option. On a return of 1 or -1, args is incomplete and must
// not be sent to the engine.
int design_arguments(const SearchSetup& setup, const std::vector<int>& choice, std::size_t observer,
                     std::vector<std::string>& args, std::string& error) {
  args.clear();
  for (const FixedOption& given : setup.fixed) {
    args.push_back("--" + given.name);
    if (!given.is_switch) args.push_back(given.value);
  }
  std::string schedule[NUM_SCHEDULE_NAMES];
  bool has_schedule = false;
  // Starting from the defaults lets a space name just some of the four. With only
  // n_initial_changepoints = 10, the result is steps "4*10,2", stop "changepoints=22" and estimate
  // "skip-changepoints=10".
  for (int i = 0; i < NUM_SCHEDULE_NAMES; ++i) schedule[i] = SCHEDULE_NAMES[i].default_value;
  for (std::size_t i = 0; i < setup.space.options.size(); ++i) {
    const SpaceOption& option = setup.space.options[i];
    const std::string& value = option.values[choice[i]];
    const std::string key = named_key(option.name);
    const int index = schedule_index(option.name);
    if (index >= 0) {
      schedule[index] = value;
      has_schedule = true;
    } else if (option.name == "adaptive_opt") {
      long long rule = 0;
      // The sign is split off because it chooses --harder while the size chooses the rule: -3
      // gives 3down1up with lower, 3 gives 3down1up with higher, and 999 gives 2down1up with
      // higher. -999 is rejected.
      const bool negative = !value.empty() && value[0] == '-';
      if (!whole_number(negative ? value.substr(1) : value, 2, rule) || (rule > 4 && rule != 999) ||
          (negative && rule == 999)) {
        error = option.origin + ": adaptive_opt " + value + " is not 2, 3, 4, -2, -3, -4 or 999";
        return -1;
      }
      args.push_back("--rule");
      args.push_back(std::to_string(rule == 999 ? 2 : rule) + "down1up");
      args.push_back("--harder");
      args.push_back(negative ? "lower" : "higher");
    } else if (is_switch(key)) {
      // A switch is turned on by its presence, so "no" adds no argument at all.
      if (value == "yes") args.push_back("--" + key);
    } else {
      args.push_back("--" + key);
      args.push_back(value);
    }
  }
  if (has_schedule) {
    long long initial = 0, final = 0;
    // Only the two counts are parsed, since they are added up below; the step sizes go through as
    // text for the engine to judge. The initial count may be 0, but the final one must be at least
    // 1.
    for (int i = 0; i < 2; ++i) {
      long long& count = i == 0 ? initial : final;
      if (!whole_number(schedule[i], i == 0 ? 0 : 1, count)) {
        std::string origin;
        for (const SpaceOption& option : setup.space.options)
          if (option.name == SCHEDULE_NAMES[i].name) origin = option.origin + ": ";
        error = origin + SCHEDULE_NAMES[i].name + " " + schedule[i] +
                (i == 0 ? " is not a whole number from 0" : " is not a whole number from 1");
        return -1;
      }
    }
    args.push_back("--steps");
    // With no initial changepoints the starting step size would never apply, so the final step
    // size stands alone: "2" instead of "4*0,2".
    args.push_back(initial > 0 ? schedule[2] + "*" + std::to_string(initial) + "," + schedule[3]
                               : schedule[3]);
    args.push_back("--stop");
    args.push_back("changepoints=" + std::to_string(initial + final));
    args.push_back("--estimate");
    args.push_back("skip-changepoints=" + std::to_string(initial));
  }
  if (setup.budget.trial_stop > 0) {
    // args.size() serves as "not found". The loop does not stop at a match, so the last --stop is
    // the one that gets the trial limit.
    std::size_t stop = args.size();
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--stop") stop = i + 1;
    if (stop == args.size()) {
      args.push_back("--stop");
      // A design without a stop of its own needs one for the limit to be joined to; 32 equals the
      // sum of the default changepoint counts, 20 and 12.
      args.push_back("changepoints=32");
      stop = args.size() - 1;
    }
    if (apply_trial_stop(args[stop], setup.budget.trial_stop) != 0) return 1;
  }
  args.push_back("--observer");
  args.push_back(setup.observers[observer]);
  return 0;
}

// Sums over the observers for rmse and sweat, and takes maxima for the rest. With equal weights,
// rmse 3 and 4 and mean trials 40 and 50, rmse is sqrt(25 / 2), about 3.54, sweat is (9 * 40 + 16
// * 50) / 2 = 580, and mean_trials is 50. The weights must not sum to 0, as they are the divisor.
void score_design(const ObserverFigures* figures, const std::vector<double>& weights,
                  DesignResult& result) {
  double weight_sum = 0, squares = 0, sweat = 0;
  result.worst_rmse = result.worst_bias = result.mean_trials = result.p_overrun = 0;
  result.p_more = 0;
  for (std::size_t k = 0; k < weights.size(); ++k) {
    const ObserverFigures& f = figures[k];
    const double square = f.rmse * f.rmse;
    weight_sum += weights[k];
    squares += weights[k] * square;
    sweat += weights[k] * square * f.mean_trials;
    // Written so that a NaN is carried into the maximum, never dropped.
    if (!(f.rmse <= result.worst_rmse)) result.worst_rmse = f.rmse;
    if (!(std::fabs(f.bias) <= result.worst_bias)) result.worst_bias = std::fabs(f.bias);
    if (!(f.mean_trials <= result.mean_trials)) result.mean_trials = f.mean_trials;
    if (!(f.p_overrun <= result.p_overrun)) result.p_overrun = f.p_overrun;
    if (!(f.p_more <= result.p_more)) result.p_more = f.p_more;
  }
  result.rmse = std::sqrt(squares / weight_sum);
  result.sweat = sweat / weight_sum;
}

double objective_value(const DesignResult& result, Objective objective) {
  switch (objective) {
    case Objective::worst:
      return result.worst_rmse;
    case Objective::sweat:
      return result.sweat;
    case Objective::rmse:
      break;
  }
  return result.rmse;
}

// Needs final statuses, since only designs marked meets take part. run_search gives a design whose
// objective is NaN another status, because a NaN would break the ordering that the sort requires.
void rank_designs(Objective objective, SearchResults& results) {
  results.ranking.clear();
  for (std::size_t d = 0; d < results.designs.size(); ++d)
    if (results.designs[d].status == DesignStatus::meets)
      results.ranking.push_back(static_cast<std::int64_t>(d));
  // The indices go in ascending and the sort is stable, so designs equal in both objective and
  // mean trials stay in the space's order.
  std::stable_sort(results.ranking.begin(), results.ranking.end(),
                   [&](std::int64_t a, std::int64_t b) {
                     const DesignResult& x = results.designs[a];
                     const DesignResult& y = results.designs[b];
                     const double vx = objective_value(x, objective);
                     const double vy = objective_value(y, objective);
                     if (vx != vy) return vx < vy;
                     return x.mean_trials < y.mean_trials;
                   });
  // The front: by mean trials, each design whose rmse is below that of every
  // design with fewer trials (designs with the same trials and rmse alike).
  std::vector<std::int64_t> by_trials = results.ranking;
  std::stable_sort(by_trials.begin(), by_trials.end(), [&](std::int64_t a, std::int64_t b) {
    const DesignResult& x = results.designs[a];
    const DesignResult& y = results.designs[b];
    return x.mean_trials != y.mean_trials ? x.mean_trials < y.mean_trials : x.rmse < y.rmse;
  });
  double best = std::numeric_limits<double>::infinity();
  // Each pass handles one run of equal mean trials, whose first entry has the least rmse because
  // of the sort. For (trials, rmse) of (30, 2.0), (30, 2.5), (40, 2.0) and (50, 1.5), the first
  // and last are marked: 2.5 is not the least of its run, and the second 2.0 is not below the best
  // so far.
  for (std::size_t i = 0; i < by_trials.size();) {
    std::size_t end = i;
    const double trials = results.designs[by_trials[i]].mean_trials;
    const double least = results.designs[by_trials[i]].rmse;
    for (; end < by_trials.size() && results.designs[by_trials[end]].mean_trials == trials; ++end)
      results.designs[by_trials[end]].pareto =
          results.designs[by_trials[end]].rmse == least && least < best;
    if (least < best) best = least;
    i = end;
  }
}

std::vector<std::size_t> varying_options(const DesignSpace& space) {
  std::vector<std::size_t> varying;
  for (std::size_t i = 0; i < space.options.size(); ++i)
    if (space.options[i].values.size() > 1) varying.push_back(i);
  return varying;
}

// Resets all results before checking, which discards any earlier status. A design to be skipped as
// outside therefore has to be marked after this call and before run_search.
int check_designs(const SearchSetup& setup, const DesignEngine& engine, SearchResults& results,
                  std::string& error) {
  const std::int64_t count = count_designs(setup.space);
  const std::size_t observers = setup.observers.size();
  results.designs.assign(static_cast<std::size_t>(count), DesignResult{});
  results.figures.assign(static_cast<std::size_t>(count) * observers, ObserverFigures{});
  results.ranking.clear();
  // char and not bool, because vector<bool> packs its elements into shared bytes, and threads
  // setting neighbouring designs would then race.
  std::vector<char> bad(static_cast<std::size_t>(count), 0);
  parallel_for(count, setup.threads, nullptr, [&](std::int64_t d) {
    DesignResult& result = results.designs[d];
    std::vector<int> choice;
    std::vector<std::string> args;
    design_choice(setup.space, d, choice);
    for (std::size_t k = 0; k < observers; ++k) {
      std::string message;
      const int made = design_arguments(setup, choice, k, args, message);
      double least_trials = 0;
      if (made == 0 && engine.check(args, setup.measure, least_trials, message) != 0) {
        result.error =
            design_name(setup.space, choice) + ", observer " + setup.observers[k] + ": " + message;
        bad[d] = 1;
        return;
      }
      if (made < 0) {
        result.error = message;
        bad[d] = 1;
        return;
      }
      // A design over the budget is marked but the loop goes on, so that an argument error for a
      // later observer is still reported.
      if (made == 1 || least_trials > setup.budget.mean_trials) {
        result.status = DesignStatus::over_budget;
        result.pruned = true;
      }
    }
  });
  // Scanning in order after the threads have joined makes the reported error independent of their
  // timing. With three bad designs, the first one's message gains "(and 2 more designs that cannot
  // run)".
  std::int64_t bad_count = 0;
  for (std::int64_t d = 0; d < count; ++d)
    if (bad[d] && bad_count++ == 0) error = results.designs[d].error;
  if (bad_count == 0) return 0;
  if (bad_count > 1)
    error += " (and " + std::to_string(bad_count - 1) + " more designs that cannot run)";
  return -1;
}

void DesignEngine::answer_all(const std::vector<std::vector<std::string>>& args,
                              const Measure& measure, int more_than,
                              std::vector<ObserverFigures>& figures,
                              std::vector<std::string>& errors, std::vector<int>& results,
                              const std::atomic<bool>* cancel) const {
  // The caller reuses these vectors between observers, so they are both resized and cleared here.
  figures.assign(args.size(), ObserverFigures{});
  errors.assign(args.size(), "");
  results.assign(args.size(), 0);
  for (std::size_t i = 0; i < args.size(); ++i)
    results[i] = answer(args[i], measure, more_than, figures[i], errors[i], cancel);
}

// Takes the number of designs from results, so check_designs must have filled it first. Threads
// write answers only into per-cell arrays and leave results.designs unchanged; the serial pass
// after them sets the statuses and scores.
int run_search(const SearchSetup& setup, const DesignEngine& engine, SearchResults& results,
               SearchProgress* progress, const std::atomic<bool>* cancel) {
  const std::int64_t count = static_cast<std::int64_t>(results.designs.size());
  const std::size_t observers = setup.observers.size();
  const Budget& budget = setup.budget;
  // Skipped designs count as done from the start, and groups later add only the designs they hold,
  // so a search that runs to the end brings done to the full count.
  if (progress)
    for (const DesignResult& result : results.designs)
      if (result.pruned || result.status == DesignStatus::outside)
        progress->done.fetch_add(1, std::memory_order_relaxed);
  // The designs that differ only in their final changepoints go together,
  // so that the engine may answer them from one chain: design d of a group
  // is first + j * stride, j the final changepoints' value.
  std::int64_t members = 1, stride = 1;
  // Walks back from the last option, so stride becomes the product of the sizes of the options
  // after n_final_changepoints. This relies on the last option varying fastest in the design
  // numbering.
  for (std::size_t i = setup.space.options.size(); i-- > 0;) {
    const auto size = static_cast<std::int64_t>(setup.space.options[i].values.size());
    if (setup.space.options[i].name == "n_final_changepoints" && size > 1) {
      members = size;
      break;
    }
    stride *= size;
  }
  if (members == 1) stride = 1;
  const std::int64_t groups = count / members;
  // Without a budget or a bias limit no observer puts a design out but one
  // that fails, so a group's observers may be answered apart, on as many
  // threads; with one, each design's observers go in turn, and those after
  // the one that puts it out are not asked.
  const bool in_turn =
      std::isfinite(budget.mean_trials) || budget.more_than > 0 || std::isfinite(setup.bias_limit);
  const std::int64_t apart = in_turn ? 1 : static_cast<std::int64_t>(observers);
  const std::size_t cells = static_cast<std::size_t>(count) * observers;
  std::vector<int> returned_at(cells, 0);
  std::vector<std::string> message_at(cells);
  std::vector<std::atomic<int>> observers_left(static_cast<std::size_t>(groups));
  for (std::atomic<int>& left : observers_left) left.store(static_cast<int>(apart));
  // Whether figures put a design out (over the budget or the bias limit).
  auto out_by = [&](const ObserverFigures& f) {
    if ((std::isfinite(budget.mean_trials) && !(f.mean_trials <= budget.mean_trials)) ||
        (budget.more_than > 0 && !(f.p_more <= budget.more_than_chance)))
      return DesignStatus::over_budget;
    if (std::isfinite(setup.bias_limit) && !(std::fabs(f.bias) <= setup.bias_limit))
      return DesignStatus::over_bias;
    return DesignStatus::meets;
  };
  parallel_for(groups * apart, setup.threads, cancel, [&](std::int64_t unit) {
    const std::int64_t g = unit / apart;
    const std::size_t k_from = in_turn ? 0 : static_cast<std::size_t>(unit % apart);
    const std::size_t k_to = in_turn ? observers : k_from + 1;
    // The integer division must come before the multiplication. With sizes 2, 3 and 2 and the
    // final changepoints in the middle, members is 3 and stride is 2, so groups 0 to 3 start at
    // designs 0, 1, 6 and 7, and group 1 holds designs 1, 3 and 5.
    const std::int64_t first = g / stride * stride * members + g % stride;
    // The group's designs still to answer, with their choices and whether
    // an observer has put them out.
    struct Member {
      std::int64_t d;
      std::vector<int> choice;
      bool out = false;
    };
    std::vector<Member> group;
    for (std::int64_t j = 0; j < members; ++j) {
      const std::int64_t d = first + j * stride;
      const DesignResult& result = results.designs[d];
      if (result.pruned || result.status == DesignStatus::outside) continue;
      group.push_back({d, {}, false});
      design_choice(setup.space, d, group.back().choice);
    }
    std::vector<std::vector<std::string>> args;
    std::vector<Member*> asked;
    std::vector<ObserverFigures> answered;
    std::vector<std::string> messages;
    std::vector<int> returned;
    for (std::size_t k = k_from; k < k_to; ++k) {
      args.clear();
      asked.clear();
      for (Member& member : group) {
        if (member.out) continue;
        const std::size_t at = static_cast<std::size_t>(member.d) * observers + k;
        std::vector<std::string> design_args;
        if (design_arguments(setup, member.choice, k, design_args, message_at[at]) != 0) {
          returned_at[at] = -1;
          member.out = true;
          continue;
        }
        args.push_back(std::move(design_args));
        // These pointers stay valid because group is not changed in size once it has been built.
        asked.push_back(&member);
      }
      if (asked.empty()) break;
      engine.answer_all(args, setup.measure, budget.more_than, answered, messages, returned,
                        cancel);
      // Leaves before copying, since a cancelled engine call may not have produced real answers.
      // The group is then not added to the progress either.
      if (cancel && cancel->load()) return;
      for (std::size_t i = 0; i < asked.size(); ++i) {
        Member& member = *asked[i];
        const std::size_t at = static_cast<std::size_t>(member.d) * observers + k;
        returned_at[at] = returned[i];
        message_at[at] = std::move(messages[i]);
        results.figures[at] = answered[i];
        if (in_turn && (returned[i] != 0 || out_by(answered[i]) != DesignStatus::meets))
          member.out = true;
      }
    }
    // fetch_sub returns the value before the subtraction, so 1 identifies the last of the group's
    // units, and the group is counted once however many threads shared it.
    if (progress && observers_left[static_cast<std::size_t>(g)].fetch_sub(1) == 1)
      progress->done.fetch_add(static_cast<std::int64_t>(group.size()), std::memory_order_relaxed);
  });
  // Cells never asked still hold return code 0 and default figures, which the pass below would
  // take for successful answers. Leaving here keeps those designs at unknown.
  if (cancel && cancel->load()) return -2;
  // Each design's observers in turn, as far as the first that fails or puts
  // it out; the figures of those after it are left unasked.
  for (std::int64_t d = 0; d < count; ++d) {
    DesignResult& result = results.designs[d];
    if (result.pruned || result.status == DesignStatus::outside) continue;
    ObserverFigures* figures = &results.figures[static_cast<std::size_t>(d) * observers];
    DesignStatus status = DesignStatus::meets;
    std::size_t k = 0;
    for (; k < observers && status == DesignStatus::meets; ++k) {
      const std::size_t at = static_cast<std::size_t>(d) * observers + k;
      if (returned_at[at] != 0) {
        std::vector<int> choice;
        design_choice(setup.space, d, choice);
        result.error = design_name(setup.space, choice) + ", observer " + setup.observers[k] +
                       ": " + message_at[at];
        figures[k] = ObserverFigures{};
        status = DesignStatus::failed;
        break;
      }
      status = out_by(figures[k]);
    }
    // After a failure k is still the failed observer, whose figures are already cleared; otherwise
    // k is one past the last observer looked at. With three observers and the second over budget,
    // its figures are kept and only the third's are cleared. Observers answered apart thus leave
    // the same results as observers answered in turn.
    for (std::size_t later = status == DesignStatus::failed ? k + 1 : k; later < observers; ++later)
      figures[later] = ObserverFigures{};
    if (status == DesignStatus::meets) {
      score_design(figures, setup.weights, result);
      if (std::isnan(objective_value(result, setup.objective))) status = DesignStatus::no_estimate;
    }
    result.status = status;
  }
  if (cancel && cancel->load()) return -2;
  rank_designs(setup.objective, results);
  return 0;
}

}  // namespace vantrel
