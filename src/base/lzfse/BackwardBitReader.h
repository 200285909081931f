// Reads an FSE payload backward, from its last byte towards its first: the
// encoder wrote the bits forward, so the decoder meets them in reverse. The
// first bit of each read is the most significant bit of the value.
//
// The accumulator keeps `count_` unread bits in its low end; refill() tops it
// up to at least 56 bits, enough for one whole L/M/D triple (54 bits) or one
// group of four literals (40 bits), so the hot loops read without checks.
// Once the payload is used up, refill() shifts in zero bytes and counts them
// as phantom bits: a stream that reads into them is damaged, which
// overran() reports. The reader never loads a byte outside its payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/lzfse/LittleEndian.h"

namespace lzfse {

class BackwardBitReader {
 public:
  // `initialBits` (-8..0) removes the unused high bits of the last byte;
  // they must be zero. False when they are not, or when the payload is too
  // short to hold them.
  bool init(const std::uint8_t* begin, const std::uint8_t* end, int initialBits) {
    begin_ = begin;
    next_ = end;
    accumulator_ = 0;
    count_ = 0;
    phantom_ = 0;
    refill();
    const int padding = -initialBits;
    if (padding < 0 || padding > 8 || count_ - phantom_ < padding) return false;
    count_ -= padding;
    return ((accumulator_ >> count_) & ((1u << padding) - 1)) == 0;
  }

  void refill() {
    if (next_ - begin_ >= 8) {
      // Takes as many whole bytes as fit below 64 bits; when none fit the
      // double shift makes the loaded word contribute nothing.
      const unsigned bytes = static_cast<unsigned>(63 - count_) >> 3;
      const std::uint64_t word = loadLe64(next_ - 8);
      accumulator_ = (accumulator_ << (8 * bytes)) | ((word >> 1) >> (63 - 8 * bytes));
      next_ -= bytes;
      count_ += static_cast<int>(8 * bytes);
    } else {
      refillNearStart();
    }
  }

  // n <= 56 with mask == (1 << n) - 1, the mask coming precomputed from the
  // caller's tables; at most 56 bits between refills.
  std::uint32_t read(unsigned n, std::uint32_t mask) {
    count_ -= static_cast<int>(n);
    return static_cast<std::uint32_t>(accumulator_ >> count_) & mask;
  }

  // True once more bits were read than the payload holds.
  bool overran() const { return count_ < phantom_; }

 private:
  void refillNearStart() {
    while (count_ < 56) {
      std::uint64_t byte = 0;
      if (next_ > begin_) {
        byte = *--next_;
      } else {
        phantom_ += 8;
      }
      accumulator_ = (accumulator_ << 8) | byte;
      count_ += 8;
    }
  }

  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  std::uint64_t accumulator_ = 0;
  int count_ = 0;
  int phantom_ = 0;
};

}  // namespace lzfse
