#include "staircase/generator.h"

#include <array>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::uint64_t MODULUS = 2147483647;  // 2^31 - 1, a Mersenne prime

// a * b mod 2^31 - 1 for a, b < 2^31 - 1: since 2^31 = 1 (mod 2^31 - 1),
// the high bits fold onto the low ones. After two folds the value is at most
// 2^31, and a third folds that onto 1; it would leave 2^31 - 1 itself
// unreduced, but a product of two residues is a multiple of the prime only
// when one of them is 0, and then it is 0.
constexpr std::uint64_t fold(std::uint64_t x) { return (x & MODULUS) + (x >> 31); }

constexpr std::uint32_t mul_mod_mersenne(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(fold(fold(fold(a * b))));
}

// 16807^i mod 2^31 - 1, for i = 0 .. 30.
constexpr std::array<std::uint32_t, 31> lehmer_powers() {
  std::array<std::uint32_t, 31> powers{};
  powers[0] = 1;
  for (int i = 1; i < 31; ++i) powers[i] = mul_mod_mersenne(powers[i - 1], 16807);
  return powers;
}
constexpr std::array<std::uint32_t, 31> LEHMER_POWERS = lehmer_powers();

static_assert(LEHMER_POWERS[1] == 16807 && LEHMER_POWERS[2] == 282475249);
static_assert(mul_mod_mersenne(MODULUS - 1, MODULUS - 1) == 1);  // (-1) * (-1)
static_assert(mul_mod_mersenne(0, MODULUS - 1) == 0);

#if defined(__SSE2__)
// The powers 1 to 30 in pairs, each in the low half of a 64-bit lane, as
// the two-lane multiplication takes them.
struct alignas(16) PowerPair {
  std::uint64_t lanes[2];
};
constexpr std::array<PowerPair, 15> power_pairs() {
  std::array<PowerPair, 15> pairs{};
  for (int pair = 0; pair < 15; ++pair)
    pairs[pair] = {{LEHMER_POWERS[2 * pair + 1], LEHMER_POWERS[2 * pair + 2]}};
  return pairs;
}
constexpr std::array<PowerPair, 15> POWER_PAIRS = power_pairs();

// r[i] = base * 16807^i mod 2^31 - 1 for i = 1 .. 30, two at a time.
void seeded_words(std::uint64_t base, std::uint32_t* r) {
  const __m128i base_lanes = _mm_set1_epi64x(static_cast<long long>(base));
  const __m128i low_bits = _mm_set1_epi64x(static_cast<long long>(MODULUS));
  for (int pair = 0; pair < 15; ++pair) {
    __m128i x = _mm_mul_epu32(
        base_lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(POWER_PAIRS[pair].lanes)));
    for (int i = 0; i < 3; ++i)
      x = _mm_add_epi64(_mm_and_si128(x, low_bits), _mm_srli_epi64(x, 31));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r + 1 + 2 * pair),
                     _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0)));
  }
}
#else
void seeded_words(std::uint64_t base, std::uint32_t* r) {
  for (int i = 1; i < 31; ++i) r[i] = mul_mod_mersenne(base, LEHMER_POWERS[i]);
}
#endif

}  // namespace

GeneratorState generator_state = {{0}, 3, 0};

namespace {

// r[0, 34) of the sequence of seed: the seed, its 30 products and the three
// words repeated.
void seeded_start(std::int32_t seed, std::uint32_t* r) {
  if (seed == 0) seed = 1;
  r[0] = static_cast<std::uint32_t>(seed);
  // The seed's residue, 0 to 2^31 - 2: a negative seed is raised by the
  // modulus (the lowest, -2^31, by twice the modulus), the modulus itself
  // is 0.
  std::int64_t residue = seed;
  if (residue < 0) residue += static_cast<std::int64_t>(MODULUS);
  if (residue < 0) residue += static_cast<std::int64_t>(MODULUS);
  if (residue == static_cast<std::int64_t>(MODULUS)) residue = 0;
  // Independent products, so no word waits for the one before it.
  seeded_words(static_cast<std::uint64_t>(residue), r);
  r[31] = r[0];
  r[32] = r[1];
  r[33] = r[2];
}

}  // namespace

