#include "base/lzfse/FseTables.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lzfse {

namespace {

// The shape every table shares: symbol `sym` with frequency f owns f states;
// its first j0 states read k bits, the others k - 1, and together their
// next-state ranges tile 0..N-1 exactly once.
struct SymbolShape {
  unsigned shift;        // k, with N <= f << k < 2N
  std::uint32_t fewerBitsFrom;  // j0
};

SymbolShape shapeOf(std::uint32_t frequency, std::uint32_t states) {
  const unsigned logStates = static_cast<unsigned>(std::bit_width(states) - 1);
  const unsigned logFrequency = static_cast<unsigned>(std::bit_width(frequency) - 1);
  const unsigned shift = logStates - logFrequency;
  return {shift, ((2 * states) >> shift) - frequency};
}

}  // namespace

std::uint32_t frequencySum(std::span<const std::uint16_t> freq) {
  std::uint32_t sum = 0;
  for (std::uint16_t f : freq) sum += f;
  return sum;
}

namespace {

// Calls emit(state, bits, nextBase) for every state of every symbol, in
// state order: the j0 states of k bits first, then those of k - 1 bits.
template <typename Emit>
void forEachState(std::span<const std::uint16_t> freq, std::uint32_t states, Emit emit) {
  std::uint32_t s = 0;
  for (std::size_t sym = 0; sym < freq.size(); ++sym) {
    const std::uint32_t f = freq[sym];
    if (f == 0) continue;
    const SymbolShape shape = shapeOf(f, states);
    const std::uint32_t j0 = std::min(shape.fewerBitsFrom, f);
    for (std::uint32_t j = 0; j < j0; ++j) emit(sym, s++, shape.shift, ((f + j) << shape.shift) - states);
    for (std::uint32_t j = j0; j < f; ++j) emit(sym, s++, shape.shift - 1, (j - j0) << (shape.shift - 1));
  }
}

}  // namespace

void buildLiteralTable(std::span<const std::uint16_t> freq, std::span<LiteralEntry> table) {
  forEachState(freq, static_cast<std::uint32_t>(table.size()),
               [&](std::size_t sym, std::uint32_t s, unsigned bits, std::uint32_t nextBase) {
                 table[s] = {static_cast<std::uint16_t>(nextBase), static_cast<std::uint16_t>((1u << bits) - 1),
                             static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(sym)};
               });
}

void buildValueTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                     std::span<const std::uint32_t> valueBase, std::span<ValueEntry> table) {
  forEachState(freq, static_cast<std::uint32_t>(table.size()),
               [&](std::size_t sym, std::uint32_t s, unsigned bits, std::uint32_t nextBase) {
                 const unsigned total = bits + extraBits[sym];
                 table[s] = {valueBase[sym], static_cast<std::uint16_t>(nextBase), static_cast<std::uint8_t>(total),
                             extraBits[sym], (1u << total) - 1, (1u << extraBits[sym]) - 1};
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
double gainOfOneMore(std::uint32_t count, std::uint32_t f) {
  return count * std::log2(static_cast<double>(f + 1) / f);
}

}  // namespace

void normalizeFrequencies(std::span<const std::uint32_t> counts, std::uint32_t states,
                          std::span<std::uint16_t> freq) {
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
