// Open recordings in the table: their rows beside the sealed ones in every
// plan shape, the word filter and exact match of a query, and rows of views
// whose boxes run short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Fixture.h"
#include "Sealing.h"
#include "open/OpenView.h"
#include "screen_text/Reading.h"

namespace screen_text_test {
namespace {

// Open boxes keep their fractions of the screen; the sealed form the model
// compares with keeps them in box coordinates, so boxes agree to a step.
constexpr double boxTolerance = 2e-4;

// Ids 5 and 20 lie on either side of the sealed 11 to 14, so rows in recording order begin and end
// with open ones. Recording 5 makes four sightings: "Hello world" in frames 0 to 2, "Draft
// invoice" in 0 and 1, "Hello world" again in frame 3 because its box moved, and "Budget review"
// in 3 and 4.
void addOpenRecordings(Folder& folder) {
  recorder::Recording draft;
  draft.id = 5;
  draft.sealed = false;
  // Overlaps sealed recording 11 (1000 … 1009).
  draft.addFrame(1000.5).boxes = {{{"Hello world", {0.1, 0.1, 0.3, 0.02}}, {"Draft invoice", {0.1, 0.2, 0.3, 0.02}}}};
  draft.addFrame(1001.5).boxes = {{{"Hello world", {0.1, 0.1, 0.3, 0.02}}, {"Draft invoice", {0.1, 0.2, 0.3, 0.02}}}};
  draft.addFrame(1002.5).boxes = {{{"Hello world", {0.1, 0.1, 0.3, 0.02}}}};
  draft.addFrame(1003.5).boxes = {{{"Hello world", {0.5, 0.5, 0.3, 0.02}}, {"Budget review", {0.1, 0.3, 0.3, 0.02}}}};
  draft.addFrame(1004.5).boxes = {{{"Budget review", {0.1, 0.3, 0.3, 0.02}}}};
  folder.add(std::move(draft));

  recorder::Recording far;
  far.id = 20;
  far.sealed = false;
  for (double t : {9000.0, 9001.0, 9002.0}) far.addFrame(t).boxes = {{{"Far away text", {0.2, 0.2, 0.3, 0.02}}}};
  folder.add(std::move(far));
}

// What a reader must find: every recording's rows, open ones placed the way
// the sealing of an open recording places them, ascending by recording.
Rows expectedRows(Folder& folder, const std::function<bool(const ScreenTextRow&)>& keep) {
  std::vector<std::int64_t> ids = folder.ids;
  std::sort(ids.begin(), ids.end());
  Rows rows;
  for (std::int64_t id : ids) {
    const recorder::Recording& recording = folder.store().recording(id);
    auto sealed = recording.sealed ? recording : recorder::sealedForm(recording);
    for (const auto& row : recorder::screenTextRows(sealed))
      if (keep(row)) rows.push_back(row);
  }
  return rows;
}

// Order counts, so a caller whose scan leaves ties open must sort both sides first. The size check
// has to stop the loop, which would otherwise index past a shorter list; it returns from this
// helper only, and the calling test goes on.
void expectSameRows(const Rows& got, const Rows& expected, const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& g = got[i];
    const auto& e = expected[i];
    EXPECT_EQ(std::tie(g.segment, g.line, g.sighting, g.start, g.end, g.text),
              std::tie(e.segment, e.line, e.sighting, e.start, e.end, e.text))
        << what << ", row " << i;
    EXPECT_NEAR(g.x, e.x, boxTolerance) << what << ", row " << i;
    EXPECT_NEAR(g.y, e.y, boxTolerance) << what << ", row " << i;
    EXPECT_NEAR(g.w, e.w, boxTolerance) << what << ", row " << i;
    EXPECT_NEAR(g.h, e.h, boxTolerance) << what << ", row " << i;
  }
}

class OpenRows : public ::testing::Test {
 protected:
  // Runs for each test, so every test gets its own folder and a new handle; the test of kept views
  // relies on nothing having been read before.
  void SetUp() override {
    addSample(folder_);
    addOpenRecordings(folder_);
    folder_.open();
  }
  Folder folder_;
};

TEST_F(OpenRows, OpenRowsJoinTheSealedOnesInEveryPlanShape) {
  struct Case {
    std::string from;
    std::function<bool(const ScreenTextRow&)> keep;
  };
  // Each predicate must repeat its SQL bounds exactly, strict or inclusive. The last case keeps
  // two rows, both open: the moved "Hello world" and "Budget review" start at 1003.5, and no
  // sealed sighting starts between 1003 and 1004.
  const Case cases[] = {
      {"screen_text", [](auto&) { return true; }},
      {"screen_text WHERE segment_id = 5", [](auto& r) { return r.segment == 5; }},
      {"screen_text WHERE segment_id = 20", [](auto& r) { return r.segment == 20; }},
      {"screen_text WHERE start >= 1001 AND \"end\" <= 1003.5",
       [](auto& r) { return r.start >= 1001 && r.end <= 1003.5; }},
      {"screen_text WHERE \"end\" >= 9000", [](auto& r) { return r.end >= 9000; }},
      {"screen_text WHERE start <= 1000.6", [](auto& r) { return r.start <= 1000.6; }},
      {"screen_text WHERE start > 1003 AND start < 1004", [](auto& r) { return r.start > 1003 && r.start < 1004; }},
  };
  for (const auto& c : cases) expectSameRows(tableRows(folder_.index(), c.from), expectedRows(folder_, c.keep), c.from);
}

TEST_F(OpenRows, OrderedScansInterleaveOpenAndSealedRows) {
  for (bool descending : {false, true}) {
    std::string from = std::string("screen_text WHERE start <= 1012 ORDER BY start") + (descending ? " DESC" : "");
    Rows got = tableRows(folder_.index(), from);
    Rows expected = expectedRows(folder_, [](auto& r) { return r.start <= 1012; });
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [&](auto& a, auto& b) {
      return descending ? a.start > b.start : a.start < b.start;
    })) << from;
    // Rows with equal starts may come in any order. Recording and sighting together name one row,
    // so sorting both sides by them removes that freedom and lets the rows be compared one by one.
    auto key = [](const ScreenTextRow& r) { return std::make_tuple(r.segment, r.sighting); };
    auto byKey = [&](auto& a, auto& b) { return key(a) < key(b); };
    std::sort(got.begin(), got.end(), byKey);
    std::sort(expected.begin(), expected.end(), byKey);
    expectSameRows(got, expected, from);
    // Recording 5 starts inside recording 11: their rows must mix.
    Rows ordered = tableRows(folder_.index(), from);
    auto firstOpen = std::find_if(ordered.begin(), ordered.end(), [](auto& r) { return r.segment == 5; });
    // lastOpen is a reverse iterator whose base() points one past the last open row, so the range
    // searched runs from the first open row through the last. Open rows start from 1000.5 to
    // 1003.5, and recording 11 has rows starting at 1001 and 1002 between them.
    auto lastOpen = std::find_if(ordered.rbegin(), ordered.rend(), [](auto& r) { return r.segment == 5; });
    ASSERT_NE(firstOpen, ordered.end());
    EXPECT_TRUE(std::any_of(firstOpen, lastOpen.base(), [](auto& r) { return r.segment == 11; })) << from;
  }
}

