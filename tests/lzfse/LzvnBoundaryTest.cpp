// LZVN opcodes placed at every distance from the ends of both buffers. The
// decoder copies with whole 16-byte moves while it is far from the end of
// the block's output and of its payload, and exactly near them; a fault in
// where it switches, or in a wide copy's spill, shows only for some
// placements. Each stream is written here together with the bytes it must
// decode to (a byte-by-byte model of the format), then decoded into a buffer
// of exactly that size and into a roomier one whose excess must stay as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/lzfse/Lzfse.h"

namespace lzfse::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void appendU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A stream of a stored block (something for matches to reach back to) and
// one LZVN block, and the output it stands for.
class LzvnStream {
 public:
  explicit LzvnStream(const std::string& stored) : expected_(stored) {}

  void literal(const std::string& text) {
    if (text.size() < 16) {
      ops_.push_back(static_cast<std::uint8_t>(0xE0 | text.size()));
    } else {
      ops_.push_back(0xE0);
      ops_.push_back(static_cast<std::uint8_t>(text.size() - 16));
    }
    bytes(text);
  }
  // L = literal.size() <= 3, 3 <= M <= 34, distance < 16384.
  void medium(const std::string& literal, std::size_t M, std::size_t distance) {
    ops_.push_back(static_cast<std::uint8_t>(0xA0 | literal.size() << 3 | (M - 3) >> 2));
    const std::size_t w = distance << 2 | ((M - 3) & 3);
    ops_.push_back(static_cast<std::uint8_t>(w));
    ops_.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes(literal);
    copy(M, distance);
  }
  // L = literal.size() <= 1, 3 <= M <= 8, distance < 1536.
  void small(const std::string& literal, std::size_t M, std::size_t distance) {
    ops_.push_back(static_cast<std::uint8_t>(literal.size() << 6 | (M - 3) << 3 | distance >> 8));
    ops_.push_back(static_cast<std::uint8_t>(distance));
    bytes(literal);
    copy(M, distance);
  }
  // L = 0, 3 <= M <= 10.
  void large(std::size_t M, std::size_t distance) {
    ops_.push_back(static_cast<std::uint8_t>((M - 3) << 3 | 7));
    ops_.push_back(static_cast<std::uint8_t>(distance));
    ops_.push_back(static_cast<std::uint8_t>(distance >> 8));
    copy(M, distance);
  }
  // Previous distance: 1 <= L <= 2 literal bytes, 3 <= M <= 6.
  void previous(const std::string& literal, std::size_t M) {
    ops_.push_back(static_cast<std::uint8_t>(literal.size() << 6 | (M - 3) << 3 | 6));
    bytes(literal);
    copy(M, distance_);
  }
  // At the previous distance, 1 <= M <= 271.
  void match(std::size_t M) {
    if (M < 16) {
      ops_.push_back(static_cast<std::uint8_t>(0xF0 | M));
    } else {
      ops_.push_back(0xF0);
      ops_.push_back(static_cast<std::uint8_t>(M - 16));
    }
    copy(M, distance_);
  }

  void nops(std::size_t n) { ops_.insert(ops_.end(), n, 0x0E); }

  std::size_t blockOutput() const { return expected_.size() - storedSize(); }
  const std::string& expected() const { return expected_; }

  Bytes stream() const {
    Bytes out = {'b', 'v', 'x', '-'};
    appendU32(out, static_cast<std::uint32_t>(storedSize()));
    out.insert(out.end(), expected_.begin(), expected_.begin() + static_cast<std::ptrdiff_t>(storedSize()));
    for (char c : std::string("bvxn")) out.push_back(static_cast<std::uint8_t>(c));
    appendU32(out, static_cast<std::uint32_t>(blockOutput()));
    appendU32(out, static_cast<std::uint32_t>(ops_.size() + 8));
    out.insert(out.end(), ops_.begin(), ops_.end());
    out.insert(out.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    for (char c : std::string("bvx$")) out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

 private:
  std::size_t storedSize() const { return expected_.size() - blockBytes_; }
  void bytes(const std::string& text) {
    ops_.insert(ops_.end(), text.begin(), text.end());
    expected_ += text;
    blockBytes_ += text.size();
  }
  void copy(std::size_t M, std::size_t distance) {
    distance_ = distance;
    for (std::size_t i = 0; i < M; ++i) expected_.push_back(expected_[expected_.size() - distance]);
    blockBytes_ += M;
  }

  std::string expected_;
  std::size_t blockBytes_ = 0;
  Bytes ops_;
  std::size_t distance_ = 0;
};

// `length` bytes of text that no match would repeat by accident.
std::string text(std::size_t length, unsigned seed) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>('a' + (i * 7 + seed * 13 + i / 26) % 26));
  return out;
}

