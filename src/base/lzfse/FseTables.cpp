#include "base/lzfse/FseTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace lzfse {

namespace {

// The shape every table shares: symbol `sym` with frequency f owns f states;
// its first j0 states read k bits, the others k - 1, and together their
// next-state ranges tile 0..N-1 exactly once.
struct SymbolShape {
  unsigned shift;               // k, with N <= f << k < 2N
  std::uint32_t fewerBitsFrom;  // j0
};

SymbolShape shapeOf(std::uint32_t frequency, std::uint32_t states) {
  const unsigned logStates = static_cast<unsigned>(std::bit_width(states) - 1);
  const unsigned logFrequency = static_cast<unsigned>(std::bit_width(frequency) - 1);
  const unsigned shift = logStates - logFrequency;
  return {shift, ((2 * states) >> shift) - frequency};
}

}  // namespace

namespace {

// What a decoding entry holds apart from its symbol, for every table of
// `States` states. The j-th state of a symbol of frequency f stands for
// n = f + j, and f <= n < 2f; it reads log2(States) - floor(log2(n)) bits
// and its next states start at n << bits - States. That is shapeOf() in
// other words (the first j0 states are those with n below 2 States >> k), but
// it depends on n alone: the entries of any symbol are the slice [f, 2f) of
// one array, and a table is built by copying slices. Slack at the end lets
// the builders copy whole groups of entries.
//
// Each word: nextBase in bits 0..15, the mask in 16..31, the bit count in
// 32..39: a LiteralEntry without its symbol.
template <std::uint32_t States>
constexpr std::array<std::uint64_t, 2 * States + kTableSpill> kStateWords = [] {
  std::array<std::uint64_t, 2 * States + kTableSpill> words{};
  const unsigned logStates = static_cast<unsigned>(std::bit_width(States) - 1);
  for (std::uint32_t n = 1; n < 2 * States; ++n) {
    const unsigned bits = logStates + 1 - static_cast<unsigned>(std::bit_width(n));
    const std::uint64_t nextBase = (std::uint64_t{n} << bits) - States;
    words[n] = nextBase | std::uint64_t{(1u << bits) - 1} << 16 | std::uint64_t{bits} << 32;
  }
  return words;
}();

// Calls fill(symbol, first state, first word) for every symbol in order,
// which writes kTableSpill entries from there on. A symbol's states end at
// most kTableSpill - 1 entries into that group, and a frequency of 0 writes
// a group where the next symbol starts: what lands beyond a symbol's states
// is overwritten by the symbols after it, or falls in the table's spill.
// Whole groups without a test per state or per symbol: most symbols of a
// table own a handful of states, or none.
template <std::uint32_t States, typename Fill>
void forEachSymbolGroup(std::span<const std::uint16_t> freq, Fill fill) {
  const std::uint64_t* const words = kStateWords<States>.data();
  std::uint32_t s = 0;
  for (std::size_t sym = 0; sym < freq.size(); ++sym) {
    const std::uint32_t f = freq[sym];
    std::uint32_t j = 0;
    do {
      fill(sym, s + j, words + f + j);
      j += kTableSpill;
    } while (j < f);
    s += f;
  }
}

}  // namespace

void buildLiteralTable(std::span<const std::uint16_t, format::kLiteralSymbols> freq, LiteralEntry* table) {
  static_assert(sizeof(LiteralEntry) == 8 && offsetof(LiteralEntry, symbol) == 5);
  forEachSymbolGroup<format::kLiteralStates>(freq, [table](std::size_t sym, std::uint32_t at, const std::uint64_t* w) {
    const std::uint64_t symbol = std::uint64_t{sym} << 40;
    std::uint64_t entries[kTableSpill];
    for (std::size_t i = 0; i < kTableSpill; ++i) entries[i] = w[i] | symbol;
    std::memcpy(table + at, entries, sizeof entries);
  });
}

