/*
 * Writes the figures of an exact or simulated answer as aligned text or as tab-separated lines.
 * One table of names and member pointers drives the exact report, header and row, and the
 * simulated output walks it once per pass, so names and values stay in step. Numbers go through
 * print_shortest.
 */
#include "exact/report.h"

#include <string>
#include <utility>
#include <vector>

#include "exact/counter_draws.h"
#include "staircase/print_value.h"

namespace vantrel {

// The returned length marks the end of the text, so no terminating null is needed.
std::string shortest_text(double value) {
  char text[64];
  return std::string(text, write_shortest(text, value));
}

// The order here is the order of the printed columns. The size must match the entries: a spare
// element would have a null name and member pointer.
const ExactField EXACT_FIELDS[NUM_EXACT_FIELDS] = {
    {"mean", &ExactFigures::mean},
    {"sd", &ExactFigures::sd},
    {"stderr", &ExactFigures::stderr_of_mean},
    {"rms_stdev", &ExactFigures::rms_stdev},
    {"first_index_mean", &ExactFigures::first_index_mean},
    {"first_index_sd", &ExactFigures::first_index_sd},
    {"length_mean", &ExactFigures::length_mean},
    {"length_sd", &ExactFigures::length_sd},
    {"end_index_mean", &ExactFigures::end_index_mean},
    {"end_index_sd", &ExactFigures::end_index_sd},
    {"p_overrun", &ExactFigures::p_overrun},
    {"p_give_up", &ExactFigures::p_give_up},
};

void print_exact_report(std::FILE* out, const ExactFigures& figures) {
  for (const ExactField& field : EXACT_FIELDS) {
    std::fprintf(out, "%-17s ", field.name);
    print_shortest(out, figures.*field.value);
    std::fputc('\n', out);
  }
}

void print_exact_header(std::FILE* out, const char* prefix) {
  for (int i = 0; i < NUM_EXACT_FIELDS; ++i)
    std::fprintf(out, "%s%s%s", i == 0 ? "" : "\t", prefix, EXACT_FIELDS[i].name);
  std::fputc('\n', out);
}

void print_exact_row(std::FILE* out, const ExactFigures& figures) {
  for (int i = 0; i < NUM_EXACT_FIELDS; ++i) {
    if (i != 0) std::fputc('\t', out);
    print_shortest(out, figures.*EXACT_FIELDS[i].value);
  }
  std::fputc('\n', out);
}

void print_simulated(std::FILE* out, const SimulatedFigures& figures, bool tsv) {
  struct Named {
    std::string name;
    double value;
  };
  // Gathered once, so header and values follow the same order in both layouts.
  std::vector<Named> named;
  for (const auto& [prefix, pass] :
       {std::pair<const char*, const SimulatedPass*>{"", &figures.unlimited},
        {"cutoff_", &figures.cutoff}}) {
    for (const ExactField& field : EXACT_FIELDS)
      named.push_back({std::string(prefix) + field.name, pass->figures.*field.value});
    named.push_back({std::string(prefix) + "min", pass->min});
    named.push_back({std::string(prefix) + "max", pass->max});
  }
  if (tsv) {
    // A tab follows each name, since the generator closes the line.
    for (const Named& n : named) std::fprintf(out, "%s\t", n.name.c_str());
    std::fprintf(out, "generator\n");
    for (const Named& n : named) {
      print_shortest(out, n.value);
      std::fputc('\t', out);
    }
    std::fprintf(out, "%s\n", COUNTER_GENERATOR_NAME);
    return;
  }
  std::fprintf(out, "%-24s %s\n", "generator", COUNTER_GENERATOR_NAME);
  for (const Named& n : named) {
    std::fprintf(out, "%-24s ", n.name.c_str());
    print_shortest(out, n.value);
    std::fputc('\n', out);
  }
}

}  // namespace vantrel
