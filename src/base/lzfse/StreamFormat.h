// The constants of the LZFSE stream: block magics, header sizes, the limits a
// block must respect, and the value coding of L/M/D triples. Shared by the
// decoder and the encoder so both speak exactly the same format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lzfse::format {

// Block magics, read as little-endian u32 ("bvx$", "bvx-", "bvx1", "bvx2", "bvxn").
inline constexpr std::uint32_t kEndOfStreamMagic = 0x24787662;
inline constexpr std::uint32_t kUncompressedMagic = 0x2d787662;
inline constexpr std::uint32_t kLzfseV1Magic = 0x31787662;
inline constexpr std::uint32_t kLzfseV2Magic = 0x32787662;
inline constexpr std::uint32_t kLzvnMagic = 0x6e787662;

inline constexpr std::size_t kUncompressedHeaderSize = 8;
inline constexpr std::size_t kLzvnHeaderSize = 12;
inline constexpr std::size_t kV1HeaderSize = 772;
inline constexpr std::size_t kV2FixedHeaderSize = 32;

// Per-block limits of an LZFSE block; they bound the decoder's literal pool.
inline constexpr std::uint32_t kMaxLiterals = 40000;
inline constexpr std::uint32_t kMaxMatches = 10000;

// Distances an LZFSE block can express, and LZVN's u16 distances.
inline constexpr std::uint32_t kMaxLzfseDistance = 262139;
inline constexpr std::uint32_t kMaxLzvnDistance = 65535;

// Symbol and state counts of the four FSE tables.
inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLiteralStates = 1024;
inline constexpr int kLSymbols = 20;
inline constexpr int kLStates = 64;
inline constexpr int kMSymbols = 20;
inline constexpr int kMStates = 64;
inline constexpr int kDSymbols = 64;
inline constexpr int kDStates = 256;

// Largest L and M a single triple carries.
inline constexpr std::uint32_t kMaxL = 315;
inline constexpr std::uint32_t kMaxM = 2359;

// A value is coded as a symbol plus extra bits: value = base[symbol] + extra.
inline constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::uint32_t, kLSymbols> kLBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                                10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<std::uint32_t, kMSymbols> kMBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                                10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// Distance symbols come in groups of four sharing an extra-bit count, each
// base following on from the previous one's range.
inline constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = [] {
  std::array<std::uint8_t, kDSymbols> bits{};
  for (int s = 4; s < kDSymbols; ++s) bits[s] = static_cast<std::uint8_t>(s / 4);
  return bits;
}();
inline constexpr std::array<std::uint32_t, kDSymbols> kDBase = [] {
  std::array<std::uint32_t, kDSymbols> base{};
  for (int s = 1; s < kDSymbols; ++s) base[s] = base[s - 1] + (1u << kDExtraBits[s - 1]);
  return base;
}();
static_assert(kDBase[63] == 229372 && kDBase[63] + (1u << 15) - 1 == 262139);

}  // namespace lzfse::format
