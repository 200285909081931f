/*
 * Decodes blobs that pack several lines of text into one chunk, and checks the start offsets, the
 * UTF-8 repair and the refusal of damaged input. Inside its wrapper a chunk holds a line count,
 * one length per line and then the text bytes. The last test ties a chunk to its first line
 * number.
 */
#include "pack/TextChunks.h"

#include <gtest/gtest.h>

#include <limits>

#include "PackFixture.h"

namespace {

using pack::TextChunks::Chunk;
using packtest::hex;

TEST(TextChunks, DecodesTheExample) {
  auto chunk = Chunk::decode(hex("0C  02 05 04 49 6E 62 6F 78 53 61 76 65"));
  ASSERT_TRUE(chunk);
  // Offsets into the 12 content bytes: the count and two lengths take 3, then 3 + 5 = 8 and 8 + 4
  // = 12. The extra last entry marks the end of the final text.
  EXPECT_EQ(chunk->starts, (std::vector<std::int32_t>{3, 8, 12}));
  EXPECT_EQ(chunk->count(), 2u);
  EXPECT_EQ(chunk->text(0), "Inbox");
  EXPECT_EQ(chunk->text(1), "Save");
  // An index past the last line gives an empty text.
  EXPECT_EQ(chunk->text(2), "");
}

TEST(TextChunks, TextsAreRepairedUtf8) {
  struct Case {
    const char* what;
    const char* content;
    std::vector<std::string> texts;
  } cases[] = {
      {"a stray byte",
       "01 03 41 FF 42",
       {"A\xEF\xBF\xBD"
        "B"}},
      // Lengths that cut "é" (C3 A9) in two: each half is replaced.
      {"a sequence split between lines", "02 01 01 C3 A9", {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
      {"an empty line", "02 00 01 41", {"", "A"}},
  };
  for (const auto& c : cases) {
    auto chunk = Chunk::decode(packtest::rawWrapped(hex(c.content)));
    ASSERT_TRUE(chunk) << c.what;
    ASSERT_EQ(chunk->count(), c.texts.size()) << c.what;
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(chunk->text(i), c.texts[i]) << c.what << " " << i;
  }
}

TEST(TextChunks, UndecodableChunksGiveNothing) {
  struct Case {
    const char* what;
    packtest::Bytes blob;
  } cases[] = {
      {"no bytes", {}},
      {"empty content", hex("00")},
      {"lengths past the content", packtest::rawWrapped(hex("02 05 04 49 6E 62 6F 78 53 61 76"))},
      {"more lengths than bytes", packtest::rawWrapped(hex("05 01 01"))},
      {"truncated count", packtest::rawWrapped(hex("80"))},
      {"wrapper that doesn't unwrap", hex("0D  02 05 04 49 6E 62 6F 78 53 61 76 65")},
  };
  for (const auto& c : cases) EXPECT_FALSE(Chunk::decode(c.blob)) << c.what;
}

TEST(TextChunks, StoredChunkHoldsItsLines) {
  auto chunk = Chunk::decode(packtest::chunkBlob({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(chunk);
  // Five lines from 41 on, so 41 to 45 are held.
  pack::TextChunks::Stored stored{41, *chunk};
  EXPECT_FALSE(stored.holds(40));
  EXPECT_TRUE(stored.holds(41));
  EXPECT_TRUE(stored.holds(45));
  EXPECT_FALSE(stored.holds(46));
  // Subtracting 41 from the lowest 64-bit value would overflow, yet the answer must still be no.
  EXPECT_FALSE(stored.holds(std::numeric_limits<std::int64_t>::min()));
}

}  // namespace
