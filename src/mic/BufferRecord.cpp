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

std::vector<std::uint8_t> encodeRecord(const void* interleaved, std::uint32_t frames, unsigned channels,
                                       double sampleRate, double startTime) {
  std::vector<std::uint8_t> record(kRecordHeaderBytes + 4 * std::size_t{frames});
  std::uint8_t* out = record.data();
  out = putLittleEndian(out, frames);
  out = putLittleEndian(out, std::bit_cast<std::uint64_t>(sampleRate));
  out = putLittleEndian(out, std::bit_cast<std::uint64_t>(startTime));
  const auto* in = static_cast<const std::uint8_t*>(interleaved);
  const std::size_t stride = sizeof(float) * channels;
  for (std::uint32_t frame = 0; frame < frames; ++frame, in += stride) {
    float sample;
    std::memcpy(&sample, in, sizeof sample);
    out = putLittleEndian(out, std::bit_cast<std::uint32_t>(sample));
  }
  return record;
}

}  // namespace mic
