#include "pfn/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "helpers.h"
#include "pfn/coeff_file.h"
#include "pfn/pfn_test_util.h"
#include "pfn/registers.h"
#include "pfn/select.h"
#include "staircase/generator.h"
#include "staircase/rules.h"

namespace vantrel {
namespace {

using test_support::EXAMPLES_DIR;

// What a chain of runs leaves behind.
struct Chain {
  std::string trace;
  std::string arrays;  // every run's trial and changepoint records, as bytes
  std::int32_t seed = 0;
};

// Twelve default-like runs chained from seed 31, as the driver chains them,
// with the trial that does not branch on its answer when branch_free, on a
// level graph of their own when on_graph.
Chain run_chain(RunBlockFn run, PsychometricFn pfn, bool traced, bool branch_free = false,
                bool on_graph = false) {
  Chain got;
  test_support::MemoryFile out;
  NameBuf rule_long_name = "", adaptive_name = "";
  RunSettings settings = {.pfn = pfn,
                          .starting_level = 36,
                          .starting_step_size = 4,
                          .final_step_size = 2,
                          .max_num_reversals = 32,
                          .n_initial_changepoints = 20,
                          .trace = traced ? out.file() : nullptr,
                          .out = out.file(),
                          .expt_name = "2IFC",
                          .n_repeats = 12};
  EXPECT_TRUE(set_run_rule(settings, 2, rule_long_name, adaptive_name));
  settings.branch_free = branch_free;
  LevelGraph graph;
  if (on_graph) {
    EXPECT_TRUE(reset_level_graph(graph, 4, 2, settings.rule_sign));
    settings.graph = &graph;
  }
  auto run_arr = std::make_unique<TrialRecord[]>(MAX_TRIALS_PER_RUN);
  auto reversal_arr = std::make_unique<ChangepointRecord[]>(REVERSAL_ARRAY_LEN);
  got.seed = 31;
  vantrel::srandom(got.seed);
  for (int run_idx = 0; run_idx < 12; ++run_idx) {
    std::fill_n(run_arr.get(), MAX_TRIALS_PER_RUN, TrialRecord{});
    std::fill_n(reversal_arr.get(), REVERSAL_ARRAY_LEN, ChangepointRecord{});
    const int result = run(settings, run_arr.get(), reversal_arr.get(), got.seed, run_idx);
    got.arrays += std::to_string(result);
    got.arrays.append(reinterpret_cast<const char*>(run_arr.get()),
                      sizeof(TrialRecord) * MAX_TRIALS_PER_RUN);
    got.arrays.append(reinterpret_cast<const char*>(reversal_arr.get()),
                      sizeof(ChangepointRecord) * REVERSAL_ARRAY_LEN);
  }
  got.trace = out.text();
  return got;
}

// Each function's run, calling it by name, is run_block calling it through
// the pointer: same traces, same arrays, same hand-over seeds; and so are its
// runs with the trial that does not branch on its answer and on the level
// graph.
TEST(PfnCatalogue, EachRunCallingByNameIsRunBlock) {
  NameBuf expt_name;
  init_expt_opt(2, perfect_performance, chance_performance, expt_name);
  for (const CatalogueEntry& entry : PFN_CATALOGUE) {
    const std::string file = "test_pfn_coeffs_pfn" + std::to_string(entry.pfn_opt) +
                             (entry.pfn_opt == 6 ? "_falling.txt" : ".txt");
    reset_pfn_registers();
    PfnCoeffs pfn_coeffs;
    PfnArr pfn_arr;
    NameBuf pfn_name;
    {
      test_support::CapturedStream out(stdout);
      ASSERT_EQ(0, load_pfn_coeffs(entry.pfn_opt, pfn_coeffs,
                                   (EXAMPLES_DIR / file).string().c_str(), 1, nullptr))
          << file;
      ASSERT_EQ(entry.pfn, initialize_pfn(entry.pfn_opt, pfn_arr, pfn_coeffs, nullptr, pfn_name));
      EXPECT_EQ("", out.text()) << file;  // quiet without a stream
    }
    EXPECT_STREQ(entry.name, pfn_name) << file;
    EXPECT_EQ(entry.run, run_block_for(entry.pfn)) << file;
    for (bool traced : {false, true}) {
      const Chain by_pointer = run_chain(run_block, entry.pfn, traced);
      const Chain by_name = run_chain(entry.run, entry.pfn, traced);
      EXPECT_EQ(by_pointer.trace, by_name.trace) << file << " traced " << traced;
      EXPECT_TRUE(by_pointer.arrays == by_name.arrays) << file << " traced " << traced;
      EXPECT_EQ(by_pointer.seed, by_name.seed) << file << " traced " << traced;
      for (bool on_graph : {false, true}) {
        const Chain other = run_chain(entry.run, entry.pfn, traced, !on_graph, on_graph);
        const std::string what =
            file + " traced " + std::to_string(traced) + (on_graph ? " on the graph" : "");
        EXPECT_EQ(by_pointer.trace, other.trace) << what;
        EXPECT_TRUE(by_pointer.arrays == other.arrays) << what;
        EXPECT_EQ(by_pointer.seed, other.seed) << what;
      }
    }
  }
  reset_pfn_registers();
  chance_performance = perfect_performance = 0;
}

TEST(PfnCatalogue, FunctionsOutsideTheCatalogueRunThroughRunBlock) {
  EXPECT_EQ(nullptr, find_pfn(4));
  // The lambda converts to a function pointer that equals no catalogue entry, so the lookup falls
  // through to run_block.
  EXPECT_EQ(RunBlockFn{run_block}, run_block_for([](double) { return 50.0; }));
}

}  // namespace
}  // namespace vantrel
