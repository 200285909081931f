// CallRunner: runs tool calls one after another on a thread of its own, so
// that the thread reading requests goes on reading while a call runs: a
// cancellation reaches the call it names, and pings are answered meanwhile.
// A watchdog thread stops a call that runs past its time.
//
// A call is stopped by turning the process's Interruption switch on and
// asking the host to interrupt its connection; the switch goes off once the
// call has returned. A call stopped by its timeout is answered with the
// host's timeout reply; a cancelled one, or one stopped by close(), is not
// answered at all. After a stop the host is told, on the
// calls thread, before any other call runs.
//
// Threads: submit(), cancel() and close() from the reading thread; the
// host's run(), timedOut(), stopped() and idle() on the calls thread; interrupt()
// on the watchdog's or the reading thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "mcp/ToolCatalog.h"

class CallRunner {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // The reply (a tools/call result) to a call; never throws.
    virtual nlohmann::json run(const ToolCatalog::ToolCall& call) = 0;
    virtual nlohmann::json timedOut(const ToolCatalog::ToolCall& call) = 0;
    // Stops what runs on the host's own connection.
    virtual void interrupt() = 0;
    // A call was stopped: what it left half done must not serve the next.
    virtual void stopped() = 0;
    // No call waits: a moment to get ready for the next one. A call that
    // comes meanwhile waits until this returns.
    virtual void idle() {}
  };

  // Given the result of a call, or nothing when it gets no reply.
  using Reply = std::function<void(std::optional<nlohmann::json>)>;

  explicit CallRunner(Host& host);
  // close()s.
  ~CallRunner();
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  // Queues a call behind the others.
  void submit(nlohmann::json id, ToolCatalog::ToolCall call, Reply reply);
  // Stops the running call with this id, or drops a queued one; an id that
  // is neither is ignored (it may have been answered already).
  void cancel(const nlohmann::json& id);
  // Lets the queued calls run and answer, each within its time, then ends
  // both threads: for a client that sends its last requests and closes its
  // end at once.
  void drain();
  // Drops the queued calls, stops the running one and waits for both
  // threads to end.
  void close();

 private:
  enum class Stop { kTimedOut, kCancelled };
  struct Queued {
    nlohmann::json id;
    ToolCatalog::ToolCall call;
    Reply reply;
  };
  struct Running {
    nlohmann::json id;
    std::chrono::steady_clock::time_point deadline;
    std::optional<Stop> stop;
  };

  void serve();
  void watch();
  // Runs one call taken from the queue; the lock is released meanwhile.
  void runOne(Queued queued, std::unique_lock<std::mutex>& lock);
  // Stops the running call; the caller holds the lock.
  void stopRunning(Stop why);

  Host& host_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::optional<Running> running_;
  bool closing_ = false;
  bool draining_ = false;
  std::thread calls_;
  std::thread watchdog_;
};
