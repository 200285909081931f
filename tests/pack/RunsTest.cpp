#include "pack/Runs.h"

#include <gtest/gtest.h>

#include "PackFixture.h"

namespace {

using pack::Runs::Cursor;
// One sighting's run of frames (a plain `Run` would name testing::Test::Run).
using Sighting = pack::Runs::Run;
using pack::Runs::Table;
using packtest::hex;

// Three lines: line 0 has (0, 5) and (10, 2), line 1 repeats line 0, line 2
// has (3, 1).
const packtest::Bytes example = hex("03 | 00 00 | 03 00 04 0A 01 | 00 | 02 03 00");

struct LineRuns {
  std::int64_t first = -1;
  std::vector<Sighting> runs;
  bool operator==(const LineRuns&) const = default;
};

// One line's sightings through a cursor; first = -1 when it can't be read.
LineRuns read(Cursor& cursor, std::int64_t line) {
  LineRuns result;
  if (!cursor.seek(line)) return result;
  result.first = cursor.firstSighting();
  for (Sighting run; cursor.next(run);) result.runs.push_back(run);
  EXPECT_EQ(static_cast<std::int64_t>(result.runs.size()), cursor.count());
  return result;
}

TEST(Runs, DecodesTheExample) {
  Table table(example);
  EXPECT_EQ(table.lines, 3);
  EXPECT_EQ(table.offsets, std::vector<std::int32_t>{3});
  EXPECT_EQ(table.before, std::vector<std::int32_t>{0});
  auto all = table.all();
  EXPECT_EQ(all.counts, (std::vector<std::int32_t>{2, 2, 1}));
  EXPECT_EQ(all.runs, (std::vector<Sighting>{{0, 5}, {10, 2}, {0, 5}, {10, 2}, {3, 1}}));
}

// Random access in any order gives each line its runs and the number of its
// first sighting; a repeated line (k = 0) gets new numbers for the same runs.
TEST(Runs, CursorReadsLinesInAnyOrder) {
  Table table(example);
  const LineRuns expected[] = {{0, {{0, 5}, {10, 2}}}, {2, {{0, 5}, {10, 2}}}, {4, {{3, 1}}}};
  for (auto order : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 1, 2, 0}, {2, 2}, {1, 2}}) {
    Cursor cursor(table);
    for (int line : order) EXPECT_EQ(read(cursor, line), expected[line]) << "line " << line;
  }
  Cursor cursor(table);
  EXPECT_FALSE(cursor.seek(3));
  EXPECT_FALSE(cursor.seek(-1));
  EXPECT_EQ(read(cursor, 1), expected[1]);  // a refused seek doesn't spoil the cursor
}

// A line read only partly must still be stepped over correctly.
TEST(Runs, CursorStepsOverLinesLeftHalfRead) {
  Table table(example);
  Cursor cursor(table);
  ASSERT_TRUE(cursor.seek(0));
  Sighting run;
  ASSERT_TRUE(cursor.next(run));
  EXPECT_EQ(read(cursor, 2), (LineRuns{4, {{3, 1}}}));
}

// 17 lines make two groups; line 16 is read from the second checkpoint.
// Lines without sightings (k = 1) and repeats count into the checkpoints.
TEST(Runs, SeventeenLinesMakeTwoGroups) {
  std::vector<packtest::Line> lines;
  for (int i = 0; i < 17; ++i) {
    if (i % 5 == 4) {
      lines.push_back(std::nullopt);
    } else if (i % 7 == 6) {
      lines.push_back(std::vector<Sighting>{});
    } else {
      lines.push_back(std::vector<Sighting>{{i, 1}, {i + 100, 3 + i}});
    }
  }
  Table table(packtest::runsBlob(lines));
  ASSERT_EQ(table.lines, 17);
  ASSERT_EQ(table.offsets.size(), 2u);
  auto all = table.all();
  ASSERT_EQ(all.counts.size(), 17u);
  std::int32_t before16 = 0;
  for (int i = 0; i < 16; ++i) before16 += all.counts[static_cast<std::size_t>(i)];
  EXPECT_EQ(table.before[1], before16);

  Cursor fresh(table);
  EXPECT_EQ(read(fresh, 16), (LineRuns{before16, {{16, 1}, {116, 19}}}));
  // Every line by random access agrees with the whole decoding.
  Cursor cursor(table);
  std::size_t sighting = 0;
  for (int i = 0; i < 17; ++i) {
    auto line = read(cursor, i);
    EXPECT_EQ(line.first, static_cast<std::int64_t>(sighting)) << i;
    for (const auto& run : line.runs) EXPECT_EQ(run, all.runs[sighting++]) << i;
  }
  EXPECT_EQ(sighting, all.runs.size());
}

