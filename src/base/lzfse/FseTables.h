// The tANS (FSE) tables of an LZFSE block, built from a normalised frequency
// array. Each symbol owns a contiguous run of states, handed out in symbol
// order; a state knows its symbol, how many bits to read and the base the
// next state starts from. The encoder uses the same layout in reverse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/lzfse/StreamFormat.h"

namespace lzfse {

// Sum of a frequency array; a usable table sums to exactly its state count.
template <std::size_t N>
std::uint32_t frequencySum(const std::array<std::uint16_t, N>& freq) {
  std::uint32_t sum = 0;
  for (std::uint16_t f : freq) sum += f;
  return sum;
}

// Decoding entry of the literal table. The masks are stored rather than
// computed from the bit counts: that saves work on the decoder's critical path.
struct LiteralEntry {
  std::uint16_t nextBase;  // next state = nextBase + read(bits); first, see buildLiteralTable()
  std::uint16_t mask;      // (1 << bits) - 1
  std::uint8_t bits;       // state bits to read
  std::uint8_t symbol;     // the literal byte
  std::uint16_t unused = 0;
};

// Decoding entry of an L, M or D table: the state bits and the value's extra
// bits are read together (state bits first), then split.
struct ValueEntry {
  std::uint16_t nextBase;  // first, see buildValueTable()
  std::uint8_t totalBits;  // state bits + extra bits
  std::uint8_t extraBits;
  std::uint32_t valueBase;
  std::uint32_t totalMask;  // (1 << totalBits) - 1
  std::uint32_t extraMask;  // (1 << extraBits) - 1
};

// Both builders need `freq` to sum to exactly the table's state count, so
// that every next state stays inside the table. They write whole groups of
// entries: `table` has kTableSpill entries of room after its states, and the
// builders may leave anything there. (The L, M and D tables can lie side by
// side, built in that order: each one's spill lands on the next.)
inline constexpr std::size_t kTableSpill = 4;
void buildLiteralTable(std::span<const std::uint16_t, format::kLiteralSymbols> freq, LiteralEntry* table);
template <std::uint32_t States>
void buildValueTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                     std::span<const std::uint32_t> valueBase, ValueEntry* table);

// How one symbol is encoded: given the state x the decoder moves to after this
// symbol, the encoder picks the symbol's state whose range holds x.
struct SymbolEncoding {
  std::uint16_t firstState = 0;     // first of the symbol's states
  std::uint16_t frequency = 0;      // number of states the symbol owns
  std::uint16_t shift = 0;          // k: the larger bit count of its states
  std::uint16_t fewerBitsFrom = 0;  // j0: its states from this index on use k - 1 bits
  std::uint32_t split = 0;          // next states below this are reached with k - 1 bits
};

struct EncodedState {
  std::uint32_t state;  // the state that decodes the symbol
  std::uint32_t bits;   // what the decoder reads to move on to the next state
  unsigned bitCount;
};

// `states` is the table's state count; `freq` must sum to it.
void buildSymbolEncodings(std::span<const std::uint16_t> freq, std::uint32_t states,
                          std::span<SymbolEncoding> encodings);

// The state that decodes `e`'s symbol and then moves to `next`.
inline EncodedState encodeSymbol(const SymbolEncoding& e, std::uint32_t next, std::uint32_t states) {
  if (next < e.split) {
    const unsigned bitCount = e.shift - 1u;
    return {e.firstState + e.fewerBitsFrom + (next >> bitCount), next & ((1u << bitCount) - 1), bitCount};
  }
  const unsigned bitCount = e.shift;
  return {e.firstState + ((next + states) >> bitCount) - e.frequency, next & ((1u << bitCount) - 1), bitCount};
}

// Scales symbol counts to frequencies summing exactly to `states`, giving
// every present symbol at least 1, and spending the rounding where it costs
// the fewest bits. With no symbol at all, symbol 0 gets every state so the
// table is still well formed.
void normalizeFrequencies(std::span<const std::uint32_t> counts, std::uint32_t states, std::span<std::uint16_t> freq);

}  // namespace lzfse
