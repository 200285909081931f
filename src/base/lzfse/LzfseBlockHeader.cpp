#include "base/lzfse/LzfseBlockHeader.h"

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
  if (frequencySum(h.lFreq) > kLStates || frequencySum(h.mFreq) > kMStates ||
      frequencySum(h.dFreq) > kDStates || frequencySum(h.literalFreq) > kLiteralStates) {
    return false;
  }
  if (h.literalBits < lowestInitialBits || h.literalBits > 0) return false;
  if (h.lmdBits < lowestInitialBits || h.lmdBits > 0) return false;
  const std::size_t blockBytes = h.headerBytes + std::size_t{h.literalPayloadBytes} + h.lmdPayloadBytes;
  return blockBytes <= available;
}

// LSB-first reader over the coded frequency tables. Peeking past the end
// yields zero bits; consume() refuses to go past the end.
class TableBits {
 public:
  explicit TableBits(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next 14 bits (zero past the end).
  std::uint32_t peek14() const {
    const std::size_t first = position_ / 8;
    std::uint64_t v = 0;
    if (bytes_.size() - first >= 8) {
      v = loadLe64(bytes_.data() + first);
    } else {
      for (std::size_t i = 0; first + i < bytes_.size(); ++i) v |= std::uint64_t{bytes_[first + i]} << (8 * i);
    }
    return static_cast<std::uint32_t>(v >> (position_ % 8)) & 0x3FFF;
  }
  bool consume(unsigned n) {
    if (position_ + n > bytes_.size() * 8) return false;
    position_ += n;
    return true;
  }
  std::size_t usedBytes() const { return (position_ + 7) / 8; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The prefix code of one frequency, by the low bits of what follows: the
// short codes are found from 5 bits; 0xF marks the two long ones.
struct ShortCode {
  std::uint8_t length;
  std::uint8_t value;
};

constexpr ShortCode shortCodeOf(unsigned b) {
  if ((b & 1) == 0) return {2, static_cast<std::uint8_t>((b >> 1) & 1)};
  if ((b & 3) == 1) return {3, static_cast<std::uint8_t>(2 + ((b >> 2) & 1))};
  if ((b & 7) == 3) return {5, static_cast<std::uint8_t>(4 + ((b >> 3) & 3))};
  return {0xF, 0};
}

constexpr std::array<ShortCode, 32> kShortCodes = [] {
  std::array<ShortCode, 32> codes{};
  for (unsigned b = 0; b < 32; ++b) codes[b] = shortCodeOf(b);
  return codes;
}();

std::optional<std::uint16_t> readFrequency(TableBits& bits) {
  const std::uint32_t b = bits.peek14();
  ShortCode code = kShortCodes[b & 31];
  std::uint32_t value = code.value;
  if (code.length == 0xF) {
    if ((b & 15) == 7) {
      code.length = 8, value = 8 + ((b >> 4) & 15);
    } else {
      code.length = 14, value = 24 + ((b >> 4) & 1023);
    }
  }
  if (!bits.consume(code.length)) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

template <std::size_t N>
bool readFrequencies(TableBits& bits, std::array<std::uint16_t, N>& freq) {
  for (auto& f : freq) {
    const auto v = readFrequency(bits);
    if (!v) return false;
    f = *v;
  }
  return true;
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
    const auto tableBytes = block.subspan(kV2FixedHeaderSize, h.headerBytes - kV2FixedHeaderSize);
    TableBits bits(tableBytes);
    if (!readFrequencies(bits, h.lFreq) || !readFrequencies(bits, h.mFreq) ||
        !readFrequencies(bits, h.dFreq) || !readFrequencies(bits, h.literalFreq)) {
      return std::nullopt;
    }
    // The tables fill their bytes exactly: no spare byte after the last code.
    if (bits.usedBytes() != tableBytes.size()) return std::nullopt;
  }
  if (!withinLimits(h, -7, block.size())) return std::nullopt;
  return h;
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
  const std::uint64_t w2 = headerBytes | std::uint64_t{h.lState} << 32 | std::uint64_t{h.mState} << 42 |
                           std::uint64_t{h.dState} << 52;
  std::uint8_t* p = out.data() + start;
  storeLe32(p, kLzfseV2Magic);
  storeLe32(p + 4, h.rawBytes);
  storeLe64(p + 8, w0);
  storeLe64(p + 16, w1);
  storeLe64(p + 24, w2);
}

}  // namespace lzfse
