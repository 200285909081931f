/*
 * Looks up passages in one recording's packed blob by line number and checks the hits, the misses
 * and the rejected blobs. The cursor gets the blob and the recording's last line and derives the
 * first line from them, here 19 - 10 + 1 = 10. A find returns the line count of the passage
 * starting at that line, or 0, and fills in running word counts. A malformed blob makes the cursor
 * unusable, and its finds return 0.
 */
#include "passages/PassageCursor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace passages {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ends = std::vector<std::int32_t>;

// Recording of lines 10 ... 19: a passage at 11 (2 lines: 3 and 1 words),
// then after a gap of 3 lines one at 16 (3 lines: 0, 2, 5 words), in the
// varint form.
const Bytes twoPassages = {10, 2, 1, 4, 3, 1, 3, 7, 0, 2, 5};

TEST(PassageCursor, FindsPassagesByTheirFirstLine) {
  PassageCursor cursor = PassageCursor::open(twoPassages, 19);
  ASSERT_TRUE(cursor.usable());
  EXPECT_EQ(cursor.first(), 10);
  struct Step {
    std::int64_t line;
    std::size_t lines;
    Ends ends;
    const char* fault;
  };
  // One cursor serves all steps, so their order is part of the test: 11 after 16 sends it back.
  // The second start is 11 + 2 lines + a gap of 3 = 16, and its size 7 is 2 * 3 + 1, where the odd
  // bit marks varint counts.
  const Step steps[] = {
      {11, 2, {3, 4}, "byte counts become running sums"},
      {16, 3, {0, 2, 7}, "varint counts after a gap"},
      {11, 2, {3, 4}, "an earlier line sends the cursor back"},
      {12, 0, {}, "a line inside a passage is no passage"},
      {16, 3, {0, 2, 7}, "and the cursor still moves on"},
      {10, 0, {}, "a line before the first passage"},
      {15, 0, {}, "a line in the gap"},
      {16, 3, {0, 2, 7}, "found again after misses"},
      {19, 0, {}, "a line after the last passage"},
  };
  for (const Step& step : steps) {
    // The 99 must be gone after a hit: find replaces the contents and doesn't append to them.
    Ends ends = {99};
    EXPECT_EQ(cursor.find(step.line, ends), step.lines) << step.fault;
    if (step.lines > 0) {
      EXPECT_EQ(ends, step.ends) << step.fault;
    }
  }
}

TEST(PassageCursor, MalformedBlobsFindNothing) {
  // In the sixth blob 200 has its high bit set, so the varint goes on into the 1: 72 + 128 = 200
  // entries. In the seventh the counts 2147483647 and 1 add up to one more than an int32_t holds.
  const Bytes blobs[] = {
      {},
      {10},                                                                          // no passage count
      {10, 2, 1, 4, 3, 1, 3, 7, 0, 2},                                               // last word count missing
      {10, 2, 1, 4, 3, 1, 3, 0x87},                                                  // size cut inside a varint
      {10, 1, 9, 4, 3, 1},                                                           // passage past the last line
      {10, 200, 1, 4, 3, 1},                                                         // more entries than bytes
      {2, 1, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 1},                                 // token positions past 32 bits
      {10, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 4, 3, 1},  // gap wraps around
  };
  for (const Bytes& blob : blobs) {
    PassageCursor cursor = PassageCursor::open(blob, 19);
    EXPECT_FALSE(cursor.usable()) << blob.size() << " bytes";
    Ends ends;
    EXPECT_EQ(cursor.find(11, ends), 0u);
  }
}

TEST(PassageCursor, LineNumbersAtTheEdgesOfTheRange) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Two lines, so the first line is last - 1: max - 1 for the high cursor, min for the low one.
  // With min as the last line it would fall below the range.
  Bytes blob = {2, 1, 0, 4, 1, 1};
  PassageCursor high = PassageCursor::open(blob, max);
  Ends ends;
  ASSERT_TRUE(high.usable());
  EXPECT_EQ(high.find(max - 1, ends), 2u);
  EXPECT_EQ(high.find(max, ends), 0u);
  EXPECT_EQ(high.find(max - 1, ends), 2u) << "the cursor goes back from the very end";
  PassageCursor low = PassageCursor::open(blob, min + 1);
  ASSERT_TRUE(low.usable());
  EXPECT_EQ(low.find(min, ends), 2u);
  EXPECT_FALSE(PassageCursor::open(blob, min).usable()) << "a first line below the range";
}

}  // namespace
}  // namespace passages
