// The buffer record, the only thing the helper writes to standard output.
// Records follow one another with nothing between them; a reader splits the
// stream by the frame count alone. Little-endian, packed:
//
//   offset 0   u32  frame count n
//   offset 4   f64  sample rate, frames per second
//   offset 12  f64  wall-clock time of the first frame, seconds since 1970 UTC
//   offset 20  n x f32  the samples of channel 0, in time order
//
// Further channels are never written and the channel count is not recorded.
//
// A record is built from one or more runs of interleaved frames that follow
// one another in time without a gap, then handed over whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mic {

class BufferRecord {
 public:
  static constexpr std::size_t kHeaderBytes = 20;

  BufferRecord(double sampleRate, double startTime);

  // Appends channel 0 of `frames` interleaved frames of `channels`
  // native-endian floats each. `interleaved` needs no alignment.
  void append(const void* interleaved, std::uint32_t frames, unsigned channels);

  std::uint32_t frames() const { return frames_; }
  // When the frame after the last one appended was captured.
  double endTime() const { return startTime_ + frames_ / sampleRate_; }

  // The finished record's bytes; the builder is spent.
  std::vector<std::uint8_t> finish() &&;

 private:
  std::vector<std::uint8_t> bytes_;
  double sampleRate_;
  double startTime_;
  std::uint32_t frames_ = 0;
};

}  // namespace mic
