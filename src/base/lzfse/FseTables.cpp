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

// A run of consecutive states of one symbol that read the same number of
// bits; their next-state bases step by 1 << bits.
struct StateRun {
  std::size_t symbol;
  std::uint32_t first;  // first state
  std::uint32_t count;
  unsigned bits;
  std::uint32_t firstBase;
};

// Calls emit(run) for every symbol's two runs, in state order: the j0
// states of k bits first (bases from f << k - N up to N), then those of
// k - 1 bits (bases from 0).
template <typename Emit>
void forEachRun(std::span<const std::uint16_t> freq, std::uint32_t states, Emit emit) {
  std::uint32_t s = 0;
  for (std::size_t sym = 0; sym < freq.size(); ++sym) {
    const std::uint32_t f = freq[sym];
    if (f == 0) continue;
    const SymbolShape shape = shapeOf(f, states);
    const std::uint32_t j0 = std::min(shape.fewerBitsFrom, f);
    emit(StateRun{sym, s, j0, shape.shift, (f << shape.shift) - states});
    if (j0 < f) emit(StateRun{sym, s + j0, f - j0, shape.shift - 1, 0});
    s += f;
  }
}

}  // namespace

// The states of a run differ only in nextBase, the entry's low 16 bits: the
// builders step a whole entry as an integer, one store per state.
void buildLiteralTable(std::span<const std::uint16_t> freq, std::span<LiteralEntry> table) {
  static_assert(sizeof(LiteralEntry) == 8 && offsetof(LiteralEntry, nextBase) == 0);
  forEachRun(freq, static_cast<std::uint32_t>(table.size()), [&](const StateRun& run) {
    const LiteralEntry first{static_cast<std::uint16_t>(run.firstBase),
                             static_cast<std::uint16_t>((1u << run.bits) - 1), static_cast<std::uint8_t>(run.bits),
                             static_cast<std::uint8_t>(run.symbol)};
    auto word = std::bit_cast<std::uint64_t>(first);
    for (std::uint32_t i = 0; i < run.count; ++i, word += 1u << run.bits) {
      table[run.first + i] = std::bit_cast<LiteralEntry>(word);
    }
  });
}

void buildValueTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                     std::span<const std::uint32_t> valueBase, std::span<ValueEntry> table) {
  static_assert(sizeof(ValueEntry) == 16 && offsetof(ValueEntry, nextBase) == 0);
  forEachRun(freq, static_cast<std::uint32_t>(table.size()), [&](const StateRun& run) {
    const unsigned extra = extraBits[run.symbol];
    const unsigned total = run.bits + extra;
    const ValueEntry first{static_cast<std::uint16_t>(run.firstBase),
                           static_cast<std::uint8_t>(total),
                           static_cast<std::uint8_t>(extra),
                           valueBase[run.symbol],
                           (1u << total) - 1,
                           (1u << extra) - 1};
    std::uint64_t words[2];
    std::memcpy(words, &first, sizeof first);
    for (std::uint32_t i = 0; i < run.count; ++i, words[0] += 1u << run.bits) {
      std::memcpy(&table[run.first + i], words, sizeof words);
    }
  });
}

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
