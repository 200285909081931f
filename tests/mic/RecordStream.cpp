/*
 * Cuts a byte stream that arrives in arbitrary pieces into records of a 20-byte header and n
 * floats. Bytes wait in pending until a whole record is there, and one call may complete several
 * records or none.
 */
#include "mic/RecordStream.h"

#include <bit>
#include <chrono>

namespace mictest {

namespace {

template <typename Unsigned>
Unsigned littleEndian(const std::string& bytes, std::size_t at) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    value |= static_cast<Unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

double wallClockNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void RecordStream::append(const std::string& bytes) {
  pending += bytes;
  double now = wallClockNow();
  std::size_t at = 0;
  while (pending.size() - at >= 20) {
    auto frames = littleEndian<std::uint32_t>(pending, at);
    // Three frames make 20 + 4 * 3 = 32 bytes. The count is widened before the multiplication, so
    // with a 64-bit size_t a large count does not wrap.
    std::size_t size = 20 + 4 * std::size_t{frames};
    if (pending.size() - at < size) break;
    BufferRecord record;
    record.frames = frames;
    record.sampleRate = std::bit_cast<double>(littleEndian<std::uint64_t>(pending, at + 4));
    record.startTime = std::bit_cast<double>(littleEndian<std::uint64_t>(pending, at + 12));
    for (std::size_t i = 0; i < frames; ++i) {
      record.samples.push_back(std::bit_cast<float>(littleEndian<std::uint32_t>(pending, at + 20 + 4 * i)));
    }
    record.arrival = now;
    records.push_back(std::move(record));
    at += size;
  }
  // Erased once, after the loop, so the offsets read above stay valid.
  pending.erase(0, at);
}

}  // namespace mictest
