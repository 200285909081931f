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
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mic {

inline constexpr std::size_t kRecordHeaderBytes = 20;

// The record for `frames` interleaved frames of `channels` native-endian
// float samples each, keeping channel 0. `interleaved` needs no alignment.
std::vector<std::uint8_t> encodeRecord(const void* interleaved, std::uint32_t frames, unsigned channels,
                                       double sampleRate, double startTime);

}  // namespace mic
