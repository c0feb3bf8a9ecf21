#pragma once
// The program's version, as the version banner and the companion programs
// print it.

namespace vantrel {

inline constexpr const char* VANTREL_VERSION = "1.00";

}  // namespace vantrel
