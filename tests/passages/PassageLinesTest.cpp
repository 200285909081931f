// The line rules against a real FTS5 passage table.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "passages/PassageIndex.h"

namespace passage_tests {
namespace {

using passages::offerPassages;
using passages::PassageQuery;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::int64_t>;

// One search over a fresh index holding all the recordings. The expected line numbers are compared
// as an ordered list, so they have to be ascending and free of duplicates.
struct Case {
  std::vector<Recorded> recordings;
  std::string expression;
  Lines expected;
  const char* fault;
};

// Recordings are numbered from line 10, passages cover every line unless said.
Recorded passage(std::vector<std::string> lines, std::int64_t first = 10) {
  // The count is taken first because the braces below are evaluated left to right: the lines are
  // moved away before the passage's length is read.
  std::size_t count = lines.size();
  return Recorded{first, std::move(lines), {{0, count}}};
}

// `words` written `times` times, blank-separated.
std::string repeated(const std::string& words, int times) {
  // repeated("alpha", 3) gives "alpha alpha alpha", which FTS5 reads as three terms that must all
  // match.
  std::string expression;
  for (int i = 0; i < times; ++i) expression += (i ? " " : "") + words;
  return expression;
}

TEST(PassageLines, Rules) {
  const Case cases[] = {
      {{passage({"alpha one", "two three", "four alpha"})}, "alpha", {10, 12}, "one term: the lines holding it"},
      {{passage({"one alpha", "beta two", "three"})},
       "\"alpha beta\"",
       {10, 11},
       "a phrase from the last word of a line takes the next line too"},
      {{passage({"one alpha", "beta two", "three"})}, "alpha*", {10}, "a prefix is one phrase"},
      {{passage({"alpha one", "two alpha", "alpha three"}), passage({"two x", "alpha y"}, 20)},
       "^alpha",
       {10, 12, 21},
       "line starts only, also in a passage that doesn't start with the term"},
      {{passage({"x alpha beta", "y"})}, "^\"alpha beta\"", {}, "a phrase not at a line start"},
      {{passage({"one alpha", "beta two"})}, "alpha beta", {}, "all terms split over two lines"},
      {{passage({"one alpha", "alpha beta", "beta"})}, "alpha beta", {11}, "all terms on one line"},
      {{passage({"alpha gamma", "alpha only", "gamma"})}, "alpha NOT gamma", {11}, "the excluded term on the line"},
      {{passage({"alpha beta", "beta", "alpha beta gamma"})}, "alpha AND beta NOT gamma", {10}, "two wanted terms"},
      {{passage({"one two"}), passage({"alpha", "beta"}, 20)}, "alpha OR beta", {20, 21}, "any term"},
      {{passage({"gamma alpha", "beta x"})},
       "\"alpha beta\" gamma",
       {10, 11},
       "all terms: lines crossed by a phrase count as one group"},
      {{passage({"x alpha", "beta y", "gamma"})},
       "\"alpha beta\" gamma",
       {},
       "a crossing group still needs every term"},
      {{passage({"x alpha", "beta gamma"})},
       "\"alpha beta\" NOT gamma",
       {},
       "an excluded term inside a crossing group"},
      {{passage({"x alpha", "beta y", "gamma"})},
       "\"alpha beta\" NOT gamma",
       {10, 11},
       "an excluded term outside the crossing group"},
      {{passage({"alpha x", "beta y", "beta gamma"})}, "alpha OR beta gamma", {10, 12}, "other: judged line by line"},
      {{passage({"x alpha", "beta y"})},
       "\"alpha beta\" OR zeta eta",
       {10, 11},
       "other: a crossing group is judged whole"},
      {{passage({"alpha x", "y beta", "gamma"})}, "alpha NOT beta OR gamma", {10, 12}, "other: NOT with OR"},
      {{passage({"alpha x", "y alpha beta"})}, "^alpha beta", {}, "other: a caret with more terms"},
      {{passage({"alpha x beta", "y alpha beta"})}, "^alpha beta", {10}, "other: a caret line start"},
      {{passage({"alpha x beta", "y"})}, "NEAR(alpha beta, 1)", {10}, "other: NEAR within a line"},
      {{passage({"x alpha", "beta y"})}, "NEAR(alpha beta, 1)", {}, "other: NEAR across lines is no line's"},
      {{passage({"alpha x", "y"})}, "text:alpha", {10}, "other: a column filter"},
      {{passage({"gamma alpha", "beta x", "alpha beta gamma"})},
       "\"alpha beta\" gamma \"alpha beta\"",
       {10, 11, 12},
       "a repeated phrase: its crossing group and its line both count"},
      {{passage({"x alpha", "beta alpha", "beta y"})},
       "\"alpha beta\" \"alpha beta\" y",
       {11, 12},
       "one phrase crossing twice: only the group holding every phrase"},
      {{passage({"alpha x alpha", "y", "x alpha"})},
       repeated("alpha", 100),
       {10, 12},
       "a hundred copies of a word are judged and give the word's lines"},
      {{passage({"alpha beta", "beta", "x alpha beta"})},
       repeated("alpha beta", 40),
       {10, 12},
       "eighty phrases, two words repeated: the lines holding both"},
      {{Recorded{10, {"alpha", "beta", "alpha beta", "alpha"}, {{0, 2}, {2, 2}}, true}},
       "alpha",
       {10, 12, 13},
       "word counts in the varint form"},
      {{Recorded{10, {"one", "alpha x", "y", "z alpha", "alpha"}, {{1, 2}, {3, 2}}}},
       "alpha",
       {11, 13, 14},
       "passages after a gap"},
      {{passage({"alpha", "x"}, 10), passage({"y", "alpha"}, 30000), passage({"alpha"}, 90000)},
       "alpha",
       {10, 30001, 90000},
       "recordings near and far apart"},
  };
  for (const Case& c : cases) {
    PassageIndex index;
    for (const Recorded& r : c.recordings) index.add(r);
    auto lines = index.lines(c.expression);
    ASSERT_TRUE(lines.ok()) << c.fault << ": " << lines.error();
    EXPECT_EQ(lines.value(), c.expected) << c.fault << ": " << c.expression;
  }
}

TEST(PassageLines, ManyWordsPerLineUseVarintCounts) {
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += "w" + std::to_string(i) + " ";
  PassageIndex index;
  index.add(Recorded{10, {longLine + "alpha", "x", "alpha"}, {{0, 3}}, true});
  auto lines = index.lines("alpha");
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_THAT(lines.value(), ElementsAre(10, 12));
}

TEST(PassageLines, RangeRestrictsPassages) {
  PassageIndex index;
  index.add(passage({"alpha", "alpha"}, 10));
  index.add(passage({"alpha", "alpha"}, 20));
  auto lines = index.lines("alpha", pack::LineRange{20, 20});
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_THAT(lines.value(), ElementsAre(20, 21));
}

TEST(PassageLines, PassageWithoutEntryGivesNothing) {
  PassageIndex index;
  // This recording doesn't contain alpha, so a line in the result could only come from the two
  // stray documents. FTS5 matches both, but no recorded passage starts at their row ids.
  index.add(passage({"x", "y", "z"}, 10));
  index.addDocument(11, "alpha\nalpha");  // 11 lies inside the passage at 10, not at its start
  index.addDocument(50, "alpha");         // past every recording
  auto lines = index.lines("alpha");
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_THAT(lines.value(), IsEmpty());
}

TEST(PassageLines, MalformedBlobGivesNoLinesForItsRecording) {
  const std::vector<std::uint8_t> blobs[] = {
      {},                     // empty
      {3, 1, 0, 6, 1, 1},     // word counts cut short
      {3, 1, 0, 0x86},        // size cut inside a varint
      {3, 1, 2, 6, 1, 1, 1},  // passage runs past the recording's last line
      {3, 9, 0, 6, 1, 1, 1},  // more entries than bytes
      {3, 1, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1},     // sums past 32 bits
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1, 0, 6, 1, 1, 1},  // first line below 64 bits
  };
  for (const auto& blob : blobs) {
    PassageIndex index;
    index.add(passage({"alpha", "alpha", "alpha"}, 10));
    index.add(passage({"alpha", "beta"}, 20));
    index.putPassages(12, blob);
    auto lines = index.lines("alpha");
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_THAT(lines.value(), ElementsAre(20)) << "blob of " << blob.size() << " bytes";
  }
}

TEST(PassageLines, MissingSegPassagesGivesNoLines) {
  PassageIndex index;
  index.add(passage({"alpha", "x"}));
  // Without this table matches can't be turned into lines. That counts as an empty result, whereas
  // a missing FTS5 table is a failure.
  index.store->exec("DROP TABLE seg_passages");
  auto lines = index.lines("alpha");
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_THAT(lines.value(), IsEmpty());
}

TEST(PassageLines, EngineErrorsAreFailures) {
  PassageIndex index;
  index.add(passage({"alpha", "x"}));
  // The syntax error has to be provoked while the table still exists, or the missing table would
  // be reported instead. Both messages are the engine's own text.
  auto syntax = index.lines("alpha AND");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error(), "fts5: syntax error near \"\"");
  index.store->exec("DROP TABLE passage_fts_1");
  auto missing = index.lines("alpha");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no such table: passage_fts_1");
}

