// Hand-built LZFSE blocks around the rules of L, M, D triples. Each fixture
// is a list of (L, M, D code) values coded with tables made for just those
// values; every literal is 'a', whose table gives it all states so that the
// literal payload is empty. A case reads straight from its list of triples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/lzfse/ForwardBitWriter.h"
#include "base/lzfse/FseTables.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/Lzfse.h"
#include "base/lzfse/LzfseBlockHeader.h"
#include "base/lzfse/StreamFormat.h"

namespace lzfse::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace format;

// (L, M, D code): the D code 0 repeats the previous distance.
using Triple = std::array<std::uint32_t, 3>;

struct BlockSpec {
  std::vector<Triple> triples;
  std::uint32_t literals = 0;  // n_literals; every literal is 'a'
  std::uint32_t rawBytes = 0;
  std::size_t lmdPadding = 8;  // zero bytes in front of the triples' bits
  bool v1 = false;
  int v1ExtraPadding = 0;  // v1 only: whole zero bytes after the bits, counted in lmd_bits
};

template <std::size_t N>
std::uint8_t symbolOf(const std::array<std::uint32_t, N>& base, std::uint32_t value) {
  return static_cast<std::uint8_t>(std::upper_bound(base.begin(), base.end(), value) - base.begin() - 1);
}

void appendV1Header(const LzfseBlockHeader& h, Bytes& out) {
  Bytes header(kV1HeaderSize, 0);
  std::uint8_t* p = header.data();
  storeLe32(p, kLzfseV1Magic);
  storeLe32(p + 4, h.rawBytes);
  storeLe32(p + 8, h.literalPayloadBytes + h.lmdPayloadBytes);
  storeLe32(p + 12, h.literals);
  storeLe32(p + 16, h.matches);
  storeLe32(p + 20, h.literalPayloadBytes);
  storeLe32(p + 24, h.lmdPayloadBytes);
  storeLe32(p + 28, static_cast<std::uint32_t>(h.literalBits));
  for (int i = 0; i < 4; ++i) storeLe16(p + 32 + 2 * i, h.literalState[i]);
  storeLe32(p + 40, static_cast<std::uint32_t>(h.lmdBits));
  storeLe16(p + 44, h.lState);
  storeLe16(p + 46, h.mState);
  storeLe16(p + 48, h.dState);
  std::size_t at = 50;
  for (const auto* table : {h.lFreq.data(), h.mFreq.data()}) {
    for (int i = 0; i < 20; ++i, at += 2) storeLe16(p + at, table[i]);
  }
  for (std::uint16_t f : h.dFreq) storeLe16(p + at, f), at += 2;
  for (std::uint16_t f : h.literalFreq) storeLe16(p + at, f), at += 2;
  out.insert(out.end(), header.begin(), header.end());
}

// A table for the symbols `values` use, and its encodings.
template <std::size_t N>
struct FixtureTable {
  std::array<std::uint16_t, N> freq{};
  std::array<SymbolEncoding, N> encodings{};

  FixtureTable(const std::vector<std::uint8_t>& symbols, std::uint32_t states) {
    std::array<std::uint32_t, N> counts{};
    for (std::uint8_t s : symbols) ++counts[s];
    normalizeFrequencies(counts, states, freq);
    buildSymbolEncodings(freq, states, encodings);
  }
};

// Writes one value backward: extra bits first, so that the decoder, reading
// back to front, meets the state bits first.
template <std::size_t N>
void writeValue(ForwardBitWriter& bits, const FixtureTable<N>& table, std::uint32_t states, std::uint32_t& state,
                std::uint8_t symbol, std::uint32_t extra, unsigned extraBits) {
  const EncodedState step = encodeSymbol(table.encodings[symbol], state, states);
  bits.write(extra, extraBits);
  bits.write(step.bits, step.bitCount);
  state = step.state;
}

void appendBlock(const BlockSpec& spec, Bytes& out) {
  std::vector<std::uint8_t> ls, ms, ds;
  for (const Triple& t : spec.triples) {
    ls.push_back(symbolOf(kLBase, t[0]));
    ms.push_back(symbolOf(kMBase, t[1]));
    ds.push_back(symbolOf(kDBase, t[2]));
  }
  const FixtureTable<kLSymbols> l(ls, kLStates);
  const FixtureTable<kMSymbols> m(ms, kMStates);
  const FixtureTable<kDSymbols> d(ds, kDStates);

  Bytes lmd;
  ForwardBitWriter bits(lmd);
  for (std::size_t i = 0; i < spec.lmdPadding; ++i) bits.write(0, 8);
  std::uint32_t lState = 0, mState = 0, dState = 0;
  for (std::size_t i = spec.triples.size(); i-- > 0;) {
    const Triple& t = spec.triples[i];
    writeValue(bits, d, kDStates, dState, ds[i], t[2] - kDBase[ds[i]], kDExtraBits[ds[i]]);
    writeValue(bits, m, kMStates, mState, ms[i], t[1] - kMBase[ms[i]], kMExtraBits[ms[i]]);
    writeValue(bits, l, kLStates, lState, ls[i], t[0] - kLBase[ls[i]], kLExtraBits[ls[i]]);
  }
  const std::uint64_t written = bits.finish();

  LzfseBlockHeader h;
  h.rawBytes = spec.rawBytes;
  h.literals = spec.literals;
  h.matches = static_cast<std::uint32_t>(spec.triples.size());
  h.literalFreq['a'] = kLiteralStates;
  h.lFreq = l.freq;
  h.mFreq = m.freq;
  h.dFreq = d.freq;
  h.lState = static_cast<std::uint16_t>(lState);
  h.mState = static_cast<std::uint16_t>(mState);
  h.dState = static_cast<std::uint16_t>(dState);
  h.lmdBits = static_cast<std::int32_t>(written) - static_cast<std::int32_t>(8 * lmd.size());
  lmd.insert(lmd.end(), spec.v1ExtraPadding, 0);
  h.lmdBits -= 8 * spec.v1ExtraPadding;
  h.lmdPayloadBytes = static_cast<std::uint32_t>(lmd.size());

  if (spec.v1) {
    appendV1Header(h, out);
  } else {
    writeV2Header(h, out);
  }
  out.insert(out.end(), lmd.begin(), lmd.end());
}

