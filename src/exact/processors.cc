/*
 * Counts the processors open to the calling thread from its Linux affinity mask, and falls back on
 * the hardware count, then on 1.
 */
#include "exact/processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>

#include <cerrno>
#include <memory>
#endif

namespace vantrel {

int available_processors() {
#if defined(__linux__)
  // The set grows until it holds every processor the kernel knows of.
  for (int size = 1024; size <= (1 << 20); size *= 4) {
    cpu_set_t* raw = CPU_ALLOC(size);
    if (raw == nullptr) break;
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(raw,
                                                               [](cpu_set_t* s) { CPU_FREE(s); });
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      const int count = CPU_COUNT_S(bytes, set.get());
      if (count > 0) return count;
      break;
    }
    // EINVAL means the set is smaller than the kernel's mask, so a larger one is tried.
    if (errno != EINVAL) break;
  }
#endif
  // The standard lets this return 0 when unknown.
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace vantrel