// The passage statement always visits rows in ascending row id; a statement
// of the test's own visits them backwards, which sends the BLOB cursor back
// and the recorded lines out of order.
TEST(PassageLines, RowsOutOfOrder) {
  PassageIndex index;
  // Passages start at 10, 12 and 20, so the rows arrive as 20, 12, 10. The step from 12 to 10 goes
  // back within one blob, since both passages belong to the recording that ends at 13.
  index.add(Recorded{10, {"alpha", "x", "alpha y", "alpha"}, {{0, 2}, {2, 2}}});
  index.add(passage({"z", "alpha"}, 20));
  // SQLite resolves passage_each when it compiles the statement, so this has to come before the
  // prepare below.
  ASSERT_TRUE(offerPassages(*index.store));
  PassageQuery query(*index.store, "alpha");
  auto backwards = index.store->prepared(
      "SELECT passage_each(passage_fts_1) FROM passage_fts_1 WHERE passage_fts_1 MATCH ?1 ORDER BY rowid DESC");
  backwards.bindText(1, "alpha");
  index.store->sink->each = [&](const Fts5ExtensionApi* api, Fts5Context* context) { query.row(api, context); };
  // The rows' values aren't needed: stepping calls passage_each, which hands each match to the
  // query through the sink.
  while (backwards.next()) {
  }
  // The callback refers to the local query, so it must not stay in the store's sink beyond this
  // test.
  index.store->sink->each = nullptr;
  query.clearPosition();
  EXPECT_TRUE(query.state().unsorted);
  auto lines = query.finish();
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_THAT(lines.value(), ElementsAre(10, 12, 13, 21));
}

