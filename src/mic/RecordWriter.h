// Writes buffer records to a file descriptor from a thread of its own, one
// after another in the order they were handed over, so that records never
// interleave and the capture callback never waits on the reader.
//
// After the first failed write (typically the reader has gone and, with
// SIGPIPE ignored, write fails with EPIPE) nothing more is written, queued
// records are dropped and `onFailure` runs once, on the writer thread.
//
// Ownership: the writer thread is detached and shares its state with this
// object. A write blocked on a reader that stopped reading must never keep
// the helper from exiting, so the destructor does not join: it drops what is
// still queued, gives the record being written a short grace to finish,
// guarantees `onFailure` will not be called after it returns, and lets the
// thread end on its own (or with the process).
//
// Threads: `enqueue` from any thread; construction and destruction from the
// owner's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mic {

class RecordWriter {
 public:
  RecordWriter(int fd, std::function<void()> onFailure);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void enqueue(std::vector<std::uint8_t> record);

 private:
  struct Shared;
  static void writeLoop(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace mic
