// The record stream on the voice source. It asks for the source's own float
// format and channel layout, in fragments of about 4096 frames, and gathers
// what the server delivers into buffer records of about that size for the
// writer. A record still being gathered when capture stops is dropped.
//
// Start time of a record: the wall clock when the fragment is read, minus
// the stream's latency at that moment, which for a record stream is the age
// of the first frame not yet read. An unknown, negative or zero latency
// counts as none.
//
// Ownership: owns the pa_stream; borrows the connection, the writer and the
// loss callback, which must all outlive it. The destructor disconnects the
// stream before anything it borrows can go.
//
// Threads: constructor, `start` and destructor on the main thread. The read
// callback runs on the mainloop thread and only copies and enqueues;
// `onLost` runs there too, once, if the stream fails after it was ready
// (its source suspended or removed, the server gone).
#pragma once

#include "BufferRecord.h"
#include "PulseConnection.h"
#include "RecordWriter.h"

#include <atomic>
#include <functional>
#include <optional>

namespace mic {

class CaptureStream {
 public:
  CaptureStream(PulseConnection& pulse, const SourceFacts& source, RecordWriter& writer, std::function<void()> onLost);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // Creates the stream, connects it to the source and waits until it is
  // ready. A suspended source is an error rather than endless silence.
  // Throws PulseError.
  void start();

  // The server's error code for a stream lost after it was ready.
  int lossCode() const { return lossCode_.load(); }

 private:
  static void stateChanged(pa_stream* stream, void* self);
  static void readable(pa_stream* stream, std::size_t bytes, void* self);
  void gather(const void* samples, std::uint32_t frames);
  void handPending();
  double startTimeNow();

  PulseConnection& pulse_;
  SourceFacts source_;
  pa_sample_spec spec_{};  // what the stream delivers, known once it is ready
  RecordWriter& writer_;
  std::function<void()> onLost_;
  StreamHandle stream_;
  bool ready_ = false;                   // written and read under the mainloop lock
  std::optional<BufferRecord> pending_;  // mainloop thread only
  std::atomic<int> lossCode_{0};
};

}  // namespace mic
