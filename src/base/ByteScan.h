// Eight bytes at a time: where in a word the first of a few byte values is,
// for loops over long texts in which such bytes are rare (a tab or a line
// feed in a cell, a character JSON must escape). Bytes before it are copied
// as they are, without a look at each.
//
// The masks have the high bit of a byte set for bytes that match, exactly
// up to and including the first match; above it they may also flag bytes
// that don't, so only the lowest flag is read (firstFlagged()).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytescan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `at`, the first in the lowest byte.
inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Flags the bytes of `word` below `limit` (at most 128).
inline std::uint64_t below(std::uint64_t word, std::uint8_t limit) { return (word - kOnes * limit) & ~word & kHighs; }

// Flags the bytes of `word` equal to `byte`.
inline std::uint64_t equal(std::uint64_t word, std::uint8_t byte) {
  std::uint64_t differs = word ^ (kOnes * byte);
  return (differs - kOnes) & ~differs & kHighs;
}

// The position (0 to 7) of the first flagged byte; 8 when none is.
inline std::size_t firstFlagged(std::uint64_t flags) {
  return flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

}  // namespace bytescan