TEST_F(OpenRows, AQueryKeepsTheMatchingLinesOfOpenRecordings) {
  auto textHas = [](const std::string& word) {
    // The word is captured by value because the returned predicate outlives the argument. Finding
    // it anywhere in the text agrees with a whole-word match only while no sample line has a
    // searched word inside a longer one.
    return [word](const ScreenTextRow& r) {
      std::string lower = r.text;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      return lower.find(word) != std::string::npos;
    };
  };
  expectSameRows(tableRows(folder_.index(), "screen_text('hello')"), expectedRows(folder_, textHas("hello")), "hello");
  expectSameRows(tableRows(folder_.index(), "screen_text('invoice')"), expectedRows(folder_, textHas("invoice")),
                 "open and sealed invoices");
  expectSameRows(tableRows(folder_.index(), "screen_text('hello') WHERE segment_id = 5"),
                 expectedRows(folder_, [&](auto& r) { return r.segment == 5 && textHas("hello")(r); }),
                 "a query in a named open recording");
  EXPECT_TRUE(tableRows(folder_.index(), "screen_text('world hello draft')").empty())
      << "every word must be in one line";

  // One job lists the two matching lines of the open recording, ascending.
  ScreenTextTable::Reading reading(folder_.handle()->core().shared_from_this());
  reading.query = "budget OR hello";
  reading.plan(5);
  ASSERT_FALSE(reading.failure) << *reading.failure;
  ASSERT_EQ(reading.jobs.size(), 1u);
  auto view = folder_.index().core().openRecordings().open(5);
  ASSERT_TRUE(view);
  std::vector<std::int64_t> expected;
  for (std::size_t i = 0; i < view->lines.size(); ++i)
    if (view->lines[i] != "Draft invoice") expected.push_back(static_cast<std::int64_t>(i));
  EXPECT_EQ(reading.jobs[0].lines, expected);
  EXPECT_FALSE(reading.jobs[0].place);
}

