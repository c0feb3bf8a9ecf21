/*
 * Turns named command-line options into a Procedure, an Observer and an ObserverSource, and maps
 * the positional parameter set onto the same Procedure record. Small readers near the top each
 * parse one kind of text and answer true or false; parse_procedure_options calls them, words the
 * refusals, and then checks the options against each other. Its order matters: the alternatives
 * are read before the rest, the observer text is parsed only after the loop, and the checks on
 * lapse, direction, bounds, limit and estimator follow. For a loaded observer the direction stays
 * 0 until a caller settles it with harder_from_percent.
 */
#include "procedure/parse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "staircase/run_block.h"

namespace vantrel {
namespace {

constexpr const char* PROGRAM = "vantrel-exact";
constexpr int MAX_RULE_COUNT = 16;
// Counts the entries after S*N is expanded, over the whole list and not per item. It also caps a
// single N, so one short text cannot ask for a huge vector.
constexpr int MAX_SCHEDULE = 10000;
constexpr int MAX_CHANGEPOINTS = 10000;
constexpr int MAX_ALTERNATIVES = 100;
// Levels and steps stay within this magnitude, so that a run's sums of
// levels and of their squares stay far from overflow.
constexpr double MAX_LEVEL = 1e9;

// Decides which names is_procedure_option recognises and whether a value follows. A new option
// needs an entry here and a branch in parse_procedure_options; without the branch it ends in the
// "unknown option" message.
const ProcedureOption OPTIONS[] = {
    {"--rule", true},  {"--count", true},       {"--harder", true},   {"--up-down-ratio", true},
    {"--start", true}, {"--step", true},        {"--steps", true},    {"--alternatives", true},
    {"--limit", true}, {"--fast-start", false}, {"--bounds", true},   {"--bounds-mode", true},
    {"--stop", true},  {"--estimate", true},    {"--observer", true}, {"--runs", true},
};

// The message for a value outside what is allowed: one line.
int refuse(std::string& error, const std::string& option, const std::string& value,
           const std::string& allowed) {
  // The std::string around PROGRAM is needed because two plain C strings cannot be joined with +.
  // An empty value is shown as '' so that the message does not have a gap where the value should
  // be.
  error = std::string(PROGRAM) + ": " + option + " " + (value.empty() ? "''" : value) +
          ": allowed: " + allowed;
  // The constant -1 lets a caller report and leave in one statement, return refuse(...).
  return -1;
}

// Accepts a text only if strtod consumes it to the end, so "4x" fails. Infinities and NaN, which
// strtod can read, are refused by isfinite, so later range checks deal with finite numbers. The
// value is written even when the answer is false, so a caller must not use it then.
bool read_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  // strtod reports a range error through errno but does not clear it on success, so an old error
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

// Reads a whole number within [least, most] and leaves value untouched on failure. strtoll would
// skip a leading space and take a plus sign, so those are refused first.
bool read_int(const std::string& text, long long least, long long most, int& value) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // Parsing in long long lets a text such as 3000000000 fail the range test instead of wrapping in
  // an int. The cast below is exact as long as the caller's bounds fit an int.
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno != 0 || parsed < least || parsed > most)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// "R" or "A/B", as a published ratio is often given.
bool read_ratio(const std::string& text, double& value) {
  // Without a slash the text is a plain number. With one, "1/0.2845" gives about 3.515; a second
  // slash stays in the right-hand part and makes read_double fail.
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return read_double(text, value);
  double a = 0, b = 0;
  if (!read_double(text.substr(0, slash), a) || !read_double(text.substr(slash + 1), b) || !(b > 0))
    return false;
  value = a / b;
  // Two finite numbers can still have an infinite quotient, as 1e300/1e-300 does, so the result is
  // tested again.
  return std::isfinite(value);
}

// Cuts text at each separator and keeps empty pieces: "4,,2" gives three parts, "4," gives two,
// and an empty text gives one empty part. The callers rely on this, since an empty part then fails
// in the number or keyword check instead of being dropped.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    // At the last piece at is npos, and at - from is still larger than what is left, so substr
    // takes the rest of the text.
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// "NdownMup".
bool read_rule(const std::string& text, int& n, int& m) {
  // For "3down2up" down is 1: the text before it is N, and the length 8 - 2 - 1 - 4 = 1 picks out
  // the "2" as M. The size test keeps that subtraction from going below zero; "3downup" passes it
  // with an empty M, which read_int refuses.
  const std::size_t down = text.find("down");
  if (down == std::string::npos || text.size() < down + 6 || text.substr(text.size() - 2) != "up")
    return false;
  return read_int(text.substr(0, down), 1, MAX_RULE_COUNT, n) &&
         read_int(text.substr(down + 4, text.size() - 2 - down - 4), 1, MAX_RULE_COUNT, m);
}

// "S0,S1,..." with "S*N" for N copies of S.
bool read_steps(const std::string& text, std::vector<double>& steps) {
  // Clears the default schedule, or that of an earlier option, before appending. A failure part
  // way leaves a partial list, so the caller has to discard it.
  steps.clear();
  for (const std::string& item : split(text, ',')) {
    const std::size_t star = item.find('*');
    double step = 0;
    int copies = 1;
    // When there is no star, substr(0, npos) is the whole item. The step must be above 0 because
    // the direction of a move comes from the rule, not from the sign of the step.
    if (!read_double(item.substr(0, star), step) || !(step > 0) || step > MAX_LEVEL) return false;
    if (star != std::string::npos && !read_int(item.substr(star + 1), 1, MAX_SCHEDULE, copies))
      return false;
    // Checked before the insert, so the vector never grows past the limit. "4*20,2" ends with 21
    // entries: twenty 4s and one 2.
    if (steps.size() + static_cast<std::size_t>(copies) > MAX_SCHEDULE) return false;
    steps.insert(steps.end(), static_cast<std::size_t>(copies), step);
  }
  return !steps.empty();
}

// "changepoints=N", "trials=T", joined by '|' (either) or '&' (both).
bool read_stop(const std::string& text, Stop& stop) {
  // The joining character selects the meaning, so a text that holds both kinds is refused. With
  // neither, splitting on '&' gives back the whole text as one part.
  const bool either = text.find('|') != std::string::npos;
  const bool both = text.find('&') != std::string::npos;
  if (either && both) return false;
  const std::vector<std::string> parts = split(text, either ? '|' : '&');
  if (parts.size() > 2) return false;
  int changepoints = 0, trials = 0;
  for (const std::string& part : parts) {
    // Both counts start at 0 and read_int takes nothing below 1, so 0 means not given yet. A
    // repeated keyword therefore falls through to the refusal, and the two parts may come in
    // either order.
    if (part.compare(0, 13, "changepoints=") == 0 && changepoints == 0) {
      if (!read_int(part.substr(13), 1, MAX_CHANGEPOINTS, changepoints)) return false;
    } else if (part.compare(0, 7, "trials=") == 0 && trials == 0) {
      if (!read_int(part.substr(7), 1, MAX_TRIAL_LIMIT, trials)) return false;
    } else {
      return false;
    }
  }
  if (parts.size() == 2 && (changepoints == 0 || trials == 0)) return false;
  stop.changepoints = changepoints;
  stop.trials = trials;
  // With one part, the count that is not 0 tells which kind was given, and the other stays 0 in
  // stop. "changepoints=32&trials=80" gives kind both with 32 and 80.
  stop.kind = parts.size() == 1 ? (changepoints ? StopKind::changepoints : StopKind::trials)
                                : (either ? StopKind::either : StopKind::both);
  return true;
}

// One accepted --estimate name, the kind it stands for and the range of its K. The field least
// also tells read_estimator whether "=K" may be written at all.
struct EstimatorName {
  const char* name;
  EstimateKind kind;
  int least;  // smallest K; -1: takes none
};

// The smallest K is 1 for the two kinds that average the last K items, since a mean of none has no
// value. It is 0 where K is a number of changepoints to pass over.
const EstimatorName ESTIMATORS[] = {
    {"skip-changepoints", EstimateKind::skip_changepoints, 0},
    {"last-changepoints", EstimateKind::last_changepoints, 1},
    {"trials-after-changepoint", EstimateKind::trials_after_changepoint, 0},
    {"last-trials", EstimateKind::last_trials, 1},
    {"peaks-valleys", EstimateKind::peaks_valleys, 0},
    {"median", EstimateKind::median, 0},
    {"ml-fit", EstimateKind::ml_fit, -1},
};

// Finds the name before '=' in the table, then reads K by that entry's rule. The estimator is
// written only on success.
bool read_estimator(const std::string& text, Estimator& estimator) {
  const std::size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  for (const EstimatorName& e : ESTIMATORS) {
    if (name != e.name) continue;
    // Covers the forms without a number: ml-fit, and median on its own, which gets K 0. "median=3"
    // skips this branch and is read like the others, while "ml-fit=3" enters it and is refused.
    if (e.least < 0 || (e.kind == EstimateKind::median && equals == std::string::npos)) {
      if (equals != std::string::npos) return false;
      estimator = Estimator{e.kind, 0};
      return true;
    }
    int k = 0;
    if (equals == std::string::npos ||
        !read_int(text.substr(equals + 1), e.least, MAX_TRIAL_LIMIT, k))
      return false;
    estimator = Estimator{e.kind, k};
    return true;
  }
  return false;
}

// One name accepted before the colon in --observer, with the form it selects.
struct FormName {
  const char* name;
  ObserverForm form;
};

// "catalogue" maps to the form loaded, which read_observer treats apart: its keys name a function,
// a set and a file instead of curve parameters.
const FormName FORMS[] = {
    {"linear", ObserverForm::linear},     {"logistic", ObserverForm::logistic},
    {"weibull", ObserverForm::weibull},   {"gumbel", ObserverForm::gumbel},
    {"gaussian", ObserverForm::gaussian}, {"catalogue", ObserverForm::loaded},
};

// The allowed text for a malformed --observer. It repeats in words the rules that read_observer
// applies, so the two have to change together.
constexpr const char* OBSERVER_ALLOWED =
    "logistic:alpha=A,beta=B[,lapse=L], likewise weibull: (A > 0), gumbel:, gaussian: "
    "(B not 0), linear:intercept=A,slope=B, or catalogue:function=N,set=I,file=PATH";

// "form:key=value,...". catalogue's file= comes last and takes the rest.
bool read_observer(const std::string& text, Observer& observer, ObserverSource& source) {
  // Works through the key=value pairs after the colon and fills local records, which are copied
  // out only after the final checks. A failed call leaves observer and source as they were.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string form_name = text.substr(0, colon);
  const FormName* form = nullptr;
  for (const FormName& f : FORMS)
    if (form_name == f.name) form = &f;
  if (!form) return false;
  Observer o;
  o.form = form->form;
  // The alternatives come from a separate option, so they are carried over from the caller's
  // observer; otherwise the copy at the end would reset them to the default 2.
  o.alternatives = observer.alternatives;
  ObserverSource s;
  // has_a and has_b mark the first and second key of whichever form is read: alpha and beta,
  // intercept and slope, or function and set. They refuse a repeated key and show afterwards
  // whether a required one is absent.
  bool has_a = false, has_b = false, has_file = false;
  std::string rest = text.substr(colon + 1);
  while (!rest.empty()) {
    const std::size_t equals = rest.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = rest.substr(0, equals);
    std::string value;
    // A path may itself contain commas or equals signs, so file= takes the remainder whole and
    // ends the loop. A function= or set= written after it becomes part of the path.
    if (o.form == ObserverForm::loaded && key == "file") {
      value = rest.substr(equals + 1);
      rest.clear();
    } else {
      const std::size_t comma = rest.find(',', equals);
      value = rest.substr(equals + 1,
                          comma == std::string::npos ? std::string::npos : comma - equals - 1);
      rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
      // A comma promises another pair. Without this test "alpha=1,beta=2," would be accepted,
      // because the empty remainder simply ends the loop.
      if (comma != std::string::npos && rest.empty()) return false;
    }
    double number = 0;
    if (o.form == ObserverForm::loaded) {
      if (key == "file" && !value.empty() && !has_file) {
        s.file = value;
        has_file = true;
      } else if (key == "function" && !has_a) {
        if (!read_int(value, 1, 99, s.function)) return false;
        has_a = true;
      } else if (key == "set" && !has_b) {
        if (!read_int(value, 1, 1000000, s.set)) return false;
        has_b = true;
      } else {
        return false;
      }
      continue;
    }
    if (!read_double(value, number)) return false;
    if (o.form == ObserverForm::linear) {
      if (key == "intercept" && !has_a) {
        o.intercept = number;
        has_a = true;
      } else if (key == "slope" && !has_b) {
        o.slope = number;
        has_b = true;
      } else {
        return false;
      }
    } else if (key == "alpha" && !has_a) {
      o.alpha = number;
      has_a = true;
    } else if (key == "beta" && !has_b) {
      o.beta = number;
      has_b = true;
    } else if (key == "lapse") {
      o.lapse = number;
    } else {
      return false;
    }
  }
  if (o.form == ObserverForm::loaded) {
    // Only the file is required; function and set keep the value 1 from ObserverSource when not
    // given.
    if (!has_file) return false;
  } else {
    if (!has_a || !has_b) return false;
    // With beta 0 the curve is flat and no direction is harder. A linear slope of 0 is let through
    // here, because --harder can still settle the direction; parse_procedure_options decides that
    // case.
    if (o.form != ObserverForm::linear && o.beta == 0) return false;
    // observer_percent divides the level by alpha and raises the quotient to the power beta, which
    // needs a positive alpha for positive levels.
    if (o.form == ObserverForm::weibull && !(o.alpha > 0)) return false;
  }
  observer = o;
  source = s;
  return true;
}

// 1 - 1/alternatives, as a short number.
std::string lapse_limit_text(const Observer& o) {
  char text[32];
  // Six significant digits are enough for a message: 2 alternatives give 0.5, and 3 give 0.666667.
  std::snprintf(text, sizeof text, "%.6g", 1 - 1.0 / o.alternatives);
  return text;
}

// The direction in which an inline observer's percent correct falls.
int harder_of_form(const Observer& o) {
  // Gives +1 when percent correct falls as the level rises, -1 when it rises, and 0 when the
  // record alone cannot tell. The default slope of -2.5 gives +1.
  switch (o.form) {
    case ObserverForm::linear:
      return o.slope < 0 ? 1 : (o.slope > 0 ? -1 : 0);
    case ObserverForm::loaded:
      return 0;
    default:
      // The sign of beta is enough: read_observer has refused 0, and the lapse limit keeps the
      // factor on F in observer_percent above 0, so the curve cannot be turned over.
      return o.beta < 0 ? 1 : -1;
  }
}

}  // namespace

