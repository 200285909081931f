// Copies into the decoder's output: literal runs and match copies, in a wide
// form for the hot loops and an exact form for the last bytes of a block.
//
// The wide forms move 8 or 16 bytes at a time and may write up to
// kCopySlack bytes past the end of the copy (and read up to 16 past the end
// of a literal source). Callers use them only when that much room is left
// before the end of the block being decoded, so the spill lands on bytes the
// block overwrites next and never leaves the block's own output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzfse {

inline constexpr std::size_t kCopySlack = 32;

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Non-overlapping copy of n bytes (n may be 0). Most runs are short: one
// fixed move, and a loop only for the rare long run, keeps branches
// predictable.
inline void copyLiteralsWide(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  copy16(dst, src);
  for (std::size_t i = 16; i < n; i += 16) copy16(dst + i, src + i);
}

// Appends n bytes copied from `distance` bytes back, the source possibly
// overlapping what is being written; 1 <= distance <= bytes already output.
inline void copyMatchWide(std::uint8_t* dst, std::size_t distance, std::size_t n) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    // Each 16-byte move reads only bytes written before it starts.
    copy16(dst, src);
    copy16(dst + 16, src + 16);
    for (std::size_t i = 32; i < n; i += 16) copy16(dst + i, src + i);
  } else if (distance >= 8) {
    for (std::size_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    // The first 8 bytes one at a time; after them the output repeats with
    // period `distance`, so any multiple of it that is >= 8 is a source
    // distance that lets 8-byte moves not overlap themselves.
    for (int i = 0; i < 8; ++i) dst[i] = src[i];
    static constexpr std::uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    const std::size_t stride = kStride[distance];
    for (std::size_t i = 8; i < n; i += 8) std::memcpy(dst + i, dst + i - stride, 8);
  }
}

inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t n) {
  const std::uint8_t* src = dst - distance;
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace lzfse
