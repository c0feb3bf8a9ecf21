#pragma once
// The process-wide pseudo-random generator every draw of the program goes
// through. It has the interface of the POSIX random()/srandom() pair and
// reproduces, draw for draw, the sequence of the GNU C library's default
// random(): an additive feedback generator over 31 words. As one sequence,
//   r[0] = seed (0 taken as 1),
//   r[i] = 16807^i * seed mod (2^31 - 1) for i = 1 .. 30 (the seed as its
//          residue, so a negative seed counts as seed + 2^31 - 1),
//   r[31], r[32], r[33] = r[0], r[1], r[2],
//   r[k] = r[k-3] + r[k-31] (mod 2^32) from k = 34 on;
// srandom runs through r[0] .. r[343] (it discards 310 draws), and draw n
// after it is r[344 + n] >> 1. It is the program's own code, so a seed gives
// the same numbers on every platform, and it takes no lock.
//
// Example: after srandom(1) the first draws are 1804289383, 846930886.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

/// Largest value random() returns.
inline constexpr std::int32_t RANDOM_MAX = 2147483647;

/// Words of the sequence that srandom runs through: 34 seeded words and 310
/// discarded draws. The first draw after srandom is r[RESEED_SEQUENCE_LEN] >> 1.
inline constexpr int RESEED_SEQUENCE_LEN = 344;

/// State of the generator: the latest 31 words of its sequence and the two
/// taps, 3 words apart.
struct GeneratorState {
  std::int32_t words[31];
  int front;  ///< index of the tap that receives the sum
  int rear;   ///< index of the other tap
};

/// The one generator of the process.
extern GeneratorState generator_state;

/// Seed the generator; a seed of 0 is taken as 1.
void srandom(std::int32_t seed);

/// Fill r[0, RESEED_SEQUENCE_LEN) with the sequence srandom(seed) runs
/// through. REQUIRES: r has room for RESEED_SEQUENCE_LEN words.
/// Example: after seed_sequence(1, r), (r[341] + r[313]) >> 1 is 1804289383,
/// the first draw after srandom(1).
void seed_sequence(std::int32_t seed, std::uint32_t* r);

namespace generator_detail {

/// extend_sequence without vector instructions: three lanes in three
/// registers, since each word depends on the one three places back.
inline void extend_sequence_portable(std::uint32_t* r, int from, int to) {
  int k = from;
  std::uint32_t a = r[k - 3], b = r[k - 2], c = r[k - 1];
  for (; k + 3 <= to; k += 3) {
    a += r[k - 31];
    b += r[k - 30];
    c += r[k - 29];
    r[k] = a;
    r[k + 1] = b;
    r[k + 2] = c;
  }
  for (; k < to; ++k) r[k] = r[k - 3] + r[k - 31];
}

}  // namespace generator_detail

/// Compute r[k] = r[k-3] + r[k-31] (mod 2^32) for k in [from, to), three
/// words at a time. REQUIRES: 31 <= from <= to; r[from - 31, from) hold
/// the 31 words before r[from] (in srandom's sequence from >= 34, as
/// r[31, 34) repeat r[0, 3); in a DrawBuffer from >= 31).
inline void extend_sequence(std::uint32_t* r, int from, int to) {
#if defined(__SSE2__)
  if (to - from < 4) {
    generator_detail::extend_sequence_portable(r, from, to);
    return;
  }
  // Lanes 0 to 2 carry r[k-3], r[k-2], r[k-1]; lane 3 is scratch, stored one
  // word ahead and overwritten by the next store.
  int k = from;
  __m128i lanes = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k - 4)), 4);
  for (; k + 4 <= to; k += 3) {
    lanes = _mm_add_epi32(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k - 31)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), lanes);
  }
  for (; k < to; ++k) r[k] = r[k - 3] + r[k - 31];
#else
  generator_detail::extend_sequence_portable(r, from, to);
#endif
}

/// The generator's sequence laid out in a line, for a loop that draws up to
/// MAX_DRAWS times: words[k] = words[k-3] + words[k-31] with no wrapping
/// taps, each draw appending one word. take_draws copies the generator's
/// state in, return_draws hands it back as the draws left it.
///
/// Example: take_draws(buffer); draw(buffer) ... draw(buffer);
/// return_draws(buffer); gives the same numbers as random() ... random().
struct DrawBuffer {
  static constexpr int MAX_DRAWS = 400;
  static constexpr int LEN = 31 + MAX_DRAWS;
  std::uint32_t words[LEN];
  int next = 31;  ///< index of the word of the next draw
};

void take_draws(DrawBuffer& buffer);
/// The buffer as srandom(seed) then take_draws(buffer) leave it, without the
/// generator: the reseed's warm-up computed in registers and its last 31
/// words written straight into the buffer. The generator is left as it was.
void seed_draws(std::int32_t seed, DrawBuffer& buffer);
/// REQUIRES: buffer came from take_draws and was drawn at most MAX_DRAWS times.
void return_draws(const DrawBuffer& buffer);

/// random() from the buffer. REQUIRES: fewer than MAX_DRAWS draws so far.
inline std::int32_t draw(DrawBuffer& buffer) {
  const int k = buffer.next++;
  const std::uint32_t word = buffer.words[k - 3] + buffer.words[k - 31];
  buffer.words[k] = word;
  return static_cast<std::int32_t>(word >> 1);
}

/// Next value, 0 to RANDOM_MAX.
inline std::int32_t random() {
  GeneratorState& g = generator_state;
  const std::uint32_t sum =
      static_cast<std::uint32_t>(g.words[g.front]) + static_cast<std::uint32_t>(g.words[g.rear]);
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
