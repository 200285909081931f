#include "pack/Boxes.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "PackFixture.h"
#include "pack/Plain.h"

namespace {

using pack::BoxCoordinates;
using packtest::hex;

// The three lines of the runs example (counts 2, 2, 1): sightings 0 and 1 at
// x 800, y 1600, w 4000, h 480; sightings 2 and 3 (the repeated line, with
// boxes of its own) at 800, 2400, 3200, 480; sighting 4 at 1600, 3200, 800, 400.
const packtest::Bytes exampleBlob =
    hex("1C  C8 01 00 00 00 C8 01  90 03 00 C8 01 00 C8 01  E8 07 00 C7 01 00 D7 04  78 00 00 00 13");

TEST(Boxes, DecodesTheExample) {
  auto content = pack::plain(exampleBlob);
  ASSERT_TRUE(content);
  const std::int32_t counts[] = {2, 2, 1};
  EXPECT_EQ(pack::boxes(*content, counts), (std::vector<BoxCoordinates>{{800, 1600, 4000, 480},
                                                                        {800, 1600, 4000, 480},
                                                                        {800, 2400, 3200, 480},
                                                                        {800, 2400, 3200, 480},
                                                                        {1600, 3200, 800, 400}}));
}

TEST(Boxes, BasesAndWrapping) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> counts;
    const char* content;
    std::vector<BoxCoordinates> boxes;
  } cases[] = {
      // A line without sightings between two others leaves every base alone:
      // the third line's first x is 100 + 5, not 0 + 5.
      {"line without sightings", {1, 0, 1}, "C8 01 0A  00 00  00 00  00 00", {{800, 0, 0, 0}, {840, 0, 0, 0}}},
      // Further sightings of a line follow their predecessor; the next line's
      // first follows the line's first.
      {"within and across lines",
       {3, 1},
       "02 02 02 01  00 00 00 00  00 00 00 00  00 00 00 00",
       {{8, 0, 0, 0}, {16, 0, 0, 0}, {24, 0, 0, 0}, {0, 0, 0, 0}}},
      {"x wraps at 8192 units of 8", {2}, "80 80 01 02  00 00  00 00  00 00", {{0, 0, 0, 0}, {8, 0, 0, 0}}},
      {"negative values wrap too", {1}, "01  00  00  00", {{65528, 0, 0, 0}}},
      {"content ends early", {2}, "C8 01 02  04", {{800, 16, 0, 0}, {808, 0, 0, 0}}},
      {"truncated value", {2}, "C8 01 80", {{800, 0, 0, 0}, {0, 0, 0, 0}}},
      {"no sightings", {0, 0}, "01 02", {}},
      {"negative count", {-3, 1}, "02 04 06 08", {{8, 16, 24, 32}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pack::boxes(hex(c.content), c.counts), c.boxes) << c.what;
}

TEST(Boxes, BoxesAreEqualAndHashOnAllFields) {
  using pack::Box;
  const Box box{"Inbox", 8, 16, 24, 32};
  std::unordered_set<Box> set{box};
  for (const Box& other : {Box{"Inbox!", 8, 16, 24, 32}, Box{"Inbox", 0, 16, 24, 32}, Box{"Inbox", 8, 0, 24, 32},
                           Box{"Inbox", 8, 16, 0, 32}, Box{"Inbox", 8, 16, 24, 0}}) {
    EXPECT_NE(other, box);
    EXPECT_EQ(set.count(other), 0u);
  }
  EXPECT_EQ(set.count(Box{"Inbox", 8, 16, 24, 32}), 1u);
}

TEST(Boxes, CoordinatesScaleToTheScreen) {
  EXPECT_DOUBLE_EQ(pack::boxPosition(0), -0.125);
  EXPECT_DOUBLE_EQ(pack::boxPosition(6553), 6553 / 52428.0 - 0.125);
  EXPECT_DOUBLE_EQ(pack::boxSize(52428), 1.0);
}

}  // namespace
