#pragma once
// The one-pass sample statistics every summary of the program uses.

#include <cmath>

namespace vantrel {

/// mean = sum / n; stdev = sqrt((sum_sq - n*mean*mean) / (n - 1)), the n - 1
/// standard deviation, unclamped. n == 0 gives NaN for both and n == 1 a
/// NaN or infinite stdev; nothing guards either, and callers print them.
///
/// Example: sum 40, sum_sq 232, n 8 -> mean 5, stdev sqrt(32 / 7) = 2.1381.
inline void mean_and_stdev(double sum, double sum_sq, double n, double& mean, double& stdev) {
  mean = sum / n;
  stdev = std::sqrt((sum_sq - n * mean * mean) / (n - 1));
}

}  // namespace vantrel
