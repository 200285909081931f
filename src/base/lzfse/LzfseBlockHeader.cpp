#include "base/lzfse/LzfseBlockHeader.h"

#include <algorithm>
#include <bit>

#include "base/lzfse/ForwardBitWriter.h"
#include "base/lzfse/FseTables.h"
#include "base/lzfse/LittleEndian.h"

namespace lzfse {

namespace {

using namespace format;

std::uint64_t bitsOf(std::uint64_t word, unsigned first, unsigned width) {
  return (word >> first) & ((std::uint64_t{1} << width) - 1);
}

// Checks shared by both layouts: the limits the decoding tables and the
// literal pool rely on, and that header plus payloads lie inside the stream.
bool withinLimits(const LzfseBlockHeader& h, int lowestInitialBits, std::size_t available) {
  if (h.literals > kMaxLiterals || h.matches > kMaxMatches) return false;
  for (std::uint16_t s : h.literalState) {
    if (s >= kLiteralStates) return false;
  }
  if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) return false;
  if (frequencySum(h.lFreq) > kLStates || frequencySum(h.mFreq) > kMStates || frequencySum(h.dFreq) > kDStates ||
      frequencySum(h.literalFreq) > kLiteralStates) {
    return false;
  }
  if (h.literalBits < lowestInitialBits || h.literalBits > 0) return false;
  if (h.lmdBits < lowestInitialBits || h.lmdBits > 0) return false;
  const std::size_t blockBytes = h.headerBytes + std::size_t{h.literalPayloadBytes} + h.lmdPayloadBytes;
  return blockBytes <= available;
}

// The prefix code of one frequency, found from the low 5 bits of what
// follows (read LSB first): value = base + ((bits >> shift) & mask).
struct alignas(8) FrequencyCode {
  std::uint8_t length;
  std::uint8_t shift;
  std::uint16_t base;
  std::uint16_t mask;
};

constexpr FrequencyCode frequencyCodeOf(unsigned b) {
  if ((b & 1) == 0) return {2, 1, 0, 1};
  if ((b & 3) == 1) return {3, 2, 2, 1};
  if ((b & 7) == 3) return {5, 3, 4, 3};
  if ((b & 15) == 7) return {8, 4, 8, 15};
  return {14, 4, 24, 1023};
}

constexpr std::array<FrequencyCode, 32> kFrequencyCodes = [] {
  std::array<FrequencyCode, 32> codes{};
  for (unsigned b = 0; b < 32; ++b) codes[b] = frequencyCodeOf(b);
  return codes;
}();

constexpr std::size_t kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// Decodes all frequencies, in table order, from `bytes`. The codes must fill
// the bytes exactly: no code past the end, no whole byte to spare.
//
// Most frequencies of a block are 0 (bytes its literals never use), each
// the 2-bit code 00: a run of them is skipped in one step, as a count of
// trailing zero bits, into the zeroed array, before the next code. Only a
// code of 00 takes that step: in a dense table (a block of binary data) it
// would lengthen every code's chain of dependent operations.
bool readFrequencies(std::span<const std::uint8_t> bytes, std::array<std::uint16_t, kFrequencyCount>& freq) {
  freq.fill(0);
  std::uint64_t bits = 0;  // unread bits, next one lowest
  std::size_t count = 0;
  std::size_t next = 0;  // next byte to load
  std::size_t at = 0;    // next frequency
  // At most this many zeros a step: with the longest code they fit the 56
  // bits a refill makes sure of.
  constexpr unsigned kMostZeros = (56 - 14) / 2;
  while (at < freq.size()) {
    if (bytes.size() - next >= 8) {
      // Bits above `count` repeat what the next load puts there anyway.
      bits |= loadLe64(bytes.data() + next) << count;
      const std::size_t taken = (63 - count) / 8;
      next += taken;
      count += 8 * taken;
    } else {
      for (; count <= 56 && next < bytes.size(); ++next, count += 8) bits |= std::uint64_t{bytes[next]} << count;
    }
    if ((bits & 3) == 0) {
      // Only bits below `count` are codes: past the bytes' end they read as
      // zeros.
      const std::size_t zeros = std::min(
          {static_cast<std::size_t>(std::countr_zero(bits | std::uint64_t{1} << 2 * kMostZeros) / 2), count / 2,
           freq.size() - at});
      at += zeros;
      bits >>= 2 * zeros;
      count -= 2 * zeros;
      if (at == freq.size()) break;
    }
    const FrequencyCode& code = kFrequencyCodes[bits & 31];
    if (code.length > count) return false;
    freq[at++] = static_cast<std::uint16_t>(code.base + ((bits >> code.shift) & code.mask));
    bits >>= code.length;
    count -= code.length;
  }
  const std::size_t usedBits = 8 * next - count;
  return (usedBits + 7) / 8 == bytes.size();
}

void writeFrequency(ForwardBitWriter& w, std::uint32_t v) {
  if (v < 2) return w.write(v == 0 ? 0 : 2, 2);
  if (v < 4) return w.write(v == 2 ? 1 : 5, 3);
  if (v < 8) return w.write(3 + ((v - 4) << 3), 5);
  if (v < 24) return w.write(7 + ((v - 8) << 4), 8);
  w.write(15 + ((v - 24) << 4), 14);
}

template <std::size_t N>
void writeFrequencies(ForwardBitWriter& w, const std::array<std::uint16_t, N>& freq) {
  for (std::uint16_t f : freq) writeFrequency(w, f);
}

}  // namespace

