#pragma once
// Helpers shared by the tests of the psychometric functions.

#include <cstdio>
#include <filesystem>
#include <string>

#include "pfn/registers.h"

namespace vantrel::test_support {

/// The examples/ folder of the source tree, with a coefficient file for
/// every function of the catalogue.
inline const std::filesystem::path EXAMPLES_DIR =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

/// Every register that does not hold UNSET_COEFF, as "c0=165 c1=-2.5 k0=30",
/// c before k before m, each by index, values with %g.
inline std::string loaded_registers() {
  std::string text;
  const struct {
    char family;
    double* const* regs;
  } families[] = {{'c', C_REGS}, {'k', K_REGS}, {'m', M_REGS}};
  for (const auto& family : families) {
    for (int idx = 0; idx < NUM_REGISTERS_PER_FAMILY; ++idx) {
      if (*family.regs[idx] == UNSET_COEFF) continue;
      char entry[64];
      std::snprintf(entry, sizeof entry, "%s%c%d=%g", text.empty() ? "" : " ", family.family, idx,
                    *family.regs[idx]);
      text += entry;
    }
  }
  return text;
}

}  // namespace vantrel::test_support
