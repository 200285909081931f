#include "base/ParallelLoop.h"

#include <sched.h>

#include <thread>
#include <vector>

void parallelLoop(std::size_t count, const std::function<void(std::size_t)>& body) {
  std::vector<std::jthread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  for (std::size_t w = 1; w < count; ++w) threads.emplace_back([&body, w] { body(w); });
  if (count > 0) body(0);
  // The jthreads join as they go out of scope.
}

std::size_t activeProcessors() {
  // The affinity mask, not the machine's core count: a container or taskset
  // may give us fewer.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}
