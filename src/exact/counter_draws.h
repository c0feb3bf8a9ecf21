#pragma once
// A counter-based generator for simulations beside the chain: value i of a
// stream is a hash of (the stream's key, i), so every run can draw from a
// stream of its own, keyed by (seed, run index), and reproduce whatever
// order the runs are done in. The hash is SplitMix64's finaliser
// ("splitmix64 counter hash"); a draw is the top 31 bits of a value, 0 to
// 2147483647 as the program's own generator gives them.
//
// Example: CounterDraws draws = counter_stream(7777777, 0); draw(draws)
// gives stream 0's first value, and the same again for a new stream with
// the same key.

#include <cstdint>

namespace vantrel {

/// What the output and the manual page call the generator.
inline constexpr const char* COUNTER_GENERATOR_NAME = "splitmix64 counter hash";

/// SplitMix64's finaliser: a bijection of 64-bit words that mixes every
/// input bit into every output bit.
inline std::uint64_t splitmix64_mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

/// One stream: its key and the index of its next value.
struct CounterDraws {
  std::uint64_t key = 0;
  std::uint64_t counter = 0;
};

/// The stream of run run_index of a simulation with seed.
inline CounterDraws counter_stream(std::int64_t seed, std::uint64_t run_index) {
  const std::uint64_t seed_key = splitmix64_mix(static_cast<std::uint64_t>(seed));
  return CounterDraws{splitmix64_mix(seed_key ^ splitmix64_mix(run_index)), 0};
}

/// The stream's next draw, 0 to 2147483647.
inline std::int32_t draw(CounterDraws& draws) {
  const std::uint64_t value = splitmix64_mix(draws.key + splitmix64_mix(draws.counter++));
  return static_cast<std::int32_t>(value >> 33);
}

}  // namespace vantrel
