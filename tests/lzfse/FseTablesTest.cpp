// The decoder's FSE tables against the encoder's view of the same
// frequencies: every (symbol, next state) the encoder can write must lead
// the decoder, from the state it names, to that symbol and back to that next
// state, reading the bits the encoder wrote. The two sides are built by
// different code, so a table entry wrong in any field shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/lzfse/FseTables.h"
#include "base/lzfse/StreamFormat.h"

namespace lzfse::test {
namespace {

using namespace format;

// Frequencies with the shapes that test a builder: a symbol owning every
// state, symbols of frequency 1 beside large ones, runs of unused symbols
// (at the start and at the end, where whole groups of entries spill), and
// counts no power of two divides.
template <std::size_t Symbols>
std::vector<std::array<std::uint16_t, Symbols>> frequencyCases(std::uint32_t states) {
  std::vector<std::array<std::uint16_t, Symbols>> cases;
  auto add = [&](auto countOf) {
    std::array<std::uint32_t, Symbols> counts{};
    for (std::size_t s = 0; s < Symbols; ++s) counts[s] = countOf(s);
    std::array<std::uint16_t, Symbols> freq{};
    normalizeFrequencies(counts, states, freq);
    cases.push_back(freq);
  };
  add([](std::size_t s) { return s == 0 ? 1u : 0u; });
  add([](std::size_t s) { return s + 1 == Symbols ? 1u : 0u; });
  add([](std::size_t) { return 1u; });
  add([](std::size_t s) { return s % 3 == 1 ? static_cast<std::uint32_t>(s * s % 97 + 1) : 0u; });
  add([](std::size_t s) { return s == 2 ? 5000u : (s > Symbols / 2 ? 0u : 1u); });
  add([](std::size_t s) { return static_cast<std::uint32_t>(Symbols - s) * 7; });
  return cases;
}

// Calls check(symbol, state, bits read, next state) for every way the
// encoder leaves a state of `freq`; true when that reaches every state.
template <std::size_t Symbols, typename Check>
bool forEachEncoding(const std::array<std::uint16_t, Symbols>& freq, std::uint32_t states, Check check) {
  std::array<SymbolEncoding, Symbols> encodings{};
  buildSymbolEncodings(freq, states, encodings);
  std::vector<bool> reached(states);
  for (std::size_t sym = 0; sym < Symbols; ++sym) {
    if (freq[sym] == 0) continue;
    for (std::uint32_t next = 0; next < states; ++next) {
      const EncodedState e = encodeSymbol(encodings[sym], next, states);
      if (e.state >= states) return false;
      reached[e.state] = true;
      check(sym, e, next);
    }
  }
  return std::find(reached.begin(), reached.end(), false) == reached.end();
}

TEST(FseTables, LiteralEntriesUndoTheEncoder) {
  for (const auto& freq : frequencyCases<kLiteralSymbols>(kLiteralStates)) {
    std::vector<LiteralEntry> table(kLiteralStates + kTableSpill);
    buildLiteralTable(freq, table.data());
    const bool all = forEachEncoding(freq, kLiteralStates, [&](std::size_t sym, EncodedState e, std::uint32_t next) {
      const LiteralEntry& entry = table[e.state];
      ASSERT_EQ(entry.symbol, sym);
      ASSERT_EQ(entry.bits, e.bitCount);
      ASSERT_EQ(entry.mask, (1u << e.bitCount) - 1);
      ASSERT_EQ(entry.nextBase + e.bits, next);
    });
    EXPECT_TRUE(all);
  }
}

// The L and D tables, each built right after another table in the same
// array (as the decoder keeps them), so that the first one's spill must be
// overwritten.
template <std::size_t Symbols, std::uint32_t States>
void checkValueTables(const std::array<std::uint8_t, Symbols>& extraBits,
                      const std::array<std::uint32_t, Symbols>& valueBase) {
  const auto cases = frequencyCases<Symbols>(States);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto& freq = cases[c];
    const auto& before = cases[(c + 1) % cases.size()];
    std::vector<ValueEntry> tables(2 * States + kTableSpill);
    buildValueTable<States>(before, extraBits, valueBase, tables.data());
    buildValueTable<States>(freq, extraBits, valueBase, tables.data() + States);
    const ValueEntry* table = tables.data() + States;
    const bool all = forEachEncoding(freq, States, [&](std::size_t sym, EncodedState e, std::uint32_t next) {
      const ValueEntry& entry = table[e.state];
      const unsigned extra = extraBits[sym];
      ASSERT_EQ(entry.valueBase, valueBase[sym]);
      ASSERT_EQ(entry.extraBits, extra);
      ASSERT_EQ(entry.extraMask, (1u << extra) - 1);
      ASSERT_EQ(entry.totalBits, e.bitCount + extra);
      ASSERT_EQ(entry.totalMask, (1u << (e.bitCount + extra)) - 1);
      ASSERT_EQ(entry.nextBase + e.bits, next);
    });
    EXPECT_TRUE(all) << "case " << c;
  }
}

TEST(FseTables, ValueEntriesUndoTheEncoder) {
  checkValueTables<kLSymbols, kLStates>(kLExtraBits, kLBase);
  checkValueTables<kDSymbols, kDStates>(kDExtraBits, kDBase);
}

}  // namespace
}  // namespace lzfse::test
