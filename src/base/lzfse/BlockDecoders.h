// The decoders of the individual block kinds, driven by the stream decoder
// in Decoder.cpp. Each takes the stream from the block's magic to the end of
// the input, appends the block's output, and returns how many input bytes the
// block spans; kDamagedBlock when the block is damaged, truncated or does not
// fit. (A count rather than an optional: GCC returns a std::optional<size_t>
// through a stack slot written as a byte and read back as a word, a stall
// that costs a small block a tenth of its decoding.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/lzfse/FseTables.h"
#include "base/lzfse/LzfseBlockHeader.h"
#include "base/lzfse/MatchCopy.h"
#include "base/lzfse/StreamFormat.h"

namespace lzfse {

// The caller's output buffer. Matches may reach back to `begin`, across
// blocks; `pos` is the end of what the stream has produced so far.
struct DecodeOutput {
  std::uint8_t* begin;
  std::uint8_t* pos;
  std::uint8_t* end;

  std::size_t produced() const { return static_cast<std::size_t>(pos - begin); }
  std::size_t room() const { return static_cast<std::size_t>(end - pos); }
};

// Every block spans at least its magic, so no block spans 0 bytes.
inline constexpr std::size_t kDamagedBlock = 0;

std::size_t decodeUncompressedBlock(std::span<const std::uint8_t> block, DecodeOutput& out);
std::size_t decodeLzvnBlock(std::span<const std::uint8_t> block, DecodeOutput& out);

// Decodes v1 and v2 LZFSE blocks. Owns the literal pool and the FSE tables
// (about 55 KB), reused from block to block and from call to call; one
// instance per thread. Create it with plain `new`: nothing needs zeroing,
// every block fills what it reads.
class LzfseBlockDecoder {
 public:
  std::size_t decode(std::span<const std::uint8_t> block, bool packedHeader, DecodeOutput& out);

 private:
  bool decodeLiterals(const LzfseBlockHeader& h, const std::uint8_t* payload, const std::uint8_t* payloadEnd);
  bool buildLmdTables(const LzfseBlockHeader& h);
  bool decodeTriples(const LzfseBlockHeader& h, const std::uint8_t* payload, const std::uint8_t* payloadEnd,
                     DecodeOutput& out);

  // Wide literal copies read up to kCopySlack32 bytes past the last literal.
  std::array<std::uint8_t, format::kMaxLiterals + kCopySlack32> pool_;
  std::array<LiteralEntry, format::kLiteralStates + kTableSpill> literalTable_;
  // The L, M and D tables side by side: the triple loop reaches all three
  // from one base register.
  static constexpr std::size_t kMTableAt = format::kLStates;
  static constexpr std::size_t kDTableAt = kMTableAt + format::kMStates;
  std::array<ValueEntry, kDTableAt + format::kDStates + kTableSpill> lmdTables_;
};

}  // namespace lzfse