TEST(PassageLines, ManyNearInstancesMakeEveryLineACandidate) {
  struct NearCase {
    int instances;
    Lines alone;
  };
  for (const NearCase& c : {NearCase{24, {10, 11, 12}}, NearCase{23, {10}}}) {
    std::string words;
    for (int i = 0; i < c.instances; ++i) words += i % 2 ? " beta" : " alpha";
    PassageIndex index;
    index.add(passage({words, "zzz", "yyy"}));
    PassageQuery query(*index.store, "NEAR(alpha beta, 2)");
    auto lines = index.run(query);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(query.state().alone, c.alone) << c.instances << " instances";
    EXPECT_THAT(lines.value(), ElementsAre(10));
  }
}

TEST(PassageLines, CandidatesAreCollectedOncePerLineAndGroup) {
  PassageIndex index;
  index.add(passage({"alpha alpha beta", "x alpha", "beta y alpha", "beta"}));
  PassageQuery query(*index.store, "alpha OR \"alpha beta\" x");
  auto lines = index.run(query);
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_EQ(query.state().alone, (Lines{10, 11, 12}));
  EXPECT_THAT(query.spans(),
              ElementsAre(std::pair<std::int64_t, std::int64_t>{11, 2}, std::pair<std::int64_t, std::int64_t>{12, 2}));
  EXPECT_THAT(lines.value(), ElementsAre(10, 11, 12, 13));
}

TEST(PassageLines, ClearingThePositionLeavesNoReadOpen) {
  PassageIndex index;
  index.add(passage({"alpha", "x"}));
  PassageQuery query(*index.store, "alpha");
  auto lines = index.run(query);
  ASSERT_TRUE(lines.ok());
  // With every statement reset, the connection holds no read and another
  // connection may write.
  sqlite3_stmt* busy = sqlite3_next_stmt(index.store->db, nullptr);
  // Walks every prepared statement of the connection, including those the store or the query may
  // keep. A statement that was stepped but not reset counts as busy, and the message shows its
  // SQL.
  for (; busy; busy = sqlite3_next_stmt(index.store->db, busy))
    EXPECT_FALSE(sqlite3_stmt_busy(busy)) << sqlite3_sql(busy);
}

}  // namespace
}  // namespace passage_tests