TEST(Runs, EmptyBlobHasNoLines) {
  Table table(std::span<const std::uint8_t>{});
  EXPECT_EQ(table.lines, 0);
  EXPECT_TRUE(table.all().counts.empty());
  EXPECT_TRUE(table.all().runs.empty());
  EXPECT_FALSE(Cursor(table).seek(0));
}

// Seventeen lines without sightings: two groups, the second at position 16.
packtest::Bytes seventeenEmptyLines() {
  return packtest::runsBlob(std::vector<packtest::Line>(17, std::vector<Sighting>{}));
}

// A malformed index leaves a table of no lines, which every reader stops at.
TEST(Runs, MalformedIndexGivesNoLines) {
  auto repeatOpensGroup = seventeenEmptyLines();
  repeatOpensGroup.back() = 0x00;  // line 16, the second group's first line, says k = 0
  auto manySightings = hex("11 | 00 00 10 80 80 80 80 08");
  for (int i = 0; i < 17; ++i) manySightings.push_back(0x01);
  struct Case {
    const char* what;
    packtest::Bytes bytes;
  } cases[] = {
      {"k = 0 at the first line", hex("01 | 00 00 | 00")},
      {"k = 0 at the second group's first line", repeatOpensGroup},
      {"negative position difference", hex("01 | FF FF FF FF FF FF FF FF FF 01 00 | 01")},
      {"negative sightings difference", hex("01 | 00 FF FF FF FF FF FF FF FF FF 01 | 01")},
      {"position beyond 32 bits", hex("01 | 80 80 80 80 08 00 | 01")},
      {"sightings beyond 32 bits", manySightings},
      {"record past the end", hex("02 | 05 00 | 01 01")},
      {"more lines than bytes", hex("09 | 00 00 | 01")},
      {"negative line count", hex("FF FF FF FF FF FF FF FF FF 01")},
      {"truncated index", hex("02 | 00 80")},
  };
  ASSERT_FALSE(Table(seventeenEmptyLines()).malformed);
  for (const auto& c : cases) {
    Table table(c.bytes);
    EXPECT_TRUE(table.malformed) << c.what;
    EXPECT_EQ(table.lines, 0) << c.what;
    EXPECT_TRUE(table.all().counts.empty()) << c.what;
    EXPECT_FALSE(Cursor(table).seek(0)) << c.what;
  }
}

// Records are checked as they are read: the cursor stops for good, and all()
// of such a table is empty rather than partial.
TEST(Runs, MalformedRecordsStopTheCursor) {
  struct Case {
    const char* what;
    const char* bytes;
    std::int64_t line;  // the first line whose runs can't be read
  } cases[] = {
      {"more runs than bytes", "02 | 00 00 | 01 05 00 01", 1},
      {"truncated run", "02 | 00 00 | 01 02 80 80", 1},
      {"negative k", "02 | 00 00 | 01 FF FF FF FF FF FF FF FF FF 01", 1},
      {"f0 beyond 32 bits", "01 | 00 00 | 02 80 80 80 80 08 00", 0},
      {"length beyond 32 bits", "01 | 00 00 | 02 00 FF FF FF FF 07", 0},
      {"sighting numbers beyond 32 bits", "01 | 00 FF FF FF FF 07 | 03 00 00 00 00", 0},
  };
  for (const auto& c : cases) {
    auto bytes = hex(c.bytes);
    Table table(bytes);
    ASSERT_FALSE(table.malformed) << c.what;
    Cursor cursor(table);
    for (std::int64_t line = 0; line < table.lines; ++line) {
      auto runs = read(cursor, line);
      if (line >= c.line) EXPECT_TRUE(runs.runs.empty()) << c.what << " line " << line;
    }
    EXPECT_TRUE(cursor.failed()) << c.what;
    EXPECT_TRUE(table.all().counts.empty()) << c.what;
    EXPECT_TRUE(table.all().runs.empty()) << c.what;
  }
}

}  // namespace
