/*
 * Checks the decoder of one frame's text on bytes built in memory, without a database. A decoded
 * box holds a rectangle and a number into Texts, which is shared between calls and grows as new
 * texts are met. The tests therefore look at both results: the boxes, and which texts were
 * numbered, also when decoding is refused.
 */
#include "open/FrameText.h"

#include <gtest/gtest.h>

#include "ByteWriter.h"
#include "WrittenText.h"

namespace open_recordings {
namespace {

using opentest::againstBase;
using opentest::selfContained;
using opentest::Written;

// A text against a base made of references only, which the recorder would
// never write when they point beyond the base.
std::vector<std::uint8_t> references(const std::vector<std::uint64_t>& list) {
  recorder::ByteWriter out;
  out.varint(list.size());
  for (std::uint64_t reference : list) out.varint(reference);
  return out.take();
}

// The twelve values of the three rectangles all differ, so a swapped column or box shows in a
// comparison.
const Rect kR1{0.1, 0.2, 0.3, 0.04};
const Rect kR2{0.5, 0.6, 0.25, 0.03};
const Rect kR3{0.7, 0.8, 0.125, 0.02};

TEST(FrameTextTest, SelfContainedBoxesKeepTheirOrderAndColumns) {
  Texts texts;
  auto boxes = decode(selfContained({{"Inbox", kR1}, {"  ", kR2}, {"Save", kR3}}), texts);
  ASSERT_TRUE(boxes);
  // The blank text keeps its box but gets -1 and uses up no number, so "Save" is 1 and not 2.
  EXPECT_EQ(*boxes, (std::vector<NumberedBox>{{0, kR1}, {-1, kR2}, {1, kR3}}));
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"Inbox", "Save"}));
}

TEST(FrameTextTest, AgainstABaseCopiesReferencedBoxesAndNumbersNewOnes) {
  Texts texts;
  const Written written = {{"Inbox", kR1}, {"Save", kR2}};
  auto base = decode(selfContained(written), texts);
  ASSERT_TRUE(base);
  auto boxes =
      decode(againstBase({{"Save", kR2}, {"Open", kR3}, {"Inbox", kR1}, {"Inbox", kR2}}, written), *base, texts);
  ASSERT_TRUE(boxes);
  // "Inbox" at kR2 is not a box of the base, yet its text already has number 0, so "Open" is the
  // one text added.
  EXPECT_EQ(*boxes, (std::vector<NumberedBox>{{1, kR2}, {2, kR3}, {0, kR1}, {0, kR2}}));
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"Inbox", "Save", "Open"}));
}

TEST(FrameTextTest, UndecodableTextsGiveNothingAndNumberNothing) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<NumberedBox> base = {{0, kR1}, {1, kR2}};
  auto valid = againstBase({{"Inbox", kR1}, {"New", kR3}}, {{"Inbox", kR1}, {"Save", kR2}});
  std::vector<std::uint8_t> trailingMissing(valid.begin(), valid.end() - 1);
  // The base has two boxes and 0 stands for a new box, so 2 is the highest valid reference and 3
  // the first one beyond.
  const std::vector<Case> cases = {
      {"a reference beyond the base's boxes", references({3})},
      {"a reference far beyond", references({1, 1ull << 40})},
      {"a rectangle column cut short", trailingMissing},
      {"more boxes declared than bytes", {0xFF, 0xFF, 0x03, 0x00}},
      {"a text length beyond the end", {0x01, 0x00, 0x7F, 'a'}},
      {"a truncated varint", {0x80}},
      {"nothing at all", {}},
  };
  for (const Case& c : cases) {
    // Starts with the two texts the base's numbers 0 and 1 stand for. If "New" were numbered
    // before the cut column is noticed, the size would be 3.
    Texts texts;
    texts.number("Inbox");
    texts.number("Save");
    EXPECT_FALSE(decode(c.bytes, base, texts)) << c.name;
    EXPECT_EQ(texts.texts.size(), 2u) << c.name;
  }
}

TEST(FrameTextTest, NoBoxesAgainstABaseIsAnEmptyList) {
  Texts texts;
  const std::vector<NumberedBox> base = {{0, kR1}};
  auto boxes = decode(references({}), base, texts);
  ASSERT_TRUE(boxes);
  EXPECT_TRUE(boxes->empty());
  EXPECT_TRUE(texts.texts.empty());
}

TEST(FrameTextTest, EveryTruncationOfAValidTextIsRefused) {
  const std::vector<NumberedBox> base = {{0, kR1}, {1, kR2}};
  auto self = selfContained({{"Inbox", kR1}, {"Save", kR2}});
  auto against = againstBase({{"Save", kR2}, {"Open", kR3}, {"Inbox", kR1}}, {{"Inbox", kR1}, {"Save", kR2}});
  for (std::size_t length = 0; length < self.size(); ++length) {
    Texts texts;
    EXPECT_FALSE(decode(std::span(self.data(), length), texts)) << length;
    EXPECT_TRUE(texts.texts.empty()) << length;
  }
  for (std::size_t length = 0; length < against.size(); ++length) {
    Texts texts;
    EXPECT_FALSE(decode(std::span(against.data(), length), base, texts)) << length;
    EXPECT_TRUE(texts.texts.empty()) << length;
  }
}

TEST(FrameTextTest, IllFormedUtf8IsRepaired) {
  Texts texts;
  auto boxes = decode(selfContained({{std::string("a\xFF"
                                                  "b"),
                                      kR1}}),
                      texts);
  ASSERT_TRUE(boxes);
  // The byte FF occurs nowhere in UTF-8 and becomes U+FFFD, which is EF BF BD. The literals are
  // split because "b" would otherwise be read as another hex digit.
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                   "b"}));
}

}  // namespace
}  // namespace open_recordings
