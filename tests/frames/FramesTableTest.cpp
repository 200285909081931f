// The frames table: sealed and open frames as one table, with constraints and
// ordering pushed into the generated SQL.
#include "frames/FramesTable.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Store.h"
#include "console/AgentIndex.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

// Builds small recording stores in a temporary folder, opens them through an AgentIndex and checks
// what SQL on the frames table returns. The fixture supplies a store whose main and recent
// databases overlap, and most of its tests compare rows with fixed values or with a reference
// query on the real tables. Others read the query plan, which shows the index string the table
// chose for its scan. The statementText tests then turn such strings into SQL without a database.
// The last tests open folders whose recent file is missing or unreadable.
std::vector<std::string> column(const AgentIndex::Answer& answer, std::size_t c = 0) {
  std::vector<std::string> values;
  for (const auto& row : answer.rows) values.push_back(row[c].value_or("NULL"));
  return values;
}

// Sealed recordings 1 and 2 (3 frames each), open recording 3 (2 frames), and
// recording 2's frames also left in the recent file after sealing.
class FramesTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::Store store(folder.path());
    auto& sealed = store.addSealed(1);
    // Context ids run 40, 41, 42 here and again in recording 2, so a filter on context_id alone
    // matches frames of both recordings and the time limit has something left to do.
    for (int f = 0; f < 3; ++f) sealed.addFrame(100.0 + f).contextId = 40 + f;
    // Recording 2 is sealed while its frames stay in the recent file.
    auto& later = store.addOpen(2);
    for (int f = 0; f < 3; ++f) later.addFrame(200.0 + f).contextId = 40 + f;
    auto& open = store.addOpen(3);
    open.addFrame(350.0).boxes = {{"Draft", {0.1, 0.2, 0.1, 0.02}}};
    open.addFrame(351.5);
    store.write();
    // Sealing comes after write, so recording 2 has already been stored as open. Its three frames
    // then exist in both databases, and a union without the sealed check would count 11 frames
    // instead of 8.
    store.seal(2, true);
    index = AgentIndex::open(folder.str());
    ASSERT_TRUE(index);
    // A failed assertion in SetUp skips the test body, so no test dereferences a null index or
    // passes without the recent database.
    ASSERT_TRUE(index->hasRecent());
  }
  AgentIndex::Answer run(const std::string& statement) { return index->run(statement, {}, -1); }
  // Column 3 of EXPLAIN QUERY PLAN is the detail text. Each plan step becomes one line, so
  // comparing the whole string also proves that no further step, such as a sort, was added.
  std::string plan(const std::string& statement) {
    std::string text;
    for (const auto& row : run("EXPLAIN QUERY PLAN " + statement).rows) text += row[3].value_or("") + "\n";
    return text;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the index before the folder
  // it was opened from goes away.
  TempFolder folder;
  std::shared_ptr<AgentIndex> index;
};

TEST_F(FramesTableTest, ListsSealedFramesThenOpenOnesOfUnsealedRecordings) {
  EXPECT_EQ(column(run("SELECT count(*) FROM frames")), std::vector<std::string>{"8"});
  EXPECT_EQ(column(run("SELECT time FROM frames WHERE segment_id = 2 ORDER BY time")),
            (std::vector<std::string>{"200.0", "201.0", "202.0"}));
  EXPECT_EQ(column(run("SELECT time FROM frames WHERE segment_id = 3")), (std::vector<std::string>{"350.0", "351.5"}));
}

TEST_F(FramesTableTest, PushedConstraintsGiveWhatSqliteWouldFind) {
  // Each statement once through the table and once straight on the real
  // tables, where SQLite does all the filtering itself.
  const char* conditions[] = {
      "segment_id = 1 AND frame_index >= 1",
      "time > 150 AND time <= 351.5",
      "id = 2",
      "context_id = 41 AND time < 300",
      "segment_id = NULL",
      "display_id = 1 AND win_w > 0",  // not pushed: SQLite filters
      "segment_id = '1'",              // compared with the column's own affinity
      "ocr_state = 1 AND segment_id > 1",
  };
  const std::string reference =
      "SELECT id, time FROM (SELECT * FROM main.frames UNION ALL SELECT * FROM recent.frames r WHERE NOT EXISTS "
      "(SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1)) WHERE ";
  // Both sides sort by id because SQL promises no row order without it, and the two queries may
  // well scan differently.
  for (const char* condition : conditions) {
    auto ours = run(std::string("SELECT id, time FROM frames WHERE ") + condition + " ORDER BY id");
    auto theirs = run(reference + condition + " ORDER BY id");
    EXPECT_EQ(ours.rows, theirs.rows) << condition;
  }
}

