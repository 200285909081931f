// Hand-built streams around the decoder's edges: LZVN opcodes one by one,
// distances at and past the output's start, the per-block previous
// distance, sizes that disagree, truncation anywhere, bytes after the end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/lzfse/Lzfse.h"
#include "lzfse/LzfseTestData.h"

namespace lzfse::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void appendU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// LZVN's end-of-stream opcode.
const Bytes kLzvnEnd = {0x06, 0, 0, 0, 0, 0, 0, 0};

Bytes withEnd(Bytes ops) {
  ops.insert(ops.end(), kLzvnEnd.begin(), kLzvnEnd.end());
  return ops;
}

// Literal bytes inside an opcode list.
Bytes operator+(Bytes ops, std::string_view text) {
  appendText(ops, text);
  return ops;
}

class Stream {
 public:
  Stream& raw(std::string_view text) {
    appendText(bytes_, "bvx-");
    appendU32(bytes_, static_cast<std::uint32_t>(text.size()));
    appendText(bytes_, text);
    return *this;
  }
  Stream& lzvn(std::uint32_t rawBytes, const Bytes& payload) {
    appendText(bytes_, "bvxn");
    appendU32(bytes_, rawBytes);
    appendU32(bytes_, static_cast<std::uint32_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
  }
  Bytes end() {
    appendText(bytes_, "bvx$");
    return bytes_;
  }

 private:
  Bytes bytes_;
};

std::optional<std::string> decodeToText(const Bytes& stream, std::size_t length) {
  const auto out = decodeExactly(stream, length);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

struct LzvnCase {
  const char* name;
  Bytes stream;
  std::optional<std::string> expected;  // nothing: the stream must fail
};

// Most cases follow 3 stored bytes "abc", so that matches have something to
// reach back to, across the block boundary.
std::vector<LzvnCase> lzvnCases() {
  return {
      {"small distance", Stream().raw("abc").lzvn(3, withEnd({0x00, 0x03})).end(), "abcabc"},
      {"distance zero", Stream().raw("abc").lzvn(3, withEnd({0x00, 0x00})).end(), std::nullopt},
      {"distance one past the start", Stream().raw("abc").lzvn(3, withEnd({0x00, 0x04})).end(), std::nullopt},
      // The distance is checked after the opcode's literal joined the output.
      {"distance reaching the start through a literal",
       Stream().raw("abc").lzvn(4, withEnd(Bytes{0x40, 0x04} + "x")).end(), "abcxabc"},
      {"medium distance", Stream().raw("abc").lzvn(4, withEnd({0xA0, 0x0D, 0x00})).end(), "abcabca"},
      {"large distance", Stream().raw("abc").lzvn(3, withEnd({0x07, 0x03, 0x00})).end(), "abcabc"},
      {"large distance zero", Stream().raw("abc").lzvn(3, withEnd({0x07, 0x00, 0x00})).end(), std::nullopt},
      {"previous distance", Stream().raw("abc").lzvn(7, withEnd(Bytes{0x07, 0x03, 0x00, 0x46} + "z")).end(),
       "abcabczbcz"},
      {"small match", Stream().raw("abc").lzvn(5, withEnd({0x07, 0x03, 0x00, 0xF2})).end(), "abcabcab"},
      {"large match", Stream().raw("abc").lzvn(19, withEnd({0x07, 0x03, 0x00, 0xF0, 0x00})).end(),
       "abcabcabcabcabcabcabca"},
      {"overlapping match of one byte", Stream().raw("a").lzvn(20, withEnd({0x00, 0x01, 0xF0, 0x01})).end(),
       std::string(21, 'a')},
      // The previous distance belongs to its block, even when the block
      // before was LZVN too.
      {"small match opening a block",
       Stream().raw("abc").lzvn(3, withEnd({0x07, 0x03, 0x00})).lzvn(3, withEnd({0xF3})).end(), std::nullopt},
      {"large match opening a block", Stream().raw("abc").lzvn(16, withEnd({0xF0, 0x00})).end(), std::nullopt},
      {"previous distance opening a block", Stream().raw("abc").lzvn(4, withEnd(Bytes{0x46} + "x")).end(),
       std::nullopt},
      {"no-ops", Stream().raw("abc").lzvn(6, withEnd({0x0E, 0x07, 0x03, 0x00, 0x16, 0xF3, 0x0E})).end(), "abcabcabc"},
      {"small literal", Stream().lzvn(3, withEnd(Bytes{0xE3} + "xyz")).end(), "xyz"},
      {"large literal", Stream().lzvn(16, withEnd(Bytes{0xE0, 0x00} + "0123456789abcdef")).end(), "0123456789abcdef"},
      {"literal past the payload", Stream().lzvn(5, Bytes{0xE5} + "xy").end(), std::nullopt},
      {"fixed bytes past the payload", Stream().raw("abc").lzvn(3, {0x07, 0x03}).end(), std::nullopt},
      {"more output than the header says", Stream().lzvn(2, withEnd(Bytes{0xE3} + "xyz")).end(), std::nullopt},
      {"less output than the header says", Stream().lzvn(4, withEnd(Bytes{0xE3} + "xyz")).end(), std::nullopt},
      {"payload going on after the end opcode", Stream().lzvn(3, withEnd(Bytes{0xE3} + "xyz") + "\x0E").end(),
       std::nullopt},
      {"end opcode cut short", Stream().lzvn(3, Bytes{0xE3, 'x', 'y', 'z', 0x06, 0, 0}).end(), std::nullopt},
      {"payload without an end opcode", Stream().lzvn(3, Bytes{0xE3} + "xyz").end(), std::nullopt},
      {"empty block", Stream().raw("abc").lzvn(0, kLzvnEnd).end(), std::nullopt},
  };
}

TEST(LzvnDecoding, HandBuiltBlocks) {
  for (const LzvnCase& c : lzvnCases()) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(decodeToText(c.stream, c.expected->size()), c.expected);
    } else {
      // Whatever length the caller expects, including the one the headers state.
      for (std::size_t length = 0; length <= 64; ++length) EXPECT_FALSE(decodeExactly(c.stream, length)) << length;
    }
    Bytes roomy(200);
    EXPECT_EQ(decode(c.stream, roomy).has_value(), c.expected.has_value());
  }
}

