#include "BufferRecord.h"

#include <bit>
#include <cstring>

namespace mic {

namespace {

template <typename Unsigned>
std::uint8_t* putLittleEndian(std::uint8_t* out, Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

BufferRecord::BufferRecord(double sampleRate, double startTime)
    : bytes_(kHeaderBytes), sampleRate_(sampleRate), startTime_(startTime) {
  std::uint8_t* out = bytes_.data() + 4;  // the frame count is written by `finish`
  out = putLittleEndian(out, std::bit_cast<std::uint64_t>(sampleRate));
  putLittleEndian(out, std::bit_cast<std::uint64_t>(startTime));
}

void BufferRecord::append(const void* interleaved, std::uint32_t frames, unsigned channels) {
  std::size_t at = bytes_.size();
  bytes_.resize(at + 4 * std::size_t{frames});
  std::uint8_t* out = bytes_.data() + at;
  const auto* in = static_cast<const std::uint8_t*>(interleaved);
  const std::size_t stride = sizeof(float) * channels;
  for (std::uint32_t frame = 0; frame < frames; ++frame, in += stride) {
    float sample;
    std::memcpy(&sample, in, sizeof sample);
    out = putLittleEndian(out, std::bit_cast<std::uint32_t>(sample));
  }
  frames_ += frames;
}

std::vector<std::uint8_t> BufferRecord::finish() && {
  putLittleEndian(bytes_.data(), frames_);
  return std::move(bytes_);
}

}  // namespace mic