TEST_F(OpenRows, AnOpenRecordingOutsideTheBoundsIsNeverPlaced) {
  ASSERT_FALSE(run(folder_.index().core().db(), "SELECT * FROM screen_text WHERE start >= 8000").error);
  EXPECT_EQ(folder_.index().core().openRecordings().keptViews().count(5), 0u) << "recording 5 ends before 8000";
  // Recording 20 runs from 9000 to 9002 and has to be read. This shows that a statement does leave
  // its views in keptViews; without it the zero for recording 5 would prove nothing.
  EXPECT_EQ(folder_.index().core().openRecordings().keptViews().count(20), 1u);
  ASSERT_FALSE(run(folder_.index().core().db(), "SELECT * FROM screen_text('hello') WHERE start >= 8000").error);
  EXPECT_EQ(folder_.index().core().openRecordings().keptViews().count(5), 0u);
}

// Views made by hand, put where the handle keeps them: the rows follow the
// view's lists, whatever they hold.
TEST_F(OpenRows, RowsFollowTheViewEvenWhenItsBoxesRunShort) {
  AgentIndex& index = folder_.index();
  auto placed = index.core().openRecordings().open(5);
  ASSERT_TRUE(placed);
  auto view = std::make_shared<open_recordings::OpenView>(*placed);
  view->times = {10, 11, 12, 13, 14, 15};
  view->lines = {"zero", "one", "two", "three", "four"};
  // Each entry is line, first frame and frame count, and rectangles belong to entries by position.
  // {4, 5, 1} is the last frame, at time 15; {1, 4, 3} needs frame 6 while the times end at frame
  // 5, so it gives no row.
  view->sightings = {{0, 0, 2}, {2, 1, 1}, {2, 3, 2}, {4, 5, 1}, {1, 4, 3}};            // the last runs past the frames
  view->rects = {{0.1, 0.1, 0.2, 0.02}, {0.2, 0.2, 0.2, 0.02}, {0.3, 0.3, 0.2, 0.02}};  // none for the fourth
  index.core().openRecordings().keepView(5, view);

  Outcome outcome =
      run(index.core().db(), "SELECT line, start, \"end\", text, x, y, w, h FROM screen_text WHERE segment_id = 5");
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.rows.size(), 4u) << "the sighting past the last frame is left out";
  const auto& fourth = outcome.rows[3];
  EXPECT_EQ(fourth[0].integer, 4);
  EXPECT_EQ(fourth[1].real, 15);
  EXPECT_EQ(fourth[3].text, "four");
  for (int c = 4; c < 8; ++c) EXPECT_EQ(fourth[c].type, SQLITE_NULL) << "no rectangle, no box";
  // Exact, unlike the comparisons with the model: the view's fractions reach the row without
  // passing through box units.
  EXPECT_EQ(outcome.rows[2][4].real, 0.3);

  ScreenTextTable::Reading reading(folder_.handle()->core().shared_from_this());
  struct Case {
    std::vector<std::int64_t> lines;
    std::vector<std::int64_t> sightings;
  };
  const Case cases[] = {{{2}, {1, 2}}, {{9}, {}}, {{0, 4, 9}, {0, 3}}, {{}, {}}};
  for (const auto& c : cases) {
    std::vector<std::int64_t> got;
    for (const auto& row : reading.openRows({5, std::nullopt, c.lines, 10, 15})) got.push_back(row.sighting);
    EXPECT_EQ(got, c.sightings) << ::testing::PrintToString(c.lines);
  }

  // Sightings in line order, as placing leaves them: the rows of the lines
  // asked for come from the view's index of each line's sightings, and are
  // those a pass over every sighting finds, in the same order.
  auto ordered = std::make_shared<open_recordings::OpenView>(*view);
  ordered->sightings = {{0, 0, 2}, {1, 4, 3}, {1, 5, 1}, {3, 1, 1}, {3, 3, 2}, {3, 6, 1}, {4, 5, 1}};
  ordered->rects.clear();
  auto rowsOf = [&](const std::vector<std::int64_t>& lines) {
    std::vector<std::pair<std::int64_t, double>> got;
    for (const auto& row : reading.openRows({5, std::nullopt, lines, 10, 15}))
      got.emplace_back(row.sighting, row.start);
    return got;
  };
  const std::vector<std::int64_t> asked[] = {{3}, {1, 4}, {4, 1, 1, 9, -1}, {2}, {0, 1, 2, 3, 4}};
  for (const auto& lines : asked) {
    // With lineStarts empty, openRows passes over every sighting. The round before has filled it,
    // so it is cleared ahead of each first reading; indexLines then fills it in the same object
    // the handle keeps.
    ordered->lineStarts.clear();
    index.core().openRecordings().keepView(5, ordered);
    auto passOverAll = rowsOf(lines);
    ordered->indexLines();
    ASSERT_EQ(ordered->lineStarts.size(), ordered->lines.size() + 1);
    EXPECT_EQ(rowsOf(lines), passOverAll) << ::testing::PrintToString(lines);
    // Two empty answers would agree, so a request for several lines must find something; only a
    // request for a single line, such as {2}, may come back empty.
    EXPECT_FALSE(passOverAll.empty() && lines.size() > 1) << ::testing::PrintToString(lines);
  }
}