Bytes streamOf(const std::vector<BlockSpec>& blocks) {
  Bytes out;
  for (const BlockSpec& b : blocks) appendBlock(b, out);
  out.insert(out.end(), {'b', 'v', 'x', '$'});
  return out;
}

std::optional<std::string> decodeText(const Bytes& stream, std::size_t length) {
  const auto out = decodeExactly(stream, length);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

struct Case {
  const char* name;
  std::vector<BlockSpec> blocks;
  std::optional<std::string> expected;  // nothing: the stream must fail
};

std::vector<Case> cases() {
  // 4 literals then 4 bytes at distance 1.
  const BlockSpec eightA{{{4, 4, 1}}, 4, 8};
  return {
      {"one triple", {eightA}, "aaaaaaaa"},
      {"repeat after a distance", {{{{4, 4, 1}, {0, 4, 0}}, 4, 12}}, std::string(12, 'a')},
      {"repeat opening a block", {{{{0, 4, 0}}, 0, 4}}, std::nullopt},
      // The previous distance belongs to its block: the second block cannot
      // repeat the first one's.
      {"repeat opening a later block", {eightA, {{{0, 4, 0}}, 0, 4}}, std::nullopt},
      {"explicit distance in a later block", {eightA, {{{0, 4, 1}}, 0, 4}}, std::string(12, 'a')},
      {"match into the previous block", {eightA, {{{0, 8, 8}}, 0, 8}}, std::string(16, 'a')},
      // D is checked even when M is 0 and nothing is copied.
      {"literal-only triple at the output's length", {{{{4, 0, 4}}, 4, 4}}, "aaaa"},
      {"literal-only triple past the output", {{{{4, 0, 5}}, 4, 4}}, std::nullopt},
      {"more literals than the pool", {{{{5, 0, 1}}, 4, 5}}, std::nullopt},
      {"literal count not a multiple of 4", {{{{5, 0, 1}}, 5, 5}}, "aaaaa"},
      {"output beyond the block's size", {{{{4, 4, 1}}, 4, 7}}, std::nullopt},
      {"output short of the block's size", {{{{4, 4, 1}}, 4, 9}}, std::nullopt},
      {"no triples, no output", {{{}, 0, 0}}, ""},
      // Decoders may load a word at the L/M/D payload's start; a shorter
      // payload is refused even when its bits would do.
      {"L/M/D payload shorter than a word", {{{{4, 4, 1}}, 4, 8, 0}}, std::nullopt},
      {"v1 header", {{{{4, 4, 1}}, 4, 8, 8, true}}, "aaaaaaaa"},
      {"v1 with a whole byte of padding bits", {{{{4, 4, 1}}, 4, 8, 8, true, 1}}, "aaaaaaaa"},
      {"v1 with more than a byte of padding bits", {{{{4, 4, 1}}, 4, 8, 8, true, 2}}, std::nullopt},
  };
}

TEST(LzfseBlocks, HandBuiltTriples) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = streamOf(c.blocks);
    if (c.expected) {
      EXPECT_EQ(decodeText(stream, c.expected->size()), c.expected);
    } else {
      // Whatever length the caller expects, including the one the headers state.
      for (std::size_t length = 0; length <= 64; ++length) EXPECT_FALSE(decodeExactly(stream, length)) << length;
    }
    Bytes roomy(200);
    EXPECT_EQ(decode(stream, roomy).has_value(), c.expected.has_value());
  }
}

// A v2 header may leave out the frequency tables (header size 32); the block
// is then usable only if it decodes nothing.
TEST(LzfseBlocks, HeaderWithoutTables) {
  const auto tableless = [](std::uint32_t matches) {
    Bytes block(kV2FixedHeaderSize, 0);
    storeLe32(block.data(), kLzfseV2Magic);
    storeLe64(block.data() + 8, std::uint64_t{matches} << 40 | std::uint64_t{7} << 60);
    storeLe64(block.data() + 16, std::uint64_t{8} << 40 | std::uint64_t{7} << 60);
    storeLe64(block.data() + 24, kV2FixedHeaderSize);
    block.insert(block.end(), 8, 0);  // the L/M/D payload
    block.insert(block.end(), {'b', 'v', 'x', '$'});
    return block;
  };
  Bytes none;
  EXPECT_EQ(decode(tableless(0), none), 0u);
  EXPECT_FALSE(decode(tableless(1), none));
}

}  // namespace
}  // namespace lzfse::test