template <std::uint32_t States>
void buildValueTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                     std::span<const std::uint32_t> valueBase, ValueEntry* table) {
  static_assert(sizeof(ValueEntry) == 16 && offsetof(ValueEntry, totalBits) == 2 &&
                offsetof(ValueEntry, valueBase) == 4 && offsetof(ValueEntry, totalMask) == 8);
  forEachSymbolGroup<States>(freq, [&](std::size_t sym, std::uint32_t at, const std::uint64_t* w) {
    // The value's extra bits are read with the state's, below them: they add
    // to the bit count and widen the mask.
    const unsigned extra = extraBits[sym];
    const std::uint64_t extraMask = (1u << extra) - 1;
    const std::uint64_t symbolFields =
        std::uint64_t{extra} << 16 | std::uint64_t{extra} << 24 | std::uint64_t{valueBase[sym]} << 32;
    std::uint64_t entries[2 * kTableSpill];
    for (std::size_t i = 0; i < kTableSpill; ++i) {
      entries[2 * i] = ((w[i] & 0xFFFF) | (w[i] >> 16 & 0xFF0000)) + symbolFields;
      entries[2 * i + 1] = (w[i] >> 16 & 0xFFFF) << extra | extraMask | extraMask << 32;
    }
    std::memcpy(table + at, entries, sizeof entries);
  });
}

template void buildValueTable<format::kLStates>(std::span<const std::uint16_t>, std::span<const std::uint8_t>,
                                                std::span<const std::uint32_t>, ValueEntry*);
template void buildValueTable<format::kDStates>(std::span<const std::uint16_t>, std::span<const std::uint8_t>,
                                                std::span<const std::uint32_t>, ValueEntry*);
static_assert(format::kMStates == format::kLStates);

void buildSymbolEncodings(std::span<const std::uint16_t> freq, std::uint32_t states,
                          std::span<SymbolEncoding> encodings) {
  std::uint32_t first = 0;
  for (std::size_t sym = 0; sym < freq.size(); ++sym) {
    const std::uint32_t f = freq[sym];
    encodings[sym] = {};
    if (f == 0) continue;
    const SymbolShape shape = shapeOf(f, states);
    encodings[sym] = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(f),
                      static_cast<std::uint16_t>(shape.shift), static_cast<std::uint16_t>(shape.fewerBitsFrom),
                      (f << shape.shift) - states};
    first += f;
  }
}

namespace {

// Bits saved over `count` symbols by one more state for a symbol holding f.
double gainOfOneMore(std::uint32_t count, std::uint32_t f) { return count * std::log2(static_cast<double>(f + 1) / f); }

}  // namespace

void normalizeFrequencies(std::span<const std::uint32_t> counts, std::uint32_t states, std::span<std::uint16_t> freq) {
  std::fill(freq.begin(), freq.end(), std::uint16_t{0});
  std::uint64_t total = 0;
  for (std::uint32_t c : counts) total += c;
  if (total == 0) {
    freq[0] = static_cast<std::uint16_t>(states);
    return;
  }
  std::uint32_t sum = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == 0) continue;
    const std::uint64_t scaled = (std::uint64_t{counts[s]} * states + total / 2) / total;
    freq[s] = static_cast<std::uint16_t>(std::max<std::uint64_t>(1, scaled));
    sum += freq[s];
  }
  // Rounding leaves the sum a little off; move single states where they
  // matter least (or help most) until it is exact.
  while (sum < states) {
    std::size_t best = 0;
    double bestGain = -1;
    for (std::size_t s = 0; s < counts.size(); ++s) {
      if (counts[s] == 0) continue;
      const double gain = gainOfOneMore(counts[s], freq[s]);
      if (gain > bestGain) bestGain = gain, best = s;
    }
    ++freq[best];
    ++sum;
  }
  while (sum > states) {
    std::size_t best = 0;
    double bestLoss = INFINITY;
    for (std::size_t s = 0; s < counts.size(); ++s) {
      if (freq[s] <= 1) continue;
      const double loss = gainOfOneMore(counts[s], freq[s] - 1u);
      if (loss < bestLoss) bestLoss = loss, best = s;
    }
    --freq[best];
    --sum;
  }
}

}  // namespace lzfse