// Leaves takes_value untouched when the name is not found, so it may be read only after a true
// answer.
bool is_procedure_option(const std::string& name, bool& takes_value) {
  for (const ProcedureOption& option : OPTIONS) {
    if (name == option.name) {
      takes_value = option.takes_value;
      return true;
    }
  }
  return false;
}

int parse_procedure_options(const std::vector<std::pair<std::string, std::string>>& options,
                            Procedure& procedure, Observer& observer, ObserverSource& source,
                            std::string& error) {
  // Everything is collected in these locals and copied out at the very end, so a refused option
  // list leaves the caller's three records unchanged. It also makes partial writes by the readers
  // harmless.
  Procedure p;
  Observer o;
  ObserverSource s;
  int harder = 0;
  bool has_limit = false, has_step = false, has_steps = false, has_bounds_mode = false;
  // The default goes through read_observer like a given text, so both meet the same checks.
  std::string observer_text = "linear:intercept=165,slope=-2.5";
  // Kept for the refusal about bounds. It must agree with the default of Procedure::start, since
  // "--bounds 40,60" without --start is reported as "--start 36".
  std::string start_text = "36", bounds_text, estimate_text;
  // The alternatives first: the observer's lapse is checked against them.
  for (const auto& [name, value] : options) {
    if (name == "--alternatives" && !read_int(value, 2, MAX_ALTERNATIVES, o.alternatives))
      return refuse(error, name, value,
                    "a whole number of alternatives from 2 to " + std::to_string(MAX_ALTERNATIVES) +
                        " (the guess rate is 1/N)");
  }
  for (const auto& [name, value] : options) {
    if (name == "--rule") {
      if (!read_rule(value, p.n_down, p.m_up))
        return refuse(error, name, value,
                      "NdownMup, N and M whole numbers from 1 to " +
                          std::to_string(MAX_RULE_COUNT) + " (1down1up, 2down1up, 3down2up, ...)");
    } else if (name == "--count") {
      if (value == "since")
        p.counting = Counting::since;
      else if (value == "consecutive")
        p.counting = Counting::consecutive;
      else
        return refuse(error, name, value, "since or consecutive");
    } else if (name == "--harder") {
      if (value == "higher")
        harder = 1;
      else if (value == "lower")
        harder = -1;
      else
        return refuse(error, name, value, "higher or lower");
    } else if (name == "--up-down-ratio") {
      if (!read_ratio(value, p.up_down_ratio) || !(p.up_down_ratio > 0) || p.up_down_ratio > 1000)
        return refuse(error, name, value, "a number above 0, at most 1000, or A/B (1/0.2845)");
    } else if (name == "--start") {
      if (!read_double(value, p.start) || std::fabs(p.start) > MAX_LEVEL)
        return refuse(error, name, value, "a number from -1e9 to 1e9");
      start_text = value;
    } else if (name == "--step") {
      double step = 0;
      if (!read_double(value, step) || !(step > 0) || step > MAX_LEVEL)
        return refuse(error, name, value, "a number above 0, at most 1e9");
      // A schedule of one entry is enough for a constant step, because the last entry is kept for
      // all later changepoints.
      p.harder_steps.assign(1, step);
      has_step = true;
    } else if (name == "--steps") {
      if (!read_steps(value, p.harder_steps))
        return refuse(error, name, value,
                      "steps above 0 and at most 1e9 separated by commas, S*N for N copies "
                      "of S (4*20,2), at most " +
                          std::to_string(MAX_SCHEDULE) + " in all");
      has_steps = true;
    } else if (name == "--alternatives") {
      // read above
    } else if (name == "--limit") {
      if (!read_int(value, 1, MAX_TRIAL_LIMIT, p.trial_limit))
        return refuse(error, name, value,
                      "a whole number of trials from 1 to " + std::to_string(MAX_TRIAL_LIMIT));
      has_limit = true;
    } else if (name == "--fast-start") {
      p.fast_start = true;
    } else if (name == "--bounds") {
      const std::vector<std::string> parts = split(value, ',');
      // The part count is tested first, so parts[0] and parts[1] are read only when both exist. LO
      // equal to HI is refused too.
      if (parts.size() != 2 || !read_double(parts[0], p.lower_bound) ||
          !read_double(parts[1], p.upper_bound) || !(p.lower_bound < p.upper_bound) ||
          std::fabs(p.lower_bound) > MAX_LEVEL || std::fabs(p.upper_bound) > MAX_LEVEL)
        return refuse(error, name, value, "LO,HI, two numbers from -1e9 to 1e9, LO below HI");
      p.bounded = true;
      bounds_text = value;
    } else if (name == "--bounds-mode") {
      if (value == "clamp")
        p.bounds_mode = BoundsRule::clamp;
      else if (value == "track")
        p.bounds_mode = BoundsRule::track;
      else
        return refuse(error, name, value, "clamp or track");
      has_bounds_mode = true;
    } else if (name == "--stop") {
      if (!read_stop(value, p.stop))
        return refuse(error, name, value,
                      "changepoints=N (N from 1 to " + std::to_string(MAX_CHANGEPOINTS) +
                          "), trials=T (T from 1 to " + std::to_string(MAX_TRIAL_LIMIT) +
                          "), 'changepoints=N|trials=T' (either) or 'changepoints=N&trials=T' "
                          "(both)");
    } else if (name == "--estimate") {
      // The text is kept because K is compared with the stop rule only after the loop, when --stop
      // is known wherever it was written.
      estimate_text = value;
      if (!read_estimator(value, p.estimator))
        return refuse(error, name, value,
                      "skip-changepoints=K, last-changepoints=K (K >= 1), "
                      "trials-after-changepoint=K, last-trials=N (N >= 1), peaks-valleys=K, "
                      "median, median=K or ml-fit");
    } else if (name == "--observer") {
      // Only stored here. When the option is repeated, the last text is the one that gets parsed.
      observer_text = value;
    } else if (name == "--runs") {
      if (!read_int(value, 1, 2147483647, p.n_repeats))
        return refuse(error, name, value, "a whole number of runs from 1 to 2147483647");
    } else {
      error = std::string(PROGRAM) + ": unknown option " + name + " (see " + PROGRAM + " --help)";
      return -1;
    }
  }
  if (has_step && has_steps) {
    error = std::string(PROGRAM) + ": --step and --steps: give one of the two";
    return -1;
  }
  // o already holds the alternatives from the first pass, which read_observer carries into its
  // result.
  if (!read_observer(observer_text, o, s))
    return refuse(error, "--observer", observer_text, OBSERVER_ALLOWED);
  // Below this limit the curve still rises from the guess rate: with 4 alternatives the guess is
  // 25 percent, and a lapse of 0.75 would leave nothing for F to add. Linear and loaded observers
  // do not use the lapse field.
  if (o.form != ObserverForm::linear && o.form != ObserverForm::loaded &&
      !(o.lapse >= 0 && o.lapse < 1 - 1.0 / o.alternatives))
    return refuse(error, "--observer", observer_text,
                  "a lapse from 0 to below 1 - 1/alternatives (" + lapse_limit_text(o) + ")");
  // --harder wins over the observer's own slope. A 0 that remains is refused for a linear observer
  // but kept for a loaded one, whose function is not available yet.
  p.harder_direction = harder != 0 ? harder : harder_of_form(o);
  if (p.harder_direction == 0 && o.form == ObserverForm::linear)
    return refuse(error, "--observer", observer_text,
                  "a slope other than 0, or --harder higher|lower to say which way is harder");
  if (has_bounds_mode && !p.bounded) {
    error = std::string(PROGRAM) + ": --bounds-mode goes with --bounds LO,HI";
    return -1;
  }
  if (p.bounded && !(p.start >= p.lower_bound && p.start <= p.upper_bound))
    return refuse(error, "--start", start_text, "a level inside --bounds " + bounds_text);
  // A trial stop beyond the default limit raises it: to the stop's count,
  // twice that when the changepoints must come too.
  const int stop_trials = p.stop.kind == StopKind::changepoints ? 0 : p.stop.trials;
  // "trials=500" raises the limit from 384 to 500, and "changepoints=40&trials=500" raises it to
  // 1000. At the largest T of 100000 the doubled value still fits an int and is cut back to
  // MAX_TRIAL_LIMIT.
  if (!has_limit && stop_trials > DEFAULT_TRIAL_LIMIT)
    p.trial_limit =
        p.stop.kind == StopKind::both ? std::min(MAX_TRIAL_LIMIT, 2 * stop_trials) : stop_trials;
  // Reached only with an explicit --limit, since the step above has already raised a default that
  // was too small. For example, --limit 100 with trials=200 is refused.
  if (stop_trials > p.trial_limit) {
    error = std::string(PROGRAM) + ": --stop trials=" + std::to_string(stop_trials) +
            " needs --limit " + std::to_string(stop_trials) + " or more, not " +
            std::to_string(p.trial_limit);
    return -1;
  }
  const Estimator& e = p.estimator;
  const bool changepoint_estimator =
      e.kind == EstimateKind::skip_changepoints || e.kind == EstimateKind::last_changepoints ||
      e.kind == EstimateKind::peaks_valleys || e.kind == EstimateKind::median;
  // Skipping K changepoints must leave at least one, while the last K may be all of them. With 32
  // changepoints the largest K is 31 for the skipping kinds and 32 for last-changepoints.
  const int most_k = p.stop.changepoints - (e.kind == EstimateKind::last_changepoints ? 0 : 1);
  // Checked only when the stop fixes the number of changepoints beforehand. The default K of 20 is
  // checked too, so "--stop changepoints=20" alone is refused, as 20 is above 19.
  if (p.stop.kind == StopKind::changepoints && changepoint_estimator && e.k > most_k)
    return refuse(error, "--estimate", estimate_text,
                  "K at most " + std::to_string(most_k) +
                      " with --stop changepoints=" + std::to_string(p.stop.changepoints));
  procedure = p;
  observer = o;
  source = s;
  return 0;
}

