// The parallel-jobs helper: every job runs once, on as many workers as asked,
// and a failure in any worker comes back to the caller as thrown, once
// every worker has stopped, instead of ending the process.
#include "base/ParallelLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "base/Failure.h"

namespace {

TEST(ParallelJobs, RunsEveryJobOnceAndOneWorkerOnTheCallingThread) {
  for (std::size_t workers : {1u, 2u, 5u}) {
    std::vector<std::atomic<int>> runs(37);
    std::atomic<bool> offThread{false};
    auto caller = std::this_thread::get_id();
    parallelJobs(workers, runs.size(), [&](std::size_t, std::size_t job) {
      ++runs[job];
      if (std::this_thread::get_id() != caller) offThread = true;
    });
    for (const auto& count : runs) EXPECT_EQ(count, 1) << workers << " workers";
    if (workers == 1) EXPECT_FALSE(offThread) << "one worker runs on the calling thread";
  }
}

// Each case would otherwise reach std::terminate from a worker thread, or
// come back before the other workers stop, or lose its message. Jobs last
// long enough (40 of them take ~65 ms on 3 workers) that a failing worker
// held off the processor by a busy machine still gets its failure noted
// before the others have taken every job.
TEST(ParallelJobs, TheFirstFailureComesBackAfterEveryWorkerStopped) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::function<void(const std::exception&)> expect;
  };
  const Case cases[] = {
      {"memory running out", [] { throw std::bad_alloc(); },
       [](const std::exception& e) { EXPECT_NE(dynamic_cast<const std::bad_alloc*>(&e), nullptr); }},
      {"a store failure", [] { throw Failure{"database disk image is malformed"}; },
       [](const std::exception& e) { EXPECT_STREQ(e.what(), "database disk image is malformed"); }},
  };
  for (const Case& c : cases) {
    for (std::size_t workers : {1u, 3u}) {
      for (std::size_t failing : {0u, 5u}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers, job " << failing);
        std::atomic<int> running{0};
        std::atomic<int> started{0};
        try {
          parallelJobs(workers, 40, [&](std::size_t, std::size_t job) {
            ++running;
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            if (job == failing) c.fail();
          });
          ADD_FAILURE() << "no failure came back";
        } catch (const std::exception& e) {
          c.expect(e);
          EXPECT_EQ(running, 0) << "a worker still ran when the failure came back";
          EXPECT_LT(started, 40) << "jobs were still handed out after the failure";
        }
      }
    }
  }
}

TEST(ParallelLoop, RunsEachWorkerOnceAndCarriesAFailureBack) {
  std::vector<std::atomic<int>> runs(4);
  parallelLoop(runs.size(), [&](std::size_t w) { ++runs[w]; });
  for (const auto& count : runs) EXPECT_EQ(count, 1);
  EXPECT_THROW(parallelLoop(3,
                            [](std::size_t w) {
                              if (w == 2) throw std::bad_alloc();
                            }),
               std::bad_alloc);
  parallelLoop(0, [](std::size_t) { ADD_FAILURE() << "no worker for no work"; });
}

}  // namespace
