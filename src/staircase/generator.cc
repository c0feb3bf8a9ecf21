#include "staircase/generator.h"

#include <array>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::uint64_t MODULUS = 2147483647;  // 2^31 - 1, a Mersenne prime

// x mod 2^31 - 1 for x < 2^62: since 2^31 = 1 (mod 2^31 - 1), the high bits
// fold onto the low ones, twice, and one subtraction is left.
constexpr std::uint32_t mod_mersenne(std::uint64_t x) {
  x = (x & MODULUS) + (x >> 31);
  x = (x & MODULUS) + (x >> 31);
  return static_cast<std::uint32_t>(x >= MODULUS ? x - MODULUS : x);
}

// 16807^i mod 2^31 - 1, for i = 0 .. 30.
constexpr std::array<std::uint32_t, 31> lehmer_powers() {
  std::array<std::uint32_t, 31> powers{};
  powers[0] = 1;
  for (int i = 1; i < 31; ++i) powers[i] = mod_mersenne(std::uint64_t{powers[i - 1]} * 16807);
  return powers;
}
constexpr std::array<std::uint32_t, 31> LEHMER_POWERS = lehmer_powers();

static_assert(LEHMER_POWERS[1] == 16807 && LEHMER_POWERS[2] == 282475249);

}  // namespace

GeneratorState generator_state = {{0}, 3, 0};

void seed_sequence(std::int32_t seed, std::uint32_t* r) {
  if (seed == 0) seed = 1;
  r[0] = static_cast<std::uint32_t>(seed);
  // The seed's residue: a negative seed is raised by the modulus, and the
  // lowest seed, -2^31, by twice the modulus.
  std::int64_t residue = seed;
  if (residue < 0) residue += static_cast<std::int64_t>(MODULUS);
  if (residue < 0) residue += static_cast<std::int64_t>(MODULUS);
  const std::uint64_t base = static_cast<std::uint64_t>(residue);
  // Independent products, so no word waits for the one before it.
  for (int i = 1; i < 31; ++i) r[i] = mod_mersenne(base * LEHMER_POWERS[i]);
  r[31] = r[0];
  r[32] = r[1];
  r[33] = r[2];
  extend_sequence(r, 34, RESEED_SEQUENCE_LEN);
}

void srandom(std::int32_t seed) {
  std::uint32_t sequence[RESEED_SEQUENCE_LEN];
  seed_sequence(seed, sequence);
  GeneratorState& g = generator_state;
  // The latest 31 words in order: the next draw adds the oldest of them,
  // r[313], to r[341], three words from the newest.
  std::memcpy(g.words, sequence + RESEED_SEQUENCE_LEN - 31, sizeof g.words);
  g.front = 0;
  g.rear = 28;
}

void take_draws(DrawBuffer& buffer) {
  const GeneratorState& g = generator_state;
  // Oldest first: the next draw adds words[front], the oldest, to words[rear].
  for (int i = 0; i < 31; ++i) {
    const int ring = g.front + i < 31 ? g.front + i : g.front + i - 31;
    buffer.words[i] = static_cast<std::uint32_t>(g.words[ring]);
  }
  buffer.next = 31;
}

void return_draws(const DrawBuffer& buffer) {
  GeneratorState& g = generator_state;
  std::memcpy(g.words, buffer.words + buffer.next - 31, sizeof g.words);
  g.front = 0;
  g.rear = 28;
}

}  // namespace vantrel