// Compares one step to each side of start. With the default line, start 36 and step 4 give 65
// percent at 40 and 85 at 32, hence +1. If either percent is NaN both comparisons fail and the
// result is 0. A loaded observer must have its function pointer set before this call.
int harder_from_percent(const Observer& observer, double start, double step) {
  const double above = observer_percent(observer, start + step);
  const double below = observer_percent(observer, start - step);
  if (above < below) return 1;
  if (above > below) return -1;
  return 0;
}

int procedure_from_params(const Params& p, Procedure& procedure) {
  RunSettings rule;
  // set_run_rule asks for these two name buffers; their contents are not used here.
  NameBuf rule_long_name = "", adaptive_name = "";
  if (!set_run_rule(rule, p.adaptive_opt, rule_long_name, adaptive_name)) return -1;
  // Resets the record, so the fields not assigned below, such as counting, ratio and bounds, hold
  // their defaults and nothing from an earlier use. A failed rule returns before this and leaves
  // the record alone.
  procedure = Procedure{};
  procedure.n_down = rule.num_correct_needed;
  procedure.m_up = 1;
  procedure.harder_direction = rule.rule_sign;
  procedure.start = p.starting_level;
  // With 20 initial changepoints, entries 0 to 19 hold the starting step and entry 20 the final
  // one. The count must not be negative, because the cast to size_t would turn it into a huge
  // length.
  procedure.harder_steps.assign(static_cast<std::size_t>(p.n_initial_changepoints),
                                p.starting_step_size);
  procedure.harder_steps.push_back(p.final_step_size);
  procedure.stop =
      Stop{StopKind::changepoints, p.n_initial_changepoints + p.n_final_changepoints, 0};
  // Skips exactly the changepoints made with the starting step. With 20 initial and 12 final ones,
  // the run halts at 32 and the mean covers 21 to 32.
  procedure.estimator = Estimator{EstimateKind::skip_changepoints, p.n_initial_changepoints};
  procedure.trial_limit = DEFAULT_TRIAL_LIMIT;
  procedure.n_repeats = p.n_repeats;
  return 0;
}

}  // namespace vantrel

