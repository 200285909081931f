// LZFSE v2 blocks: the sequences of the match finder become L, M, D triples,
// their symbols get normalised frequency tables, and both bit streams are
// written back to front so the decoder can read them front to back.
#include <algorithm>
#include <array>

#include "base/lzfse/BlockEncoders.h"
#include "base/lzfse/ForwardBitWriter.h"
#include "base/lzfse/FseTables.h"
#include "base/lzfse/LzfseBlockHeader.h"
#include "base/lzfse/MatchFinder.h"

namespace lzfse {

namespace {

using namespace format;

// Matches searched per position: more finds slightly longer matches for
// much more time.
constexpr unsigned kSearchDepth = 16;

struct Triple {
  std::uint32_t literals;
  std::uint32_t match;
  std::uint32_t distance;  // 0: a literal-only triple, any valid distance will do
};

// A triple as coded: three symbols and the extra bits beside each.
struct CodedTriple {
  std::uint8_t lSymbol, mSymbol, dSymbol;
  std::uint32_t lExtra, mExtra, dExtra;
};

template <std::size_t N>
std::uint8_t symbolOf(const std::array<std::uint32_t, N>& base, std::uint32_t value) {
  const auto* after = std::upper_bound(base.begin(), base.end(), value);
  return static_cast<std::uint8_t>(after - base.begin() - 1);
}

// Every value of a block coded as symbols, with D_prev tracked as the
// decoder will: a distance equal to the previous one becomes the repeat
// code 0, and literal-only triples reuse whatever distance is current.
std::vector<CodedTriple> codeTriples(const std::vector<Triple>& triples) {
  std::vector<CodedTriple> coded;
  coded.reserve(triples.size());
  std::uint32_t previous = 0;
  for (const Triple& t : triples) {
    std::uint32_t d;
    if (t.distance == 0) {
      d = previous != 0 ? 0 : 1;  // the block's first distance: 1 is always valid after a literal
    } else {
      d = t.distance == previous ? 0 : t.distance;
    }
    if (d != 0) previous = d;
    CodedTriple c;
    c.lSymbol = symbolOf(kLBase, t.literals);
    c.mSymbol = symbolOf(kMBase, t.match);
    c.dSymbol = symbolOf(kDBase, d);
    c.lExtra = t.literals - kLBase[c.lSymbol];
    c.mExtra = t.match - kMBase[c.mSymbol];
    c.dExtra = d - kDBase[c.dSymbol];
    coded.push_back(c);
  }
  return coded;
}

// Frequencies for symbol counts, and the encodings built from them.
template <std::size_t N>
struct Table {
  std::array<std::uint32_t, N> counts{};
  std::array<std::uint16_t, N> freq{};
  std::array<SymbolEncoding, N> encodings{};

  void build(std::uint32_t states) {
    normalizeFrequencies(counts, states, freq);
    buildSymbolEncodings(freq, states, encodings);
  }
};

// Moves `state` back over one symbol, writing what the decoder reads to
// come forward again; `extra` bits go first so the decoder meets them last.
void encodeValue(ForwardBitWriter& w, const SymbolEncoding& e, std::uint32_t states, std::uint32_t& state,
                 std::uint32_t extra, unsigned extraBits) {
  const EncodedState step = encodeSymbol(e, state, states);
  w.write(extra, extraBits);
  w.write(step.bits, step.bitCount);
  state = step.state;
}

// Bits written minus whole bytes used: the (non-positive) initial-bits field.
std::int32_t initialBits(std::uint64_t bitsWritten) {
  return static_cast<std::int32_t>(bitsWritten) - static_cast<std::int32_t>(8 * ((bitsWritten + 7) / 8));
}

class LzfseBlockWriter {
 public:
  LzfseBlockWriter(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) : in_(in), out_(out) {}

  void add(const Sequence& s);
  void flush();

