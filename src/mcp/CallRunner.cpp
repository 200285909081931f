/*
 * Two threads share one record of the running call under a single mutex. The calls thread takes a
 * call from the queue, publishes it in running_ with its deadline and releases the lock while the
 * host works. The watchdog or cancel() may meanwhile mark that record with a reason to stop, which
 * runOne() reads afterwards to choose the reply.
 */
#include "mcp/CallRunner.h"

#include "mcp/Interruption.h"

CallRunner::CallRunner(Host& host) : host_(host) {
  calls_ = std::thread([this] { serve(); });
  watchdog_ = std::thread([this] { watch(); });
}

CallRunner::~CallRunner() { close(); }

void CallRunner::submit(nlohmann::json id, ToolCatalog::ToolCall call, Reply reply) {
  std::lock_guard lock(mutex_);
  if (closing_) return;
  queue_.push_back({std::move(id), std::move(call), std::move(reply)});
  changed_.notify_all();
}

void CallRunner::cancel(const nlohmann::json& id) {
  std::lock_guard lock(mutex_);
  if (running_ && running_->id == id) {
    // The first reason stays: a cancellation that comes after the timeout struck leaves kTimedOut,
    // so the timeout reply still goes out.
    if (!running_->stop) stopRunning(Stop::kCancelled);
    return;
  }
  for (auto queued = queue_.begin(); queued != queue_.end(); ++queued) {
    if (queued->id == id) {
      queue_.erase(queued);
      return;
    }
  }
}

void CallRunner::drain() {
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
    changed_.notify_all();
  }
  // Joined before close(), which would clear the queue. The watchdog runs on meanwhile and holds
  // the remaining calls to their deadlines.
  calls_.join();
  close();
}

void CallRunner::close() {
  {
    std::lock_guard lock(mutex_);
    // A later close(), such as the destructor's after drain(), ends here, so no thread is joined
    // twice.
    if (closing_) return;
    closing_ = true;
    queue_.clear();
    if (running_ && !running_->stop) stopRunning(Stop::kCancelled);
    changed_.notify_all();
  }
  if (calls_.joinable()) calls_.join();
  watchdog_.join();
}

void CallRunner::stopRunning(Stop why) {
  running_->stop = why;
  Interruption::stop();
  host_.interrupt();
}

void CallRunner::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || draining_ || !queue_.empty(); });
    if (closing_ || queue_.empty()) return;
    Queued queued = std::move(queue_.front());
    queue_.pop_front();
    runOne(std::move(queued), lock);
    if (queue_.empty() && !closing_ && !draining_) {
      lock.unlock();
      host_.idle();
      lock.lock();
    }
  }
}

void CallRunner::runOne(Queued queued, std::unique_lock<std::mutex>& lock) {
  running_ = Running{queued.id, std::chrono::steady_clock::now() + queued.call.timeout, std::nullopt};
  // Wakes the watchdog, which waits without a time limit while nothing runs.
  changed_.notify_all();
  lock.unlock();
  nlohmann::json result = host_.run(queued.call);
  lock.lock();
  // Every thread of the call has ended when run() returns, so the switch can
  // go off: nothing still running could miss it.
  std::optional<Stop> stop = running_->stop;
  // Emptied under the lock before the switch goes off, so that a late cancel() can't turn it on
  // again for a call that has ended.
  running_.reset();
  if (stop) Interruption::resume();
  changed_.notify_all();
  lock.unlock();
  if (stop) host_.stopped();
  if (!stop) {
    queued.reply(std::move(result));
  } else if (*stop == Stop::kTimedOut) {
    queued.reply(host_.timedOut(queued.call));
  } else {
    queued.reply(std::nullopt);
  }
  lock.lock();
}

void CallRunner::watch() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (!running_ || running_->stop) {
      changed_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= running_->deadline) {
      stopRunning(Stop::kTimedOut);
    } else {
      changed_.wait_until(lock, running_->deadline);
    }
  }
}
