// The header of an LZFSE block, in its logical form, and its two stored
// layouts: v1 (every field stored plainly, 772 bytes) and v2 (three packed
// words plus prefix-coded frequency tables). The decoder reads both; the
// encoder writes v2 only, the more compact one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/lzfse/StreamFormat.h"

namespace lzfse {

struct LzfseBlockHeader {
  std::uint32_t rawBytes = 0;  // output bytes of the block
  std::uint32_t literals = 0;
  std::uint32_t matches = 0;
  std::uint32_t literalPayloadBytes = 0;
  std::uint32_t lmdPayloadBytes = 0;
  std::int32_t literalBits = 0;  // -8..0: unused high bits of the last literal payload byte
  std::int32_t lmdBits = 0;
  std::array<std::uint16_t, 4> literalState{};
  std::uint16_t lState = 0;
  std::uint16_t mState = 0;
  std::uint16_t dState = 0;
  std::array<std::uint16_t, format::kLSymbols> lFreq{};
  std::array<std::uint16_t, format::kMSymbols> mFreq{};
  std::array<std::uint16_t, format::kDSymbols> dFreq{};
  std::array<std::uint16_t, format::kLiteralSymbols> literalFreq{};
  std::size_t headerBytes = 0;  // the payloads start this far from the magic
};

// Both readers take the block from its magic to the end of the stream and
// return nothing when the header is truncated or breaks a format limit. They
// do not look at the payloads beyond checking that both fit in `block`.
std::optional<LzfseBlockHeader> readV1Header(std::span<const std::uint8_t> block);
std::optional<LzfseBlockHeader> readV2Header(std::span<const std::uint8_t> block);

// The stream bytes an LZFSE block spans (header and payloads) as its header
// states them, from the few fields that say so: for walking a stream
// without decoding it. Nothing when even those are truncated.
std::optional<std::size_t> lzfseBlockBytes(std::span<const std::uint8_t> block, bool packedHeader);

// Appends the v2 header; `headerBytes` is computed, not read.
void writeV2Header(const LzfseBlockHeader& header, std::vector<std::uint8_t>& out);

}  // namespace lzfse
