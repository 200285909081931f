// Copies into the decoder's output: literal runs and match copies, in a wide
// form for the hot loops and an exact form for the last bytes of a block.
//
// The wide forms write whole 16 bytes, two 8-byte moves or one 16-byte move
// at a time: at least 16 bytes, so up to kCopySlack past the end of the copy
// (and read as far past the end of a literal source). Callers use them only
// when that much room is left before the end of the block being decoded, so
// the spill lands on bytes the block overwrites next and never leaves the
// block's own output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/lzfse/LittleEndian.h"

namespace lzfse {

inline constexpr std::size_t kCopySlack = 16;

// The LZFSE triple loop's matches start with 32 bytes, and spill up to this
// much. They are not capped by a one-byte opcode as most of LZVN's are, and
// a second fixed move costs less than a branch into the loop that lengths of
// 17 to 32 would mispredict; its blocks are large, so the wider margin at
// their end costs next to nothing. (Its literal runs start with 16: most are
// short, and measured both ways on stored text and the test vectors, 16
// came out ahead on the vectors by 1-4% and behind on LZFSE text chunks by
// about 1.5%.)
inline constexpr std::size_t kCopySlack32 = 32;

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Non-overlapping copy of n bytes (n may be 0). Most runs are short: one
// fixed move, and a loop only for the rare long run, keeps branches
// predictable.
inline void copyLiteralsWide(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  copy16(dst, src);
  for (std::size_t i = 16; i < n; i += 16) copy16(dst + i, src + i);
}

// As copyLiteralsWide, at least 32 bytes.
inline void copyLiterals32(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  copy16(dst, src);
  copy16(dst + 16, src + 16);
  for (std::size_t i = 32; i < n; i += 16) copy16(dst + i, src + i);
}

// A match at distance d < 16 writes bytes that repeat with period d, so any
// byte equals the one a multiple of d before it. Its first 16 bytes are made
// in registers from bytes written before the match, never read back from the
// stores that make them: a load across fresh stores waits for them to reach
// the cache. Per distance:
//   mask, repeat  below d = 8, the first 8 bytes from the d bytes before the
//                 match: an 8-byte load from there keeps its first d bytes
//                 (mask) and a multiply lays them at every multiple of d
//                 (repeat; the copies never overlap, so no carries mix them);
//                 from d = 8 on, the first 8 bytes are the source as loaded;
//   shiftDown, shiftUp  the next 8 bytes: below d = 8, the first 8 shifted
//                 by their phase (8 mod d), the bytes shifted out coming back
//                 a period later; from d = 8 on, the last d - 8 bytes before
//                 the match (the top of the 8 bytes there) and then the
//                 first 16 - d again;
//   stride16      the smallest multiple of d that is at least 16: moves of 16
//                 bytes from that far back read only bytes already written.
struct ShortDistance {
  std::uint64_t mask;
  std::uint64_t repeat;
  std::uint8_t shiftDown;
  std::uint8_t shiftUp;
  std::uint8_t stride16;
};

inline constexpr std::array<ShortDistance, 16> kShortDistances = [] {
  std::array<ShortDistance, 16> table{};
  for (std::size_t d = 1; d < 16; ++d) {
    ShortDistance& s = table[d];
    s.mask = d >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * d)) - 1;
    s.repeat = 0;
    for (std::size_t at = 0; at < 8; at += d) s.repeat |= std::uint64_t{1} << (8 * at);
    const std::size_t phase = 8 % d;
    s.shiftDown = static_cast<std::uint8_t>(d < 8 ? 8 * phase : d == 8 ? 0 : 8 * (16 - d));
    s.shiftUp = static_cast<std::uint8_t>(d < 8 ? 8 * (d - phase) : 8 * (d - 8));
    s.stride16 = static_cast<std::uint8_t>((16 + d - 1) / d * d);
  }
  return table;
}();

// The rest of a match, from byte `from` on, in 16-byte moves from `stride`
// back: a multiple of the distance and at least 16, so each move reads bytes
// already written, with the right phase. The stride doubles as the copy
// grows, so that a long copy reads bytes written well before instead of the
// ones the move before has just stored: a load of bytes still on their way
// to the cache waits for them, and at a short distance every move would.
inline void copyRepeating(std::uint8_t* dst, std::size_t stride, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < n; i += 16) {
    copy16(dst + i, dst + i - stride);
    stride = i + 16 >= 2 * stride ? 2 * stride : stride;
  }
}

// Appends n bytes copied from `distance` bytes back, the source possibly
// overlapping what is being written; 1 <= distance <= bytes already output.
// A short distance is laid out as a pattern: the same moves whatever the
// distance, no byte loop. Reads up to 7 bytes at and after dst when
// distance < 8; the mask drops them.
inline void copyMatchWide(std::uint8_t* dst, std::size_t distance, std::size_t n) {
  if (distance < 16) {
    const ShortDistance& s = kShortDistances[distance];
    // From 8 on, the source goes to the first store as loaded. In tables of
    // numbers most matches are at short distances and read what the match
    // before wrote, so each waits for those stores to reach the cache; work
    // between the load and the store (the mask and multiply that smaller
    // distances need) would lengthen every such wait.
    if (distance >= 8) {
      const std::uint64_t first = loadLe64(dst - distance);
      storeLe64(dst, first);
      storeLe64(dst + 8, (loadLe64(dst - 8) >> s.shiftDown) | (first << s.shiftUp));
    } else {
      const std::uint64_t first = (loadLe64(dst - distance) & s.mask) * s.repeat;
      storeLe64(dst, first);
      storeLe64(dst + 8, (first >> s.shiftDown) | (first << s.shiftUp));
    }
    copyRepeating(dst, s.stride16, 16, n);
    return;
  }
  copy16(dst, dst - distance);
  copyRepeating(dst, distance, 16, n);
}

// As copyMatchWide, at least 32 bytes from distance 16 on; a short distance
// writes at least 16, which kCopySlack32 covers too. From 16 on, each move
// reads only bytes written before it (the second may read some the first
// has just written), so the literal copy serves.
inline void copyMatch32(std::uint8_t* dst, std::size_t distance, std::size_t n) {
  if (distance < 16) return copyMatchWide(dst, distance, n);
  copyLiterals32(dst, dst - distance, n);
}

// Exactly n bytes, for the short copies at the end of a block that no wide
// copy may take: moves of 8 or 4 bytes, the last one overlapping the one
// before, rather than a call or a byte loop. `src` does not overlap dst, or
// lies at least 8 bytes before it, so that each move reads only bytes
// written before it.
inline void copyExact(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(dst + i, src + i, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t n) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 8) return copyExact(dst, src, n);
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace lzfse