TEST_F(FramesTableTest, EachScanReadsTheColumnsItUses) {
  // Two scans with the same index string and different columns, in one
  // statement and in the next: every value read is the real one.
  const std::string reference =
      "(SELECT * FROM main.frames UNION ALL SELECT * FROM recent.frames r WHERE NOT EXISTS "
      "(SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1))";
  const std::string join = " a JOIN TABLE b ON b.segment_id = a.segment_id AND b.frame_index = a.frame_index + 1";
  // The table goes in twice: once in front of the join text and once in place of the TABLE marker,
  // giving "frames a JOIN frames b ON ...". The id expression is a parameter because the reference
  // is a subquery, which has no rowid of its own to compare with.
  auto pairs = [&](const std::string& table, const std::string& id) {
    std::string from = table + join;
    from.replace(from.find("TABLE"), 5, table);
    return run("SELECT a.time, b.context_id, " + id + " FROM " + from + " ORDER BY a.id").rows;
  };
  EXPECT_EQ(pairs("frames", "a.rowid"), pairs(reference, "a.id"));
  EXPECT_EQ(run("SELECT segment_id, frame_index, time, context_id, ocr_state, input, win_x, win_y, win_w, win_h, "
                "display_id FROM frames ORDER BY id")
                .rows,
            run("SELECT segment_id, frame_index, time, context_id, ocr_state, input, win_x, win_y, win_w, win_h, "
                "display_id FROM " +
                reference + " ORDER BY id")
                .rows);
}

TEST_F(FramesTableTest, RowidIsTheId) {
  EXPECT_EQ(run("SELECT id, rowid FROM frames WHERE rowid = 2").rows,
            run("SELECT id, id FROM frames WHERE id = 2").rows);
  // After "INDEX 0:" comes the index string: a column position, then an operator letter. Here 0e
  // means column 0, id, tested for equality, so a rowid constraint is encoded as one on id.
  EXPECT_EQ(plan("SELECT * FROM frames WHERE rowid = 2"), "SCAN frames VIRTUAL TABLE INDEX 0:0e\n");
}