 private:
  void addTriple(const Triple& t);
  std::vector<std::uint8_t> blockLiterals() const;
  std::vector<std::uint8_t> encodeBlock() const;
  void encodeLiterals(const std::vector<std::uint8_t>& literals, LzfseBlockHeader& h,
                      std::vector<std::uint8_t>& payload) const;
  void encodeTriples(const std::vector<CodedTriple>& coded, LzfseBlockHeader& h,
                     std::vector<std::uint8_t>& payload) const;

  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>& out_;
  std::size_t blockStart_ = 0;  // input offset of the block's first byte
  std::size_t blockEnd_ = 0;    // input offset just past its triples
  std::vector<Triple> triples_;
  std::uint32_t literalCount_ = 0;
};

// Splits a sequence to the per-triple limits: long literal runs become
// literal-only triples, long matches continue at the same distance.
void LzfseBlockWriter::add(const Sequence& s) {
  std::uint32_t literals = s.literals;
  while (literals > kMaxL) {
    addTriple({kMaxL, 0, 0});
    literals -= kMaxL;
  }
  if (s.matchLength == 0) {
    if (literals > 0) addTriple({literals, 0, 0});
    return;
  }
  std::uint32_t match = s.matchLength;
  std::uint32_t part = std::min(match, kMaxM);
  addTriple({literals, part, s.distance});
  for (match -= part; match > 0; match -= part) {
    part = std::min(match, kMaxM);
    addTriple({0, part, s.distance});
  }
}

void LzfseBlockWriter::addTriple(const Triple& t) {
  if (triples_.size() == kMaxMatches || literalCount_ + t.literals > kMaxLiterals) flush();
  triples_.push_back(t);
  literalCount_ += t.literals;
  blockEnd_ += t.literals + t.match;
}

void LzfseBlockWriter::flush() {
  if (triples_.empty()) return;
  const std::vector<std::uint8_t> block = encodeBlock();
  const auto raw = in_.subspan(blockStart_, blockEnd_ - blockStart_);
  if (block.size() < kUncompressedHeaderSize + raw.size()) {
    out_.insert(out_.end(), block.begin(), block.end());
  } else {
    appendUncompressedBlocks(raw, out_);
  }
  blockStart_ = blockEnd_;
  triples_.clear();
  literalCount_ = 0;
}

// The literal pool, padded with zeros to whole groups of four.
std::vector<std::uint8_t> LzfseBlockWriter::blockLiterals() const {
  std::vector<std::uint8_t> literals;
  literals.reserve(literalCount_ + 3);
  std::size_t at = blockStart_;
  for (const Triple& t : triples_) {
    literals.insert(literals.end(), in_.begin() + static_cast<std::ptrdiff_t>(at),
                    in_.begin() + static_cast<std::ptrdiff_t>(at + t.literals));
    at += t.literals + t.match;
  }
  literals.resize((literals.size() + 3) & ~std::size_t{3}, 0);
  return literals;
}

std::vector<std::uint8_t> LzfseBlockWriter::encodeBlock() const {
  LzfseBlockHeader h;
  h.rawBytes = static_cast<std::uint32_t>(blockEnd_ - blockStart_);
  std::vector<std::uint8_t> literalPayload, lmdPayload;
  encodeLiterals(blockLiterals(), h, literalPayload);
  encodeTriples(codeTriples(triples_), h, lmdPayload);

  std::vector<std::uint8_t> block;
  writeV2Header(h, block);
  block.insert(block.end(), literalPayload.begin(), literalPayload.end());
  block.insert(block.end(), lmdPayload.begin(), lmdPayload.end());
  return block;
}

void LzfseBlockWriter::encodeLiterals(const std::vector<std::uint8_t>& literals, LzfseBlockHeader& h,
                                      std::vector<std::uint8_t>& payload) const {
  Table<kLiteralSymbols> table;
  for (std::uint8_t b : literals) ++table.counts[b];
  table.build(kLiteralStates);

  // Literal i is decoded by state i mod 4, group by group; going backward
  // meets them in exactly the reverse order of the decoder's reads.
  ForwardBitWriter w(payload);
  std::array<std::uint32_t, 4> state{};
  for (std::size_t i = literals.size(); i-- > 0;) {
    const EncodedState step = encodeSymbol(table.encodings[literals[i]], state[i % 4], kLiteralStates);
    w.write(step.bits, step.bitCount);
    state[i % 4] = step.state;
  }
  h.literals = static_cast<std::uint32_t>(literals.size());
  h.literalBits = initialBits(w.finish());
  h.literalPayloadBytes = static_cast<std::uint32_t>(payload.size());
  for (int q = 0; q < 4; ++q) h.literalState[q] = static_cast<std::uint16_t>(state[q]);
  h.literalFreq = table.freq;
}

void LzfseBlockWriter::encodeTriples(const std::vector<CodedTriple>& coded, LzfseBlockHeader& h,
                                     std::vector<std::uint8_t>& payload) const {
  Table<kLSymbols> l;
  Table<kMSymbols> m;
  Table<kDSymbols> d;
  for (const CodedTriple& c : coded) ++l.counts[c.lSymbol], ++m.counts[c.mSymbol], ++d.counts[c.dSymbol];
  l.build(kLStates);
  m.build(kMStates);
  d.build(kDStates);

  ForwardBitWriter w(payload);
  // Decoders may load a whole word at the payload's start before reading:
  // 64 bits that are never read keep that load inside the payload.
  w.write(0, 32);
  w.write(0, 32);
  std::uint32_t ls = 0, ms = 0, ds = 0;
  for (auto c = coded.rbegin(); c != coded.rend(); ++c) {
    encodeValue(w, d.encodings[c->dSymbol], kDStates, ds, c->dExtra, kDExtraBits[c->dSymbol]);
    encodeValue(w, m.encodings[c->mSymbol], kMStates, ms, c->mExtra, kMExtraBits[c->mSymbol]);
    encodeValue(w, l.encodings[c->lSymbol], kLStates, ls, c->lExtra, kLExtraBits[c->lSymbol]);
  }
  h.matches = static_cast<std::uint32_t>(coded.size());
  h.lmdBits = initialBits(w.finish());
  h.lmdPayloadBytes = static_cast<std::uint32_t>(payload.size());
  h.lState = static_cast<std::uint16_t>(ls);
  h.mState = static_cast<std::uint16_t>(ms);
  h.dState = static_cast<std::uint16_t>(ds);
  h.lFreq = l.freq;
  h.mFreq = m.freq;
  h.dFreq = d.freq;
}

}  // namespace

void appendLzfseBlocks(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  LzfseBlockWriter writer(in, out);
  MatchFinder finder(in, {kMaxLzfseDistance, kSearchDepth, MatchCoding::kLzfse});
  Sequence s;
  while (finder.next(s)) writer.add(s);
  writer.flush();
}

}  // namespace lzfse