// A handle that answers statement after statement while the recorder goes
// on: an open recording that grows into a statement's time bounds is found,
// however the recording looked when it was last read.
TEST(OpenOnly, ARecordingThatGrowsIntoTheBoundsIsFoundByTheSameHandle) {
  Folder folder;
  recorder::Recording draft;
  draft.id = 20;
  draft.sealed = false;
  for (double t : {9000.0, 9001.0}) draft.addFrame(t).boxes = {{{"Far away text", {0.2, 0.2, 0.3, 0.02}}}};
  recorder::Recording& growing = folder.add(std::move(draft));
  AgentIndex& index = folder.open();
  const std::string from = "screen_text WHERE start >= 9005";
  // Makes the handle read the recording while it ends at 9001, so an answer remembered from here
  // would miss the later frame.
  EXPECT_EQ(tableRows(index, "screen_text WHERE start >= 8000").size(), 1u);
  EXPECT_TRUE(tableRows(index, from).empty());

  growing.addFrame(9010.0).boxes = {{{"Later text", {0.2, 0.4, 0.3, 0.02}}}};
  // Writes through the store and not through Folder::open, which would make a new handle.
  folder.store().write();
  Rows rows = tableRows(index, from);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Later text");
}

TEST(OpenOnly, AMalformedExpressionFailsWithoutSealedRecordings) {
  Folder folder;
  addOpenRecordings(folder);
  AgentIndex& index = folder.open();
  EXPECT_EQ(run(index.core().db(), "SELECT * FROM screen_text('hello')").rows.size(), 2u);
  // engineMessage gives "" for a well formed expression, so "no error" keeps a statement that
  // succeeds from matching it.
  EXPECT_EQ(run(index.core().db(), "SELECT * FROM screen_text('hello AND')").error.value_or("no error"),
            engineMessage("hello AND"));
  EXPECT_EQ(run(index.core().db(), "SELECT * FROM screen_text('\"hello')").error.value_or("no error"),
            engineMessage("\"hello"));
}

}  // namespace
}  // namespace screen_text_test