namespace vantrel {

// The figures in this text are typed in, not taken from the constants, so a changed default or
// limit has to be changed here as well. The extern declaration in the header gives this const
// pointer external linkage; without it the name would be local to this source.
const char* const PROCEDURE_OPTIONS_HELP =
    "Named options describe the procedure and the observer; each has a default,\n"
    "the default procedure being vantrel's own (the figures of the positional\n"
    "default). They do not mix with the positional arguments.\n"
    "\n"
    " Rule\n"
    "  --rule NdownMup         one step harder after N correct answers, one step\n"
    "                          easier after M incorrect ones (default 2down1up)\n"
    "  --count since|consecutive\n"
    "                          count each kind of answer since the latest change\n"
    "                          of level, or only the current run of equal answers\n"
    "                          (default since; the same when N or M is 1)\n"
    "  --harder higher|lower   which way is harder (default: where the observer's\n"
    "                          percent correct falls)\n"
    "  --fast-start            1down1up until the first changepoint (default off)\n"
    "\n"
    " Levels and steps\n"
    "  --start L               the first trial's level (default 36)\n"
    "  --step S                one harder step throughout\n"
    "  --steps S0,S1,...       the harder step after 0, 1, ... changepoints, the\n"
    "                          last one kept; S*N is S N times (default 4*20,2)\n"
    "  --up-down-ratio R       easier step = R x harder step, R a number or A/B\n"
    "                          (default 1)\n"
    "  --bounds LO,HI          keep presented levels in [LO, HI] (default none)\n"
    "  --bounds-mode clamp|track\n"
    "                          clamp the level and move on from there, or keep an\n"
    "                          unbounded track and present it clamped (default clamp)\n"
    "\n"
    " Stop and estimate\n"
    "  --stop changepoints=N   halt at the trial that records changepoint N\n"
    "  --stop trials=T         halt after T trials\n"
    "  --stop 'changepoints=N|trials=T'   whichever comes first\n"
    "  --stop 'changepoints=N&trials=T'   the first trial where both hold\n"
    "                          (default changepoints=32)\n"
    "  --limit N               a run still going after N trials overruns (default\n"
    "                          384, or a trial stop's T when larger, 2T with &;\n"
    "                          at most 100000)\n"
    "  --estimate skip-changepoints=K   mean of changepoints K+1 .. C (default K 20)\n"
    "  --estimate last-changepoints=K   mean of the last K changepoints\n"
    "  --estimate trials-after-changepoint=K\n"
    "                          mean of the trials after changepoint K (0: all)\n"
    "  --estimate last-trials=N         mean of the last N trials\n"
    "  --estimate peaks-valleys=K       (mean of peaks + mean of valleys) / 2\n"
    "                                   over changepoints K+1 .. C\n"
    "  --estimate median[=K]            median of changepoints K+1 .. C (default\n"
    "                                   K 0; simulated)\n"
    "  --estimate ml-fit       the observer's threshold fitted to every trial by\n"
    "                          maximum likelihood (simulated)\n"
    "  --runs N                runs per experiment, for stderr and p_give_up\n"
    "                          (default 30000)\n"
    "\n"
    " Observer\n"
    "  --observer logistic:alpha=A,beta=B[,lapse=L]\n"
    "                          guess + (1 - guess - L) / (1 + exp(-B (X - A)))\n"
    "  --observer weibull:alpha=A,beta=B[,lapse=L]\n"
    "                          F = 1 - exp(-(X/A)^B), A above 0\n"
    "  --observer gumbel:alpha=A,beta=B[,lapse=L]\n"
    "                          F = 1 - exp(-10^(B (X - A)))\n"
    "  --observer gaussian:alpha=A,beta=B[,lapse=L]\n"
    "                          F = Phi(B (X - A))\n"
    "  --observer linear:intercept=A,slope=B\n"
    "                          percent correct A + B X, no guess or lapse rate\n"
    "                          (default linear:intercept=165,slope=-2.5)\n"
    "  --observer catalogue:function=N,set=I,file=PATH\n"
    "                          vantrel's function N with set I of a coefficient\n"
    "                          file (defaults 1 and 1; file= last, the rest is the\n"
    "                          path)\n"
    "  --alternatives N        N-alternative forced choice: guess rate 1/N\n"
    "                          (default 2; lapse below 1 - 1/N, default 0)\n";

}  // namespace vantrel