void seed_sequence(std::int32_t seed, std::uint32_t* r) {
  seeded_start(seed, r);
  extend_sequence(r, 34, RESEED_SEQUENCE_LEN);
}

void seed_draws(std::int32_t seed, DrawBuffer& buffer) {
#if defined(__SSE2__)
  // The words from r[34] on in blocks of three, B_j = r[34 + 3j, 37 + 3j),
  // one to a register (the fourth lane is scratch): B_j = B_(j-1) + the
  // words 31 back, which are the last of B_(j-11) and the first two of
  // B_(j-10). Eleven registers hold the blocks the next one needs, b[j % 11]
  // holding B_j, so the 310 words of the warm-up never go through memory.
  // The start, B_-11 = r[1, 4) to B_-1 = r[31, 34), comes from memory.
  alignas(16) std::uint32_t start[36] = {};
  seeded_start(seed, start);
  __m128i b[11];
  for (int m = 0; m < 11; ++m)
    b[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 1 + 3 * m));
  // Lane 2 of older and lanes 0 and 1 of old, in lanes 0 to 2.
  auto words_31_back = [](__m128i older, __m128i old) {
    const __m128 mixed =
        _mm_shuffle_ps(_mm_castsi128_ps(older), _mm_castsi128_ps(old), _MM_SHUFFLE(0, 0, 2, 2));
    return _mm_castps_si128(_mm_shuffle_ps(mixed, _mm_castsi128_ps(old), _MM_SHUFFLE(2, 1, 2, 0)));
  };
  // Step j (slot m = j % 11): B_(j-11) is in b[m], B_(j-10) in b[m + 1],
  // B_(j-1) in b[m - 1], all mod 11.
// clang-format off
#define VANTREL_SEED_STEP(m) \
  b[m] = _mm_add_epi32(b[((m) + 10) % 11], words_31_back(b[m], b[((m) + 1) % 11]))
#define VANTREL_SEED_ROUND()                                                              \
  VANTREL_SEED_STEP(0); VANTREL_SEED_STEP(1); VANTREL_SEED_STEP(2); VANTREL_SEED_STEP(3); \
  VANTREL_SEED_STEP(4); VANTREL_SEED_STEP(5); VANTREL_SEED_STEP(6); VANTREL_SEED_STEP(7); \
  VANTREL_SEED_STEP(8); VANTREL_SEED_STEP(9); VANTREL_SEED_STEP(10)
  // clang-format on
  // Blocks 0 to 103: r[34] to r[345], the warm-up and the next two words.
  for (int round = 0; round < 9; ++round) {
    VANTREL_SEED_ROUND();
  }
  VANTREL_SEED_STEP(0);
  VANTREL_SEED_STEP(1);
  VANTREL_SEED_STEP(2);
  VANTREL_SEED_STEP(3);
  VANTREL_SEED_STEP(4);
#undef VANTREL_SEED_ROUND
#undef VANTREL_SEED_STEP
  // B_93 to B_103, r[313] to r[345], into words[0] on: each store's scratch
  // lane is overwritten by the next, the last two words are those the first
  // two draws compute again, and the last scratch word lies beyond them.
  static_assert(RESEED_SEQUENCE_LEN == 34 + 3 * 103 + 1);
#define VANTREL_SEED_STORE(j) \
  _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer.words + 3 * ((j)-93)), b[(j) % 11])
  VANTREL_SEED_STORE(93);
  VANTREL_SEED_STORE(94);
  VANTREL_SEED_STORE(95);
  VANTREL_SEED_STORE(96);
  VANTREL_SEED_STORE(97);
  VANTREL_SEED_STORE(98);
  VANTREL_SEED_STORE(99);
  VANTREL_SEED_STORE(100);
  VANTREL_SEED_STORE(101);
  VANTREL_SEED_STORE(102);
  VANTREL_SEED_STORE(103);
#undef VANTREL_SEED_STORE
#else
  std::uint32_t sequence[RESEED_SEQUENCE_LEN];
  seed_sequence(seed, sequence);
  std::memcpy(buffer.words, sequence + RESEED_SEQUENCE_LEN - 31, 31 * sizeof(std::uint32_t));
#endif
  buffer.next = 31;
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