std::optional<LzfseBlockHeader> readV1Header(std::span<const std::uint8_t> block) {
  if (block.size() < kV1HeaderSize) return std::nullopt;
  const std::uint8_t* p = block.data();
  LzfseBlockHeader h;
  h.rawBytes = loadLe32(p + 4);
  // The payload total at offset 8 repeats the two sizes below; it is not used.
  h.literals = loadLe32(p + 12);
  h.matches = loadLe32(p + 16);
  h.literalPayloadBytes = loadLe32(p + 20);
  h.lmdPayloadBytes = loadLe32(p + 24);
  h.literalBits = static_cast<std::int32_t>(loadLe32(p + 28));
  for (int i = 0; i < 4; ++i) h.literalState[i] = loadLe16(p + 32 + 2 * i);
  h.lmdBits = static_cast<std::int32_t>(loadLe32(p + 40));
  h.lState = loadLe16(p + 44);
  h.mState = loadLe16(p + 46);
  h.dState = loadLe16(p + 48);
  std::size_t at = 50;
  for (auto* table : {h.lFreq.data(), h.mFreq.data()}) {
    for (int i = 0; i < 20; ++i, at += 2) table[i] = loadLe16(p + at);
  }
  for (auto& f : h.dFreq) f = loadLe16(p + at), at += 2;
  for (auto& f : h.literalFreq) f = loadLe16(p + at), at += 2;
  h.headerBytes = kV1HeaderSize;
  if (!withinLimits(h, -8, block.size())) return std::nullopt;
  return h;
}

