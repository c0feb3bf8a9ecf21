#pragma once

// The number of processors this process may run its threads on: its CPU
// affinity where the system keeps one (a taskset, a batch system's
// allocation, a container's cpuset), else every processor of the machine;
// at least 1. Threads beyond it only take turns.
namespace vantrel {

int available_processors();

}  // namespace vantrel
