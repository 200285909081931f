// Rates in this thread's CPU time, for the codec benchmarks. CPU time rather
// than wall time, because the machines we share are often busy: time spent
// preempted is not the code's being measured.
//
// Header-only, shared by the benchmark programs of this folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace bench {

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps the compiler from dropping work whose result is never read.
inline void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// MB/s of one batch: `run`, which handles `bytes` bytes per call, repeated
// for at least `seconds` of CPU time.
template <typename Run>
double batchMegabytesPerSecond(std::size_t bytes, double seconds, Run&& run) {
  // Reading the CPU clock is a system call: between reads, run enough calls
  // to make its cost vanish, even for tiny buffers.
  const long callsPerRead = std::max<long>(1, static_cast<long>((1u << 20) / (bytes + 1)));
  long calls = 0;
  const double start = threadCpuSeconds();
  double elapsed = 0;
  do {
    for (long i = 0; i < callsPerRead; ++i) run();
    calls += callsPerRead;
    elapsed = threadCpuSeconds() - start;
  } while (elapsed < seconds);
  return static_cast<double>(bytes) * static_cast<double>(calls) / elapsed / 1e6;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
