// The rows of sealed recordings, for every shape of plan, against the
// recorder model's sightings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "Fixture.h"
#include "pack/Store.h"
#include "screen_text/Reading.h"

namespace screen_text_test {
namespace {

// The tests of this suite share one sample folder, built once, because googletest makes a new
// fixture object for each test. They must only read it: a change made by one would show in the
// next. Tests that damage the store build folders of their own instead.
class SealedRows : public ::testing::Test {
 protected:
  // The sample is added before the folder is opened, and index() may be used only after that.
  static void SetUpTestSuite() {
    folder_ = new Folder();
    addSample(*folder_);
    folder_->open();
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  Folder& folder() { return *folder_; }
  AgentIndex& index() { return folder_->index(); }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and null outside
  // that span.
  static Folder* folder_;
};
Folder* SealedRows::folder_ = nullptr;

// Each case states its condition twice, as SQL for the table and as a C++ predicate for the model,
// and the two must select the same rows. When a case changes, both halves have to change together.
TEST_F(SealedRows, EveryPlanShapeGivesTheModelsRows) {
  using Keep = std::function<bool(const ScreenTextRow&)>;
  struct Case {
    std::string from;
    Keep keep;  // the rows SQLite's own comparison keeps
  };
  // Strict and inclusive forms are both listed because they share a plan bit, so the difference
  // between < and <= has to survive by other means. The pairs of upper bounds on start check that
  // the bound the table doesn't take is still applied: with start <= 7000 AND start < 1001, rows
  // from 1001 to 7000 must not slip through. Text such as '13' or '1010' has to compare as a
  // number, because the columns are declared numeric.
  const Case cases[] = {
      {"screen_text", [](auto&) { return true; }},
      {"screen_text WHERE segment_id = 12", [](auto& r) { return r.segment == 12; }},
      {"screen_text WHERE segment_id = 99", [](auto&) { return false; }},
      {"screen_text WHERE segment_id = '13'", [](auto& r) { return r.segment == 13; }},
      {"screen_text WHERE start <= 1003", [](auto& r) { return r.start <= 1003; }},
      {"screen_text WHERE start < 1003", [](auto& r) { return r.start < 1003; }},
      {"screen_text WHERE \"end\" >= 1010", [](auto& r) { return r.end >= 1010; }},
      {"screen_text WHERE \"end\" > 1010", [](auto& r) { return r.end > 1010; }},
      {"screen_text WHERE start >= 1005", [](auto& r) { return r.start >= 1005; }},
      {"screen_text WHERE start > 1005", [](auto& r) { return r.start > 1005; }},
      {"screen_text WHERE \"end\" <= 1008", [](auto& r) { return r.end <= 1008; }},
      {"screen_text WHERE \"end\" < 1008", [](auto& r) { return r.end < 1008; }},
      {"screen_text WHERE start >= 1002 AND \"end\" <= 1015", [](auto& r) { return r.start >= 1002 && r.end <= 1015; }},
      {"screen_text WHERE start <= 1006 AND \"end\" >= 1006", [](auto& r) { return r.start <= 1006 && r.end >= 1006; }},
      {"screen_text WHERE start < 5 AND start <= 7000", [](auto&) { return false; }},
      {"screen_text WHERE start <= 7000 AND start < 1001", [](auto& r) { return r.start < 1001; }},
      {"screen_text WHERE segment_id = 12 AND start >= 1009",
       [](auto& r) { return r.segment == 12 && r.start >= 1009; }},
      {"screen_text WHERE segment_id = 11 AND \"end\" < 1000.5",
       [](auto& r) { return r.segment == 11 && r.end < 1000.5; }},
      // Bounds that are no numbers: SQLite orders every number before any
      // text or blob, and NULL compares as unknown.
      {"screen_text WHERE start <= 'abc'", [](auto&) { return true; }},
      {"screen_text WHERE start >= 'abc'", [](auto&) { return false; }},
      {"screen_text WHERE \"end\" < x'00'", [](auto&) { return true; }},
      {"screen_text WHERE \"end\" >= '1010'", [](auto& r) { return r.end >= 1010; }},
      {"screen_text WHERE start <= '1003.0'", [](auto& r) { return r.start <= 1003; }},
      {"screen_text WHERE start <= NULL", [](auto&) { return false; }},
      {"screen_text WHERE start <= 'abc' AND \"end\" >= 5000", [](auto& r) { return r.end >= 5000; }},
  };
  for (const auto& c : cases) EXPECT_EQ(tableRows(index(), c.from), folder().modelRows(c.keep)) << c.from;
}

// Ordered scans: starts never go back, and every row is one of the model's.
TEST_F(SealedRows, OrderedScansReleaseRowsByStart) {
  struct Case {
    std::string from;
    bool descending;
    std::size_t limit;  // 0: none
    std::function<bool(const ScreenTextRow&)> keep;
  };
  const Case cases[] = {
      {"screen_text ORDER BY start", false, 0, [](auto&) { return true; }},
      {"screen_text ORDER BY start DESC", true, 0, [](auto&) { return true; }},
      {"screen_text ORDER BY start LIMIT 4", false, 4, [](auto&) { return true; }},
      {"screen_text ORDER BY start DESC LIMIT 3", true, 3, [](auto&) { return true; }},
      {"screen_text WHERE \"end\" >= 1004 AND start <= 3003 ORDER BY start DESC LIMIT 6", true, 6,
       [](auto& r) { return r.end >= 1004 && r.start <= 3003; }},
      {"screen_text WHERE segment_id = 13 ORDER BY start", false, 0, [](auto& r) { return r.segment == 13; }},
  };
  // Rows with equal starts may come in either order, so whole results can't be compared directly.
  // Three checks replace that: the starts match the sorted model, each row exists in the model,
  // and no row comes twice.
  for (const auto& c : cases) {
    Rows rows = tableRows(index(), c.from);
    Rows model = folder().modelRows(c.keep);
    std::vector<double> starts;
    for (const auto& row : model) starts.push_back(row.start);
    std::sort(starts.begin(), starts.end());
    if (c.descending) std::reverse(starts.begin(), starts.end());
    // The limit is cut after sorting, as in SQL. The min keeps resize from padding the list with
    // zeros when the model has fewer rows than the limit.
    if (c.limit) starts.resize(std::min(c.limit, starts.size()));

    std::vector<double> got;
    for (const auto& row : rows) {
      got.push_back(row.start);
      EXPECT_NE(std::find(model.begin(), model.end(), row), model.end()) << c.from << ": not a model row";
    }
    EXPECT_EQ(got, starts) << c.from;
    // Segment and sighting together identify a row. Without this check, a scan that returned one
    // of two rows with equal starts twice and lost the other would still pass.
    std::set<std::pair<std::int64_t, std::int64_t>> distinct;
    for (const auto& row : rows) distinct.insert({row.segment, row.sighting});
    EXPECT_EQ(distinct.size(), rows.size()) << c.from << ": a row came twice";
  }
}

// A statement that reads only some columns gets exactly those right, without
// text, boxes or times being decoded for the others.
TEST_F(SealedRows, PartialColumnsAreServedRight) {
  Rows model = folder().modelRows();
  using Key = std::tuple<std::int64_t, std::int64_t, std::string, double>;
  // Puts the model's rows into the form the statements select: a part that isn't asked for becomes
  // "" or 0, like the literals in the SQL. The weights fold the four box values into one number,
  // so that swapped columns change the sum. The SQL adds in the same order, which lets the doubles
  // be compared exactly.
  auto project = [](const Rows& rows, int what) {
    std::vector<Key> keys;
    for (const auto& r : rows)
      keys.emplace_back(r.segment, r.line, what == 1 ? r.text : "",
                        what == 2 ? r.x + r.y * 10 + r.w * 100 + r.h * 1000 : 0);
    return keys;
  };
  struct Case {
    std::string sql;
    int what;  // 0 segment and line, 1 with text, 2 with the box
  };
  const Case cases[] = {
      {"SELECT segment_id, line, '', 0 FROM screen_text", 0},
      {"SELECT segment_id, line, text, 0 FROM screen_text", 1},
      {"SELECT segment_id, line, '', x + y * 10 + w * 100 + h * 1000 FROM screen_text", 2},
  };
  for (const auto& c : cases) {
    Outcome outcome = run(index().core().db(), c.sql);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    std::vector<Key> got;
    for (const auto& v : outcome.rows) got.emplace_back(v[0].integer, v[1].integer, v[2].text, v[3].real);
    EXPECT_EQ(got, project(model, c.what)) << c.sql;
  }
  // count(*) uses no column, so nothing needs decoding, yet the scan must still step over every
  // sighting.
  Outcome count = run(index().core().db(), "SELECT count(*) FROM screen_text");
  ASSERT_FALSE(count.error);
  EXPECT_EQ(count.rows[0][0].integer, static_cast<std::int64_t>(model.size()));
}

// Converts a row of the reading into the model's type so the two can be compared. The check is an
// EXPECT because ASSERT can't be used in a function that returns a value; the fallbacks below then
// keep a missing part from being dereferenced.
ScreenTextRow modelShape(const ScreenTextTable::Row& row) {
  EXPECT_TRUE(row.text && row.rect) << "a completed row has its text and box";
  return {row.segment,
          row.line,
          row.sighting,
          row.start,
          row.end,
          row.text ? *row.text : "",
          row.rect ? row.rect->x : 0,
          row.rect ? row.rect->y : 0,
          row.rect ? row.rect->width : 0,
          row.rect ? row.rect->height : 0};
}

// Rows served without text, box and times are completed by late() to the
// same row a full read gives.
TEST_F(SealedRows, LateCompletesARowServedWithoutItsParts) {
  ScreenTextTable::Reading reading(folder().handle()->core().shared_from_this());
  // With the three wants off, the loop first checks that the parts are absent and then has late()
  // supply them, so the final comparison can't pass on values that were there from the start.
  reading.wantsText = reading.wantsBoxes = reading.wantsTimes = false;
  reading.plan(std::nullopt);
  ASSERT_FALSE(reading.failure);
  // The position stands before the first row, so that the first advance() moves it to index 0. It
  // is a valid index into rows only after advance() has returned true.
  reading.at = -1;
  Rows completed;
  while (reading.advance()) {
    const auto& row = reading.rows[static_cast<std::size_t>(reading.at)];
    EXPECT_FALSE(row.text);
    EXPECT_FALSE(row.rect);
    // A start of 0 shows that times were not decoded, as the sample's recordings start far later.
    EXPECT_EQ(row.start, 0);
    completed.push_back(modelShape(reading.late(row)));
  }
  EXPECT_EQ(completed, folder().modelRows());
  EXPECT_FALSE(reading.wantsText || reading.wantsBoxes || reading.wantsTimes) << "late() restores the wants";
}

// Lines are read in the order the job lists them; going back restarts at
// the runs table's checkpoint and still numbers sightings right.
TEST_F(SealedRows, ListedLinesComeInTheirOrder) {
  ScreenTextTable::Reading reading(folder().handle()->core().shared_from_this());
  auto place = index().core().store()->lines(13);
  ASSERT_TRUE(place);
  Rows model = folder().modelRows([](auto& r) { return r.segment == 13; });
  struct Case {
    std::vector<std::int64_t> lines;
  };
  // The lists go backwards, jump about and name lines such as -1 that the model doesn't have,
  // which add no rows. The last list is empty and must give no rows, rather than the whole
  // recording.
  const Case cases[] = {{{7, 3}}, {{35, 0, 17, 16, 15, 39}}, {{39, 40, -1, 2}}, {{}}};
  for (const auto& c : cases) {
    ScreenTextTable::Job job{13, *place, c.lines, place->start, place->end};
    Rows got;
    for (const auto& row : reading.sealedRows(job, *index().core().store(), false)) got.push_back(modelShape(row));
    Rows expected;
    for (std::int64_t line : c.lines)
      for (const auto& row : model)
        if (row.line == line) expected.push_back(row);
    EXPECT_EQ(got, expected) << "lines " << ::testing::PrintToString(c.lines);
  }
}

TEST_F(SealedRows, TheQueryColumnAndTheTableFunctionAgree) {
  Rows viaFunction = tableRows(index(), "screen_text('invoice')");
  Rows viaColumn = tableRows(index(), "screen_text WHERE query = 'invoice'");
  // The model accepts the letters anywhere in the lowered text, unlike hasWord in
  // QueryPlanTest.cpp, which demands word edges. A sample line with a longer word containing
  // "invoice" would therefore count as a match here.
  Rows model = folder().modelRows([](auto& r) {
    std::string lower = r.text;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return lower.find("invoice") != std::string::npos;
  });
  EXPECT_EQ(viaFunction, model);
  EXPECT_EQ(viaColumn, model);
  // The column gives back the expression as it was written, capital included, and the same on each
  // row, so DISTINCT leaves a single one.
  Outcome query = run(index().core().db(), "SELECT DISTINCT query FROM screen_text('Invoice')");
  ASSERT_FALSE(query.error);
  ASSERT_EQ(query.rows.size(), 1u);
  EXPECT_EQ(query.rows[0][0].text, "Invoice");
  Outcome none = run(index().core().db(), "SELECT query FROM screen_text WHERE segment_id = 11 LIMIT 1");
  ASSERT_EQ(none.rows.size(), 1u);
  EXPECT_EQ(none.rows[0][0].type, SQLITE_NULL) << "no query given, none shown";
}

TEST_F(SealedRows, RowidsJoinBackToTheirRow) {
  Outcome outcome = run(index().core().db(),
                        "SELECT a.rowid, b.text FROM screen_text a JOIN screen_text b ON b.rowid = a.rowid "
                        "WHERE a.segment_id = 13 AND a.line = 7");
  ASSERT_FALSE(outcome.error) << *outcome.error;
  // Without a row the loop below would check nothing and rows[0] would not exist.
  ASSERT_FALSE(outcome.rows.empty());
  for (const auto& row : outcome.rows) EXPECT_EQ(row[1].text, "Row 7 of the long recording");
  // The recording's id sits above the low 32 bits of the rowid, so rows of recording 13 have
  // rowids from 55834574848 (13 times 2^32) up to 60129542143.
  EXPECT_EQ(outcome.rows[0][0].integer >> 32, 13);
}

}  // namespace
}  // namespace screen_text_test

namespace screen_text_test {
namespace {

// Stored bytes are untrusted: a recording whose BLOBs are damaged gives fewer
// rows or emptier ones, never an error or a read out of bounds, and the
// other recordings are read as usual.
TEST(DamagedRecordings, ReadWithoutFailing) {
  struct Case {
    const char* damage;                                // run on the index before it is opened
    std::function<bool(const ScreenTextRow&)> intact;  // rows still read as the model says
  };
  // Each predicate excludes the damaged recording, so what it still returns is not compared. The
  // other recordings must match the model exactly.
  const Case cases[] = {
      {"DELETE FROM seg_boxes WHERE segment_id = 12", [](auto& r) { return r.segment != 12; }},
      {"UPDATE seg_boxes SET boxes = x'05ff' WHERE segment_id = 12", [](auto& r) { return r.segment != 12; }},
      {"UPDATE seg_sight SET runs = x'ffffffffffffffffff01' WHERE segment_id = 12",
       [](auto& r) { return r.segment != 12; }},
      {"UPDATE seg_sight SET runs = substr(runs, 1, length(runs) - 3) WHERE segment_id = 13",
       [](auto& r) { return r.segment != 13; }},
      {"UPDATE seg_times SET times = x'0000' WHERE segment_id = 11", [](auto& r) { return r.segment != 11; }},
      {"UPDATE seg_times SET times = substr(times, 1, 12) WHERE segment_id = 11",
       [](auto& r) { return r.segment != 11; }},
      {"UPDATE seg_text SET chunk = x'7f01' WHERE id = (SELECT first FROM seg_lines WHERE segment_id = 14)",
       [](auto& r) { return r.segment != 14; }},
      {"UPDATE seg_lines SET lines = 1000000, frames = -5 WHERE segment_id = 12",
       [](auto& r) { return r.segment != 12; }},
  };
  for (const auto& c : cases) {
    // Damage stays in the store, so each case starts from a new folder. The order matters: write()
    // creates the rows that the statement changes, and open() comes last so that the index reads
    // them damaged.
    Folder folder;
    addSample(folder);
    folder.store().write();
    ASSERT_EQ(sqlite3_exec(folder.store().index().connection(), c.damage, nullptr, nullptr, nullptr), SQLITE_OK)
        << c.damage;
    AgentIndex& index = folder.open();
    // 0 stands for the whole table and 12 for that recording alone. Where 12 is the damaged one,
    // both sides of the comparison are empty and the pass checks only that the scan succeeds; in
    // the other cases recording 12 must come back whole.
    for (std::int64_t only : {0, 12}) {
      std::string from = only ? "screen_text WHERE segment_id = " + std::to_string(only) : "screen_text";
      auto kept = [&](const ScreenTextRow& r) { return c.intact(r) && (!only || r.segment == only); };
      Rows intact;
      for (const auto& row : tableRows(index, from))
        if (kept(row)) intact.push_back(row);
      EXPECT_EQ(intact, folder.modelRows(kept)) << c.damage << " / " << from;
    }
    // These two statements take other paths over the same damage: an ordered scan that decodes
    // every column, and an aggregate that needs text and boxes but no times. Only the absence of
    // an error is checked, since the damaged recording's rows may differ.
    EXPECT_FALSE(run(index.core().db(), "SELECT * FROM screen_text ORDER BY start DESC").error) << c.damage;
    EXPECT_FALSE(run(index.core().db(), "SELECT count(*), sum(length(text)), sum(x) FROM screen_text").error)
        << c.damage;
  }
}

// A recording without stored boxes: every sighting gets the zero box.
TEST(DamagedRecordings, MissingBoxesReadAsTheZeroBox) {
  Folder folder;
  addSample(folder);
  folder.store().write();
  sqlite3_exec(folder.store().index().connection(), "DELETE FROM seg_boxes WHERE segment_id = 12", nullptr, nullptr,
               nullptr);
  AgentIndex& index = folder.open();
  // DISTINCT folds the sightings together, so exactly one row means that the recording still has
  // rows and that they all share one box.
  Outcome boxes = run(index.core().db(), "SELECT DISTINCT x, y, w, h FROM screen_text WHERE segment_id = 12");
  ASSERT_FALSE(boxes.error);
  ASSERT_EQ(boxes.rows.size(), 1u);
  // The zero box reads as x and y of -0.125 with no width or height, not as a box at 0. The value
  // is exactly -1/8, so comparing doubles for equality is sound.
  EXPECT_EQ(boxes.rows[0][0].real, -0.125);
  EXPECT_EQ(boxes.rows[0][1].real, -0.125);
  EXPECT_EQ(boxes.rows[0][2].real, 0);
  EXPECT_EQ(boxes.rows[0][3].real, 0);
}

}  // namespace
}  // namespace screen_text_test
