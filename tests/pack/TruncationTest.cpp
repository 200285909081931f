// Every prefix of each example BLOB decodes without reading outside it (run
// under AddressSanitizer to see that), and yields no more than the whole.
#include <gtest/gtest.h>

#include "PackFixture.h"
#include "pack/Boxes.h"
#include "pack/Plain.h"
#include "pack/Runs.h"
#include "pack/TextChunks.h"
#include "pack/Times.h"

namespace {

using packtest::Bytes;
using packtest::hex;

// A copy per prefix, so that a read one byte too far lands outside the heap
// block and the sanitizer reports it.
template <typename Decode>
void everyPrefix(const Bytes& blob, Decode decode) {
  for (std::size_t length = 0; length <= blob.size(); ++length) {
    auto* prefix = new std::uint8_t[length == 0 ? 1 : length];
    std::copy(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length), prefix);
    decode(std::span<const std::uint8_t>(prefix, length), length == blob.size());
    delete[] prefix;
  }
}

TEST(Truncation, EveryPrefixDecodesSafely) {
  everyPrefix(hex("00 00 00 00 00 40 8F 40  80 80 80 80 80 80 02  80 80 80 80 80 80 02  80 80 80 80 80 80 09"),
              [](std::span<const std::uint8_t> bytes, bool whole) {
                auto times = pack::times(bytes, 4);
                EXPECT_LE(times.size(), 4u);
                if (whole) EXPECT_EQ(times.size(), 4u);
              });
  everyPrefix(hex("03 00 00 03 00 04 0A 01 00 02 03 00"), [](std::span<const std::uint8_t> bytes, bool whole) {
    pack::Runs::Table table(bytes);
    auto all = table.all();
    EXPECT_LE(all.runs.size(), 5u);
    pack::Runs::Cursor cursor(table);
    for (std::int64_t line = 0; line < table.lines; ++line) {
      if (!cursor.seek(line)) continue;
      for (pack::Runs::Run run; cursor.next(run);) EXPECT_GE(run.n, 1);
    }
    if (whole) EXPECT_EQ(all.runs.size(), 5u);
  });
  everyPrefix(hex("1C  C8 01 00 00 00 C8 01  90 03 00 C8 01 00 C8 01  E8 07 00 C7 01 00 D7 04  78 00 00 00 13"),
              [](std::span<const std::uint8_t> bytes, bool whole) {
                auto content = pack::plain(bytes);
                EXPECT_EQ(content.has_value(), whole);
                const std::int32_t counts[] = {2, 2, 1};
                // The content's own prefixes: boxes that end early.
                auto boxes = pack::boxes(bytes.size() > 1 ? bytes.subspan(1) : bytes, counts);
                EXPECT_EQ(boxes.size(), 5u);
              });
  everyPrefix(hex("0C  02 05 04 49 6E 62 6F 78 53 61 76 65"), [](std::span<const std::uint8_t> bytes, bool whole) {
    auto chunk = pack::TextChunks::Chunk::decode(bytes);
    EXPECT_EQ(chunk.has_value(), whole);
    if (chunk) EXPECT_EQ(chunk->text(1), "Save");
  });
}

}  // namespace
