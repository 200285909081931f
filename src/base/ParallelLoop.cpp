/*
 * Runs a body on several threads and brings the first exception back to the caller. parallelJobs()
 * is built on parallelLoop(): its workers draw job numbers from a shared counter and stop drawing
 * once a shared flag reports a failure.
 */
#include "base/ParallelLoop.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void parallelLoop(std::size_t workers, const std::function<void(std::size_t)>& body) {
  if (workers == 0) return;
  if (workers == 1) {
    body(0);
    return;
  }
  std::mutex lock;
  std::exception_ptr first;
  auto guarded = [&](std::size_t w) {
    try {
      body(w);
    } catch (...) {
      std::lock_guard guard(lock);
      // Workers may fail together, so the lock decides which exception is first; later ones are
      // dropped.
      if (!first) first = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
    guarded(0);
  }  // the jthreads join here
  // Read without the lock, which is fine only because the block above has joined every thread.
  if (first) std::rethrow_exception(first);
}

void parallelJobs(std::size_t workers, std::size_t jobs,
                  const std::function<void(std::size_t worker, std::size_t job)>& body) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  parallelLoop(workers, [&](std::size_t worker) {
    try {
      // fetch_add hands each job number to one worker. The counter runs past `jobs`, by one for
      // each worker that finds nothing left: 2 jobs on 3 workers end at 5.
      for (std::size_t job; !failed.load(std::memory_order_relaxed) && (job = next.fetch_add(1)) < jobs;)
        body(worker, job);
    } catch (...) {
      // Stops the other workers from claiming more; the rethrow lets parallelLoop() carry the
      // exception to the caller.
      failed = true;
      throw;
    }
  });
}

std::size_t activeProcessors() {
  // The affinity mask, not the machine's core count: a container or taskset
  // may give us fewer.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  // Used when the mask can't be read; the standard lets this return 0 for unknown, hence the 1
  // below.
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}
