// The encoder: round trips over many sizes and kinds of data, the block kinds
// it picks, streams that keep to the format's rules (not just to what our
// own decoder tolerates), and compression at least as good as the reference
// encoder's on the text vectors.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "base/lzfse/FseTables.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/Lzfse.h"
#include "base/lzfse/LzfseBlockHeader.h"
#include "lzfse/LzfseTestData.h"

namespace lzfse::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::size_t> roundTripSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (std::size_t n : {100, 255, 256, 1000, 4095, 4096, 4097, 10000, 65535, 65536, 100000}) sizes.push_back(n);
  return sizes;
}

struct DataKind {
  const char* name;
  std::function<Bytes(std::size_t)> make;
};

std::vector<DataKind> dataKinds() {
  return {
      {"text", [](std::size_t n) { return sampleText(n); }},
      {"records", [](std::size_t n) { return sampleRecords(n); }},
      {"noise", [](std::size_t n) { return sampleNoise(n); }},
      {"one byte repeated", [](std::size_t n) { return Bytes(n, 0x41); }},
      {"short cycle",
       [](std::size_t n) {
         Bytes b(n);
         for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("abcde"[i % 5]);
         return b;
       }},
  };
}

void expectRoundTrip(const Bytes& data) {
  const Bytes stream = encode(data);
  const auto back = decodeExactly(stream, data.size());
  ASSERT_TRUE(back);
  ASSERT_EQ(*back, data);
}

TEST(EncoderRoundTrip, ManySizesAndKinds) {
  for (const DataKind& kind : dataKinds()) {
    for (std::size_t n : roundTripSizes()) {
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(n) + " bytes");
      expectRoundTrip(kind.make(n));
    }
  }
}

// Several blocks, matches across block boundaries and beyond LZVN's reach,
// and runs longer than one triple can carry.
TEST(EncoderRoundTrip, LargeInputs) {
  expectRoundTrip(sampleText(1 << 20, 7));
  expectRoundTrip(sampleNoise(300000, 7));
  Bytes mixed = sampleText(200000, 3);
  const Bytes noise = sampleNoise(100000, 3);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 50000, 0);
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 150000);  // a repeat 350000 bytes back
  expectRoundTrip(mixed);
}

// Walks a stream block by block and checks what the format asks of a
// writer, beyond what a decoder verifies. Returns the block kinds in order.
std::string checkedBlockKinds(const Bytes& stream) {
  std::string kinds;
  std::size_t at = 0;
  for (;;) {
    if (stream.size() - at < 4) {
      ADD_FAILURE() << "no end-of-stream block";
      return kinds;
    }
    const std::uint8_t* p = stream.data() + at;
    const std::uint32_t magic = loadLe32(p);
    if (magic == 0x24787662) {
      EXPECT_EQ(at + 4, stream.size()) << "bytes after the end of the stream";
      return kinds + "$";
    }
    if (magic == 0x2d787662) {
      kinds += "-";
      at += 8 + loadLe32(p + 4);
    } else if (magic == 0x6e787662) {
      kinds += "n";
      const std::uint32_t payload = loadLe32(p + 8);
      EXPECT_GT(loadLe32(p + 4), 0u);
      const Bytes end(p + 12 + payload - 8, p + 12 + payload);
      EXPECT_EQ(end, (Bytes{0x06, 0, 0, 0, 0, 0, 0, 0}));
      at += 12 + payload;
    } else if (magic == 0x32787662) {
      kinds += "2";
      EXPECT_EQ(loadLe64(p + 8) >> 63, 0u);
      EXPECT_EQ(loadLe64(p + 16) >> 63, 0u);
      EXPECT_EQ(loadLe64(p + 24) >> 62, 0u);
      const auto h = readV2Header(std::span<const std::uint8_t>(stream).subspan(at));
      if (!h) {
        ADD_FAILURE() << "unreadable v2 header at " << at;
        return kinds;
      }
      EXPECT_EQ(h->literals % 4, 0u);
      EXPECT_EQ(frequencySum(h->literalFreq), 1024u);
      EXPECT_EQ(frequencySum(h->lFreq), 64u);
      EXPECT_EQ(frequencySum(h->mFreq), 64u);
      EXPECT_EQ(frequencySum(h->dFreq), 256u);
      // Decoders may load a word at the start of the L/M/D payload.
      const std::uint8_t* lmd = p + h->headerBytes + h->literalPayloadBytes;
      EXPECT_EQ(Bytes(lmd, lmd + 8), Bytes(8, 0));
      at += h->headerBytes + h->literalPayloadBytes + h->lmdPayloadBytes;
    } else {
      ADD_FAILURE() << "unexpected magic at " << at;
      return kinds;
    }
  }
}

TEST(EncoderBlocks, KindFollowsTheInput) {
  // Block kinds as a pattern: - stored, n LZVN, 2 LZFSE v2, $ end.
  struct Case {
    const char* name;
    Bytes data;
    const char* kinds;
  };
  const Case cases[] = {
      {"empty", {}, R"(-\$)"},
      {"under 8 bytes", sampleText(7), R"(-\$)"},
      {"short text", sampleText(2000), R"(n\$)"},
      {"short noise", sampleNoise(2000), R"(-\$)"},
      {"noise", sampleNoise(20000), R"(-\$)"},
      {"text", sampleText(60000), R"(2\$)"},
      {"text over several blocks", sampleText(400000), R"(222+\$)"},
      {"text then noise",
       [] {
         Bytes b = sampleText(150000);
         const Bytes noise = sampleNoise(120000);
         b.insert(b.end(), noise.begin(), noise.end());
         return b;
       }(),
       R"(2+-+\$)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = encode(c.data);
    const std::string kinds = checkedBlockKinds(stream);
    EXPECT_TRUE(std::regex_match(kinds, std::regex(c.kinds))) << kinds;
    EXPECT_LE(stream.size(), c.data.size() + 12);
    EXPECT_EQ(decodeExactly(stream, c.data.size()), c.data);
  }
}

TEST(EncoderBlocks, StoredInputIsTheMinimalStream) {
  const Bytes stream = encode(Bytes{'a', 'b', 'c'});
  EXPECT_EQ(stream, (Bytes{'b', 'v', 'x', '-', 3, 0, 0, 0, 'a', 'b', 'c', 'b', 'v', 'x', '$'}));
}

// The reference encoder's streams set the bar: ours may not be larger.
TEST(EncoderRatio, TextVectorsCompressAtLeastAsWellAsTheReference) {
  for (const char* name : {"text_98", "text_2000", "text_5000", "text_60000", "text_300000"}) {
    SCOPED_TRACE(name);
    const VectorCase c{name, true, 0};
    const Bytes raw = vectorRaw(c);
    const Bytes stream = encode(raw);
    EXPECT_LE(stream.size(), vectorStream(c).size());
    EXPECT_EQ(decodeExactly(stream, raw.size()), raw);
  }
}

}  // namespace
}  // namespace lzfse::test