void expectDecodes(const LzvnStream& s) {
  const Bytes stream = s.stream();
  const std::string& expected = s.expected();
  const auto exact = decodeExactly(stream, expected.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(std::string(exact->begin(), exact->end()), expected);
  Bytes roomy(expected.size() + 64, 0xA5);
  ASSERT_EQ(decode(stream, roomy), expected.size());
  EXPECT_EQ(std::string(roomy.begin(), roomy.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  for (std::size_t i = expected.size(); i < roomy.size(); ++i) ASSERT_EQ(roomy[i], 0xA5) << "spill at " << i;
}

// The opcodes under test, each appended to a stream whose output already
// holds at least 64 bytes: every class, the lengths where copy loops turn
// (15/16/17, 31/32/33 bytes) and every overlapping distance below 16.
struct OpcodeCase {
  std::string name;
  void (*append)(LzvnStream&, std::size_t parameter);
  std::vector<std::size_t> parameters;
};

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
  std::vector<std::size_t> values;
  for (std::size_t v = from; v <= to; ++v) values.push_back(v);
  return values;
}

std::vector<OpcodeCase> opcodeCases() {
  return {
      {"medium distance, 34 bytes at distance d", [](LzvnStream& s, std::size_t d) { s.medium("xyz", 34, d); },
       range(1, 40)},
      {"medium distance, M bytes at distance 20",
       [](LzvnStream& s, std::size_t M) { s.medium("", M, 20); },
       {3, 15, 16, 17, 31, 32, 33, 34}},
      {"small distance at distance d", [](LzvnStream& s, std::size_t d) { s.small("q", 8, d); }, range(1, 17)},
      {"large distance", [](LzvnStream& s, std::size_t d) { s.large(10, d); }, {1, 7, 16, 60}},
      {"previous distance d after a literal",
       [](LzvnStream& s, std::size_t d) {
         s.small("", 3, d);
         s.previous("ab", 6);
       },
       range(1, 16)},
      {"large match of M bytes at distance 3",
       [](LzvnStream& s, std::size_t M) {
         s.small("", 3, 3);
         s.match(M);
       },
       {1, 15, 16, 17, 32, 33, 48, 271}},
      {"large match of 100 bytes at distance d",
       [](LzvnStream& s, std::size_t d) {
         s.small("", 3, d);
         s.match(100);
       },
       range(1, 33)},
      {"literal of L bytes",
       [](LzvnStream& s, std::size_t L) { s.literal(text(L, 5)); },
       {1, 15, 16, 17, 31, 32, 33, 271}},
  };
}

// What follows the opcode under test, n from 0 to 100, so that it ends at
// every distance from the end of the output and, apart from that, of the
// payload:
//   kLiterals  n literal bytes: both ends come nearer together;
//   kMatches   n bytes of matches, then no-ops enough to keep the payload's
//              end far: the output's end decides;
//   kNops      n no-ops, then 102 bytes of matches from 9 bytes of payload:
//              the payload's end decides.
enum class Tail { kLiterals, kMatches, kNops };

// Matches of 3 to 34 bytes at distance 5; the last one or two bytes literals.
void appendMatches(LzvnStream& s, std::size_t n) {
  std::size_t left = n;
  for (; left >= 3; left -= std::min<std::size_t>(left, 34)) s.medium("", std::min<std::size_t>(left, 34), 5);
  if (left > 0) s.literal(text(left, 7));
}

void appendTail(LzvnStream& s, Tail kind, std::size_t n) {
  switch (kind) {
    case Tail::kLiterals:
      // Up to 15 bytes at once, so that the last opcodes are short ones too.
      for (std::size_t left = n; left > 0; left -= std::min<std::size_t>(left, 15)) {
        s.literal(text(std::min<std::size_t>(left, 15), 3 + left));
      }
      return;
    case Tail::kMatches:
      appendMatches(s, n);
      s.nops(40);
      return;
    case Tail::kNops:
      s.nops(n);
      appendMatches(s, 102);
      return;
  }
}

// Each opcode after a lead that places it anywhere in the block, then each
// kind of tail of 0 to 100 bytes.
TEST(LzvnBoundaries, EveryOpcodeAtEveryDistanceFromTheEnds) {
  for (const OpcodeCase& c : opcodeCases()) {
    for (std::size_t parameter : c.parameters) {
      for (std::size_t lead : {0, 17, 200}) {
        for (Tail kind : {Tail::kLiterals, Tail::kMatches, Tail::kNops}) {
          for (std::size_t tail = 0; tail <= 100; ++tail) {
            SCOPED_TRACE(c.name + ", " + std::to_string(parameter) + ", lead " + std::to_string(lead) + ", tail " +
                         std::to_string(tail) + " of kind " + std::to_string(static_cast<int>(kind)));
            LzvnStream s(text(64, 1));
            if (lead > 0) s.literal(text(lead, 2));
            c.append(s, parameter);
            appendTail(s, kind, tail);
            expectDecodes(s);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// A match may reach back to the first byte of the output, and one byte
// further must fail, however far from the ends it is.
TEST(LzvnBoundaries, DistanceOnePastTheOutputFailsAnywhere) {
  for (std::size_t tail : {0, 16, 32, 100, 300}) {
    SCOPED_TRACE(tail);
    LzvnStream s("");
    s.literal(text(20, 4));
    s.medium("abc", 30, 23);  // back to the first byte
    if (tail > 0) s.literal(text(std::min<std::size_t>(tail, 271), 6));
    expectDecodes(s);

    // The medium opcode's u16 after the stored block's 8-byte header, the
    // LZVN header's 12 bytes, the large literal's 22 and the first byte.
    Bytes stream = s.stream();
    const std::size_t at = 8 + 12 + 22 + 1;
    const std::size_t w = (stream[at] | stream[at + 1] << 8) + (1 << 2);  // distance 24
    stream[at] = static_cast<std::uint8_t>(w);
    stream[at + 1] = static_cast<std::uint8_t>(w >> 8);
    EXPECT_FALSE(decodeExactly(stream, s.expected().size()));
    Bytes roomy(s.expected().size() + 64);
    EXPECT_FALSE(decode(stream, roomy));
  }
}

}  // namespace
}  // namespace lzfse::test