TEST(LzvnDecoding, PayloadSizeBeyondTheStream) {
  Bytes stream = Stream().lzvn(3, withEnd(Bytes{0xE3} + "xyz")).end();
  stream[8] = 0xFF;  // n_payload_bytes now runs far past the input
  EXPECT_FALSE(decodeExactly(stream, 3));
}

TEST(LzvnDecoding, EveryUndefinedOpcodeFails) {
  std::vector<int> undefined = {0x1E, 0x26, 0x2E, 0x36, 0x3E};
  for (int b = 0x70; b <= 0x7F; ++b) undefined.push_back(b);
  for (int b = 0xD0; b <= 0xDF; ++b) undefined.push_back(b);
  for (int op : undefined) {
    SCOPED_TRACE(op);
    const Bytes stream = Stream().raw("abcdefgh").lzvn(8, withEnd({static_cast<std::uint8_t>(op), 1, 0})).end();
    Bytes out(64);
    EXPECT_FALSE(decode(stream, out));
  }
}

// Cutting a valid stream anywhere leaves an invalid one: truncation inside
// each block kind's header and payload, and right at block boundaries.
TEST(StreamDecoding, EveryTruncationFails) {
  for (const char* name : {"bytes_7", "text_98", "hand_lzvn_nops", "hand_concat_raw_lzvn_v2", "hand_v1_from_v2",
                           "text_5000", "hand_multi_raw"}) {
    SCOPED_TRACE(name);
    const VectorCase c{name, true, 0};
    const Bytes stream = vectorStream(c);
    const Bytes raw = vectorRaw(c);
    Bytes out(raw.size() + 64);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const std::span<const std::uint8_t> prefix(stream.data(), cut);
      ASSERT_FALSE(decode(prefix, out)) << "cut at " << cut;
    }
    EXPECT_EQ(decode(stream, out), raw.size());
  }
}

// The stream is all the bytes the caller hands over: anything after the
// end-of-stream block means it is not one LZFSE stream.
TEST(StreamDecoding, BytesAfterTheEndFail) {
  const VectorCase c{"text_98", true, 98};
  const Bytes stream = vectorStream(c);
  for (const Bytes& tail : {Bytes{0}, Bytes{'b', 'v', 'x', '$'}, Stream().raw("x").end()}) {
    Bytes longer = stream;
    longer.insert(longer.end(), tail.begin(), tail.end());
    EXPECT_FALSE(decodeExactly(longer, 98));
    Bytes roomy(200);
    EXPECT_FALSE(decode(longer, roomy));
  }
}

TEST(StreamDecoding, EmptyAndMinimalStreams) {
  Bytes none;
  EXPECT_EQ(decode(Bytes{'b', 'v', 'x', '$'}, none), 0u);
  EXPECT_EQ(decodeExactly(Stream().raw("").raw("").end(), 0), Bytes{});
  EXPECT_FALSE(decode(Bytes{}, none));
  EXPECT_FALSE(decode(Bytes{'b', 'v', 'x'}, none));
  EXPECT_FALSE(decode(Bytes{'b', 'v', 'x', '%'}, none));
}

// An expected length read from damaged metadata fails cleanly: a stream
// whose blocks do not claim that much output is turned down before any
// allocation of that size, and a claim that cannot be allocated is no crash.
TEST(StreamDecoding, AbsurdExpectedLengthFailsWithoutAllocating) {
  const Bytes stream = vectorStream({"text_60000", true, 60000});
  EXPECT_FALSE(decodeExactly(stream, std::size_t{1} << 50));
  EXPECT_FALSE(
      decodeExactly(Stream().lzvn(0xFFFFFFFF, withEnd({})).lzvn(0xFFFFFFFF, withEnd({})).end(), std::size_t{1} << 50));
}

// The first block's size lets decodeExactly allocate without reading the
// rest of the stream first; it is still the whole stream that must match.
TEST(StreamDecoding, ExpectedLengthOfTheFirstBlockAloneFails) {
  const Bytes stream = Stream().raw("abc").lzvn(3, withEnd({0x00, 0x03})).end();
  EXPECT_FALSE(decodeExactly(stream, 3));
  EXPECT_EQ(decodeToText(stream, 6), "abcabc");
}

// A packed header that declares a size of zero (or less than its own fixed
// part) once sent the size check of decodeExactly round the same block for
// ever; found by the fuzzer.
TEST(StreamDecoding, PackedHeaderDeclaringNoSizeFailsPromptly) {
  Bytes stream = {'b', 'v', 'x', '2', 0x88, 0x04, 0, 0};
  stream.resize(stream.size() + 64, 0);
  for (std::size_t length : {std::size_t{0}, std::size_t{0x488}}) {
    EXPECT_FALSE(decodeExactly(stream, length));
    std::vector<std::uint8_t> out(length);
    EXPECT_FALSE(decode(stream, out));
  }
}

TEST(StreamDecoding, StoredBlockLargerThanTheOutputFails) {
  const Bytes stream = Stream().raw("abcdef").end();
  Bytes out(5);
  EXPECT_FALSE(decode(stream, out));
  EXPECT_EQ(decodeToText(stream, 6), "abcdef");
}

}  // namespace
}  // namespace lzfse::test
