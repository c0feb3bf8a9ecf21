#pragma once
// The process-wide pseudo-random generator every draw of the program goes
// through. It has the interface of the POSIX random()/srandom() pair and
// reproduces, draw for draw, the sequence of the GNU C library's default
// random(): an additive feedback generator over 31 words,
//   r[i] = r[i-3] + r[i-31] (mod 2^32),
// seeded by a Lehmer sequence and warmed up by 310 discarded draws. It is the
// program's own code, so a seed gives the same numbers on every platform,
// and it takes no lock.
//
// Example: after srandom(1) the first draws are 1804289383, 846930886.

#include <cstdint>

namespace vantrel {

/// Largest value random() returns.
inline constexpr std::int32_t RANDOM_MAX = 2147483647;

/// State of the generator: 31 words and the two taps, 3 words apart.
struct GeneratorState {
  std::int32_t words[31];
  int front;  ///< index of the tap that receives the sum
  int rear;   ///< index of the other tap
};

/// The one generator of the process.
extern GeneratorState generator_state;

/// Seed the generator; a seed of 0 is taken as 1.
void srandom(std::int32_t seed);

/// Next value, 0 to RANDOM_MAX.
inline std::int32_t random() {
  GeneratorState& g = generator_state;
  const std::uint32_t sum = static_cast<std::uint32_t>(g.words[g.front]) +
                            static_cast<std::uint32_t>(g.words[g.rear]);
  g.words[g.front] = static_cast<std::int32_t>(sum);
  if (++g.front == 31) g.front = 0;
  if (++g.rear == 31) g.rear = 0;
  return static_cast<std::int32_t>(sum >> 1);
}

/// A draw of random() in percent: draw * 100 / 2147483647, 0 to 100.
/// Example: percent_of_draw(RANDOM_MAX) is 100.0.
inline double percent_of_draw(std::int32_t draw) {
  return static_cast<double>(draw) * 100.0 / 2147483647.0;
}

/// A uniform draw in percent: the next random() as percent_of_draw gives it.
inline double uniform_draw_percent() { return percent_of_draw(random()); }

}  // namespace vantrel
