// The processors a process may use: its affinity, not the machine's count.

#include "exact/processors.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vantrel {
namespace {

TEST(AvailableProcessors, CountsOnlyTheProcessorsThisThreadMayUse) {
  EXPECT_GE(available_processors(), 1);
#if defined(__linux__)
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  EXPECT_EQ(CPU_COUNT(&all), available_processors());
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  // Pinned as by taskset -c N (on a thread of its own, whose affinity
  // ends with it).
  int pinned = 0;
  std::thread([&]() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = available_processors();
  }).join();
  EXPECT_EQ(1, pinned);
#endif
}

}  // namespace
}  // namespace vantrel
