#include "RecordWriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mic {

struct RecordWriter::Shared {
  int fd;
  std::function<void()> onFailure;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<std::uint8_t>> queue;
  bool closed = false;   // the owner has gone, or a write failed
  bool writing = false;  // a record is being written outside the lock
};

namespace {

constexpr std::chrono::milliseconds kFinishGrace{500};

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void RecordWriter::writeLoop(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::vector<std::uint8_t> record;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
      if (shared->closed) return;
      record = std::move(shared->queue.front());
      shared->queue.pop_front();
      shared->writing = true;
    }
    bool written = writeAll(shared->fd, record);
    std::lock_guard lock(shared->mutex);
    shared->writing = false;
    shared->wake.notify_all();
    if (written) continue;
    if (shared->closed) return;
    shared->closed = true;
    shared->queue.clear();
    // Under the lock, so that the owner's destructor cannot finish while
    // the callback is still running.
    shared->onFailure();
    return;
  }
}

RecordWriter::RecordWriter(int fd, std::function<void()> onFailure) : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  shared_->onFailure = std::move(onFailure);
  std::thread([shared = shared_] { writeLoop(shared); }).detach();
}

RecordWriter::~RecordWriter() {
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
  // A record cut short would leave the reader with a truncated tail, so the
  // one being written may finish, as long as the reader keeps reading.
  shared_->wake.wait_for(lock, kFinishGrace, [&] { return !shared_->writing; });
}

void RecordWriter::enqueue(std::vector<std::uint8_t> record) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return;
  shared_->queue.push_back(std::move(record));
  shared_->wake.notify_one();
}

}  // namespace mic
