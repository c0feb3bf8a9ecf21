#include "staircase/generator.h"

namespace vantrel {

GeneratorState generator_state = {{0}, 3, 0};

void srandom(std::int32_t seed) {
  GeneratorState& g = generator_state;
  g.words[0] = seed == 0 ? 1 : seed;
  // words[i] = 16807 * words[i-1] mod (2^31 - 1), by Schrage's method so the
  // product never overflows 32 bits; negative seeds stay on their own path.
  for (int i = 1; i < 31; ++i) {
    const std::int32_t hi = g.words[i - 1] / 127773;
    const std::int32_t lo = g.words[i - 1] % 127773;
    std::int32_t w = 16807 * lo - 2836 * hi;
    if (w < 0) w += 2147483647;
    g.words[i] = w;
  }
  g.front = 3;
  g.rear = 0;
  for (int i = 0; i < 310; ++i) (void)random();
}

}  // namespace vantrel
