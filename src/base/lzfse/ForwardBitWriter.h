// Appends bit fields to a byte vector, least significant bit first: each
// field lands just above the bits written before it. Used for the coded
// frequency tables and, read back to front by the decoder, for the FSE
// payloads.
#pragma once

#include <cstdint>
#include <vector>

namespace lzfse {

class ForwardBitWriter {
 public:
  explicit ForwardBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // width <= 32; `value` must fit in it.
  void write(std::uint32_t value, unsigned width) {
    accumulator_ |= std::uint64_t{value} << count_;
    count_ += width;
    bits_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }

  // Pads the last byte with zero bits. Returns the bits written, padding excluded.
  std::uint64_t finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(accumulator_));
    accumulator_ = 0;
    count_ = 0;
    return bits_;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t accumulator_ = 0;
  unsigned count_ = 0;
  std::uint64_t bits_ = 0;
};

}  // namespace lzfse
