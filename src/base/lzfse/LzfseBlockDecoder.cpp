// LZFSE blocks: an FSE-coded pool of literal bytes, then FSE-coded L, M, D
// triples that interleave runs of those literals with match copies.
#include <cstring>

#include "base/lzfse/BackwardBitReader.h"
#include "base/lzfse/BlockDecoders.h"

namespace lzfse {

namespace {

using namespace format;

// One L, M or D value: state bits and extra bits come in a single read.
inline std::uint32_t decodeValue(const ValueEntry* table, std::uint32_t& state, BackwardBitReader& bits) {
  const ValueEntry e = table[state];
  const std::uint32_t read = bits.read(e.totalBits, e.totalMask);
  state = e.nextBase + (read >> e.extraBits);
  return e.valueBase + (read & e.extraMask);
}

inline std::uint8_t decodeLiteral(const LiteralEntry* table, std::uint32_t& state, BackwardBitReader& bits) {
  const LiteralEntry e = table[state];
  state = e.nextBase + bits.read(e.bits, e.mask);
  return e.symbol;
}

// The smallest L/M/D payload we accept. Other decoders start by loading a
// whole word that must lie inside this payload and refuse shorter ones;
// refusing them too keeps whatever we accept readable everywhere. Encoders
// write 8 zero bytes first, so only hand-damaged blocks fall below this.
std::size_t minimumLmdPayload(std::int32_t lmdBits) { return lmdBits == 0 ? 7 : 8; }

}  // namespace

std::size_t LzfseBlockDecoder::decode(std::span<const std::uint8_t> block, bool packedHeader, DecodeOutput& out) {
  const auto header = packedHeader ? readV2Header(block) : readV1Header(block);
  if (!header) return kDamagedBlock;
  const LzfseBlockHeader& h = *header;
  if (h.rawBytes > out.room() || h.lmdPayloadBytes < minimumLmdPayload(h.lmdBits)) return kDamagedBlock;

  const std::uint8_t* literalPayload = block.data() + h.headerBytes;
  const std::uint8_t* lmdPayload = literalPayload + h.literalPayloadBytes;
  const std::uint8_t* blockEnd = lmdPayload + h.lmdPayloadBytes;
  if (!decodeLiterals(h, literalPayload, lmdPayload)) return kDamagedBlock;
  // Built here rather than in decodeTriples, whose loop the builders'
  // inlined code would leave fewer registers.
  if (h.matches > 0 && !buildLmdTables(h)) return kDamagedBlock;
  if (!decodeTriples(h, lmdPayload, blockEnd, out)) return kDamagedBlock;
  return static_cast<std::size_t>(blockEnd - block.data());
}

bool LzfseBlockDecoder::decodeLiterals(const LzfseBlockHeader& h, const std::uint8_t* payload,
                                       const std::uint8_t* payloadEnd) {
  BackwardBitReader bits;
  if (!bits.init(payload, payloadEnd, h.literalBits)) return false;
  if (h.literals == 0) {
    std::memset(pool_.data(), 0, kCopySlack32);  // read, never used, by wide copies of empty runs
    return true;
  }
  // A table short of its state count would send states off its end.
  if (frequencySum(h.literalFreq) != kLiteralStates) return false;
  buildLiteralTable(h.literalFreq, literalTable_.data());

  const LiteralEntry* table = literalTable_.data();
  std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2], s3 = h.literalState[3];
  // Four interleaved states, literal i decoded by state i mod 4. A count that
  // is not a multiple of 4 still decodes whole groups; the pool has room.
  std::uint8_t* out = pool_.data();
  std::uint8_t* const end = out + h.literals;
  for (; out < end; out += 4) {
    bits.refill();
    out[0] = decodeLiteral(table, s0, bits);
    out[1] = decodeLiteral(table, s1, bits);
    out[2] = decodeLiteral(table, s2, bits);
    out[3] = decodeLiteral(table, s3, bits);
  }
  // Wide copies of the last literals read a little past them, never using
  // what they read there.
  std::memset(out, 0, kCopySlack32);
  return !bits.overran();
}

bool LzfseBlockDecoder::buildLmdTables(const LzfseBlockHeader& h) {
  // A table short of its state count would send states off its end.
  if (frequencySum(h.lFreq) != kLStates || frequencySum(h.mFreq) != kMStates || frequencySum(h.dFreq) != kDStates) {
    return false;
  }
  ValueEntry* const tables = lmdTables_.data();
  buildValueTable<kLStates>(h.lFreq, kLExtraBits, kLBase, tables);
  buildValueTable<kMStates>(h.mFreq, kMExtraBits, kMBase, tables + kMTableAt);
  buildValueTable<kDStates>(h.dFreq, kDExtraBits, kDBase, tables + kDTableAt);
  return true;
}

bool LzfseBlockDecoder::decodeTriples(const LzfseBlockHeader& h, const std::uint8_t* payload,
                                      const std::uint8_t* payloadEnd, DecodeOutput& out) {
  BackwardBitReader bits;
  if (!bits.init(payload, payloadEnd, h.lmdBits)) return false;

  std::uint8_t* dst = out.pos;
  std::uint8_t* const blockEnd = dst + h.rawBytes;
  const std::uint8_t* const outBegin = out.begin;
  const ValueEntry* const tables = lmdTables_.data();
  const std::uint8_t* literal = pool_.data();
  const std::uint8_t* const literalEnd = literal + h.literals;
  std::uint32_t l = h.lState, m = h.mState, d = h.dState;
  std::uint32_t previous = 0;  // no distance yet: a repeat code is then an error
  for (std::uint32_t i = h.matches; i > 0; --i) {
    bits.refill();
    const std::uint32_t L = decodeValue(tables, l, bits);
    const std::uint32_t M = decodeValue(tables + kMTableAt, m, bits);
    const std::uint32_t coded = decodeValue(tables + kDTableAt, d, bits);
    const std::uint32_t D = coded != 0 ? coded : previous;
    previous = D;

    const auto room = static_cast<std::size_t>(blockEnd - dst);
    if (L > static_cast<std::size_t>(literalEnd - literal) || L + M > room) return false;
    // Checked even when M is 0, as every decoder of the format does.
    if (D == 0 || D > static_cast<std::size_t>(dst - outBegin) + L) return false;
    if (room >= L + M + kCopySlack32) {
      copyLiteralsWide(dst, literal, L);
      copyMatch32(dst + L, D, M);
    } else {
      std::memcpy(dst, literal, L);
      copyMatchExact(dst + L, D, M);
    }
    literal += L;
    dst += L + M;
  }
  // Values decoded from phantom bits were bounded like any others; only now
  // does it matter that they were not real.
  if (bits.overran() || dst != blockEnd) return false;
  out.pos = dst;
  return true;
}

}  // namespace lzfse