std::optional<LzfseBlockHeader> readV2Header(std::span<const std::uint8_t> block) {
  if (block.size() < kV2FixedHeaderSize) return std::nullopt;
  const std::uint8_t* p = block.data();
  const std::uint64_t w0 = loadLe64(p + 8);
  const std::uint64_t w1 = loadLe64(p + 16);
  const std::uint64_t w2 = loadLe64(p + 24);
  LzfseBlockHeader h;
  h.rawBytes = loadLe32(p + 4);
  h.literals = static_cast<std::uint32_t>(bitsOf(w0, 0, 20));
  h.literalPayloadBytes = static_cast<std::uint32_t>(bitsOf(w0, 20, 20));
  h.matches = static_cast<std::uint32_t>(bitsOf(w0, 40, 20));
  h.literalBits = static_cast<std::int32_t>(bitsOf(w0, 60, 3)) - 7;
  for (unsigned i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>(bitsOf(w1, 10 * i, 10));
  h.lmdPayloadBytes = static_cast<std::uint32_t>(bitsOf(w1, 40, 20));
  h.lmdBits = static_cast<std::int32_t>(bitsOf(w1, 60, 3)) - 7;
  h.headerBytes = static_cast<std::size_t>(bitsOf(w2, 0, 32));
  h.lState = static_cast<std::uint16_t>(bitsOf(w2, 32, 10));
  h.mState = static_cast<std::uint16_t>(bitsOf(w2, 42, 10));
  h.dState = static_cast<std::uint16_t>(bitsOf(w2, 52, 10));
  if (h.headerBytes < kV2FixedHeaderSize || h.headerBytes > block.size()) return std::nullopt;

  // Without table bytes every frequency stays zero.
  if (h.headerBytes > kV2FixedHeaderSize) {
    std::array<std::uint16_t, kFrequencyCount> freq;
    if (!readFrequencies(block.subspan(kV2FixedHeaderSize, h.headerBytes - kV2FixedHeaderSize), freq)) {
      return std::nullopt;
    }
    const std::uint16_t* at = freq.data();
    for (std::span<std::uint16_t> table :
         {std::span<std::uint16_t>(h.lFreq), std::span<std::uint16_t>(h.mFreq), std::span<std::uint16_t>(h.dFreq),
          std::span<std::uint16_t>(h.literalFreq)}) {
      std::copy_n(at, table.size(), table.begin());
      at += table.size();
    }
  }
  if (!withinLimits(h, -7, block.size())) return std::nullopt;
  return h;
}

std::optional<std::size_t> lzfseBlockBytes(std::span<const std::uint8_t> block, bool packedHeader) {
  const std::uint8_t* p = block.data();
  if (!packedHeader) {
    if (block.size() < kV1HeaderSize) return std::nullopt;
    return kV1HeaderSize + std::size_t{loadLe32(p + 20)} + loadLe32(p + 24);
  }
  if (block.size() < kV2FixedHeaderSize) return std::nullopt;
  // A header shorter than its own fixed part is damaged; taking it would let
  // a walk over the blocks stand still.
  const std::uint64_t headerBytes = bitsOf(loadLe64(p + 24), 0, 32);
  if (headerBytes < kV2FixedHeaderSize) return std::nullopt;
  return headerBytes + bitsOf(loadLe64(p + 8), 20, 20) + bitsOf(loadLe64(p + 16), 40, 20);
}

void writeV2Header(const LzfseBlockHeader& h, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + kV2FixedHeaderSize);
  ForwardBitWriter tables(out);
  writeFrequencies(tables, h.lFreq);
  writeFrequencies(tables, h.mFreq);
  writeFrequencies(tables, h.dFreq);
  writeFrequencies(tables, h.literalFreq);
  tables.finish();
  const std::uint64_t headerBytes = out.size() - start;

  const std::uint64_t w0 = std::uint64_t{h.literals} | std::uint64_t{h.literalPayloadBytes} << 20 |
                           std::uint64_t{h.matches} << 40 | std::uint64_t(h.literalBits + 7) << 60;
  std::uint64_t w1 = std::uint64_t{h.lmdPayloadBytes} << 40 | std::uint64_t(h.lmdBits + 7) << 60;
  for (unsigned i = 0; i < 4; ++i) w1 |= std::uint64_t{h.literalState[i]} << (10 * i);
  const std::uint64_t w2 =
      headerBytes | std::uint64_t{h.lState} << 32 | std::uint64_t{h.mState} << 42 | std::uint64_t{h.dState} << 52;
  std::uint8_t* p = out.data() + start;
  storeLe32(p, kLzfseV2Magic);
  storeLe32(p + 4, h.rawBytes);
  storeLe64(p + 8, w0);
  storeLe64(p + 16, w1);
  storeLe64(p + 24, w2);
}

}  // namespace lzfse
