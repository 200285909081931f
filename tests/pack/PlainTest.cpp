#include "pack/Plain.h"

#include <gtest/gtest.h>

#include "PackFixture.h"

namespace {

using packtest::Bytes;
using packtest::hex;

// An LZFSE stream of one uncompressed block ("bvx-", length, bytes) and the
// end-of-stream block ("bvx$"): longer than its content, so never taken as raw.
Bytes storedStream(const std::string& content) {
  Bytes stream = hex("62 76 78 2D");
  for (int b = 0; b < 4; ++b) stream.push_back(static_cast<std::uint8_t>(content.size() >> (8 * b)));
  stream.insert(stream.end(), content.begin(), content.end());
  for (auto byte : hex("62 76 78 24")) stream.push_back(byte);
  return stream;
}

Bytes wrappedStream(std::uint64_t declared, const std::string& content) {
  Bytes blob;
  packtest::putVarint(blob, declared);
  auto stream = storedStream(content);
  blob.insert(blob.end(), stream.begin(), stream.end());
  return blob;
}

TEST(Plain, UnwrapsRawAndCompressedContent) {
  struct Case {
    const char* what;
    Bytes blob;
    std::optional<Bytes> content;
  } cases[] = {
      {"no bytes", {}, std::nullopt},
      {"declared 0", hex("00"), Bytes{}},
      {"declared 0 with bytes following", hex("00 41 42"), Bytes{}},
      {"raw", hex("03 41 42 43"), hex("41 42 43")},
      // A valid empty stream stored raw: equal lengths mean raw, never a
      // decompression (which would give 0 bytes, not 4).
      {"raw that looks like a stream", hex("04 62 76 78 24"), hex("62 76 78 24")},
      {"compressed", wrappedStream(5, "hello"), hex("68 65 6C 6C 6F")},
      {"compressed to a different length", wrappedStream(6, "hello"), std::nullopt},
      {"not a stream", hex("05 01 02"), std::nullopt},
      {"truncated length", hex("80"), std::nullopt},
      {"negative length", hex("FF FF FF FF FF FF FF FF FF 01 00"), std::nullopt},
      // Far beyond what any stream of these few bytes could decode to: refused
      // without allocating the declared size.
      {"absurd length", wrappedStream(std::uint64_t{1} << 40, "hello"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pack::plain(c.blob), c.content) << c.what;
}

}  // namespace