TEST_F(FramesTableTest, OrderByTimeOrIdIsConsumed) {
  EXPECT_EQ(column(run("SELECT time FROM frames ORDER BY time DESC LIMIT 3")),
            (std::vector<std::string>{"351.5", "350.0", "202.0"}));
  // 1e is segment_id =, 3h is time >=, and o3d orders by column 3 descending. The exact match also
  // shows that SQLite adds no sorting step, so the scan itself must deliver the rows in order.
  EXPECT_EQ(plan("SELECT * FROM frames WHERE segment_id = 1 AND time >= 5 ORDER BY time DESC"),
            "SCAN frames VIRTUAL TABLE INDEX 0:1e3ho3d\n");
  EXPECT_EQ(plan("SELECT * FROM frames ORDER BY id"), "SCAN frames VIRTUAL TABLE INDEX 0:o0a\n");
  // Two terms, or another column: SQLite sorts.
  EXPECT_NE(plan("SELECT * FROM frames ORDER BY time, id").find("TEMP B-TREE"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM frames ORDER BY segment_id").find("TEMP B-TREE"), std::string::npos);
}

// The id condition and twelve on time make thirteen. The string holds 0g and eleven 3g, and the
// newline in the search proves that it ends there. What isn't pushed is left for SQLite to check,
// and since all frame times are 100 or later, the count must still be 8.
TEST_F(FramesTableTest, AtMostTwelveConstraintsArePushed) {
  std::string where = "id > 0";
  for (int i = 0; i < 12; ++i) where += " AND time > " + std::to_string(i);
  std::string chosen = plan("SELECT * FROM frames WHERE " + where);
  EXPECT_NE(chosen.find("INDEX 0:0g3g3g3g3g3g3g3g3g3g3g3g\n"), std::string::npos) << chosen;
  EXPECT_EQ(column(run("SELECT count(*) FROM frames WHERE " + where + " AND time > 11.5")),
            std::vector<std::string>{"8"});
}

TEST_F(FramesTableTest, ValuesPassThroughUnchanged) {
  auto answer = run("SELECT typeof(id), typeof(time), typeof(input), typeof(context_id) FROM frames WHERE id = 1");
  ASSERT_EQ(answer.rows.size(), 1u);
  EXPECT_EQ(answer.rows[0], (std::vector<std::optional<std::string>>{"integer", "real", "null", "integer"}));
}

TEST(FramesStatement, GeneratedText) {
  const std::string columns =
      "id, segment_id, frame_index, time, context_id, ocr_state, input, win_x, win_y, win_w, win_h, display_id";
  // Both halves of the union use the same ?1 and ?2, so one set of bound values serves both. The
  // ordering stands once, after the union, and names its column by position counted from 1: column
  // 3 in the index string becomes ORDER BY 4.
  EXPECT_EQ(FramesTable::statementText("1e3ho3d", true),
            "SELECT " + columns + " FROM main.frames WHERE segment_id = ?1 AND time >= ?2 UNION ALL SELECT " + columns +
                " FROM recent.frames r WHERE NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id "
                "AND s.sealed = 1) AND segment_id = ?1 AND time >= ?2 ORDER BY 4 DESC");
  EXPECT_EQ(FramesTable::statementText("", false), "SELECT " + columns + " FROM main.frames");
  EXPECT_EQ(FramesTable::statementText("0m5l", false),
            "SELECT " + columns + " FROM main.frames WHERE id <= ?1 AND ocr_state < ?2");
  EXPECT_EQ(FramesTable::statementText("2g7", false),  // a lone last character is ignored
            "SELECT " + columns + " FROM main.frames WHERE frame_index > ?1");
  // Only the columns a scan may read are selected; id and the ordering
  // column always are, and every column keeps its place.
  EXPECT_EQ(FramesTable::statementText("1eo3a", false, std::uint64_t{1} << 5),
            "SELECT id, NULL, NULL, time, NULL, ocr_state, NULL, NULL, NULL, NULL, NULL, NULL FROM main.frames "
            "WHERE segment_id = ?1 ORDER BY 4 ASC");
  EXPECT_EQ(FramesTable::statementText("", true, 0),
            "SELECT id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM main.frames UNION ALL "
            "SELECT id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM recent.frames r WHERE "
            "NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1)");
  // A string that can't be read gives no statement: x is no known operator, and in ee a letter
  // stands where the column belongs.
  EXPECT_EQ(FramesTable::statementText("1x", false), std::nullopt);
  EXPECT_EQ(FramesTable::statementText("ee", true), std::nullopt);
}

// An index with one sealed frame and no recent database.
void writeIndexAlone(const TempFolder& folder) {
  recorder::Store store(folder.path());
  store.addSealed(1).addFrame(10.0);
  store.write();
  // Removal has to follow write and come before the index is opened, since opening looks at which
  // files are there.
  std::filesystem::remove(folder / "kestrin-recent.sqlite");
}

TEST(FramesWithoutRecent, ListsOnlyTheIndexFrames) {
  TempFolder folder;
  writeIndexAlone(folder);
  auto index = AgentIndex::open(folder.str());
  ASSERT_TRUE(index);
  // A missing recent file is no error: the index opens and frames lists the main database alone.
  EXPECT_FALSE(index->hasRecent());
  EXPECT_EQ(column(index->run("SELECT count(*) FROM frames", {}, -1)), std::vector<std::string>{"1"});
}

// Leaving it out would answer without the open recordings as if there were
// none.
TEST(FramesWithoutRecent, ARecentFileThatIsNotADatabaseIsRefused) {
  TempFolder folder;
  writeIndexAlone(folder);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // open reads it. The file must not be empty, because SQLite accepts a zero-length file as an
  // empty database.
  std::ofstream(folder / "kestrin-recent.sqlite") << std::string(4096, 'z');
  try {
    AgentIndex::open(folder.str());
    // Reached only if open returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(),
              "Can't read " + (folder / "kestrin-recent.sqlite").string() + ": file is not a database.");
  }
}

}  // namespace
