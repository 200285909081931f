// The index as written: the pack schema exactly as the store declares it, and
// sealed recordings read back through plain SQL and the store's decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Failure.h"
#include "IndexWriter.h"
#include "Model.h"
#include "base/Sqlite.h"
#include "pack/Runs.h"
#include "pack/Schema.h"
#include "pack/TextChunks.h"
#include "pack/Times.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

// A connection separate from the writer's sees only what has been committed, so the checks can't
// pass on rows still in an open transaction.
sql::Connection openRead(const std::filesystem::path& path) {
  return sql::Connection::open(path.string(), SQLITE_OPEN_READONLY);
}

// Every value is fetched as text, so expected values are strings too, and reals carry their
// decimal point, as in "11000.0". A statement that can't be prepared records a failure and gives
// no rows.
std::vector<std::vector<std::string>> rows(sqlite3* db, const std::string& text) {
  std::vector<std::vector<std::string>> result;
  sql::Statement statement = sql::Statement::prepare(db, text);
  EXPECT_TRUE(statement) << sql::errorMessage(db) << " in " << text;
  if (!statement) return result;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    auto& row = result.emplace_back();
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) row.push_back(sql::columnText(statement.get(), i));
  }
  return result;
}

// Reads the first column only. A failed prepare just gives an empty result, which callers notice
// through .at(0) or by checking how much they decoded.
std::vector<std::vector<std::uint8_t>> blobs(sqlite3* db, const std::string& text) {
  std::vector<std::vector<std::uint8_t>> result;
  sql::Statement statement = sql::Statement::prepare(db, text);
  while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.get(), 0));
    // Copied at once, because the next step invalidates the pointer.
    result.emplace_back(bytes, bytes + sqlite3_column_bytes(statement.get(), 0));
  }
  return result;
}

// The marker makes a missing row show up in a comparison as a readable value instead of an
// out-of-range access.
std::string one(sqlite3* db, const std::string& text) {
  auto all = rows(db, text);
  return all.empty() || all[0].empty() ? "<none>" : all[0][0];
}

// A recording with `lines` lines over `frames` frames, one sighting per line.
recorder::Recording recordingOf(std::int64_t id, int frames, int lines) {
  recorder::Recording recording;
  recording.id = id;
  // Times depend on id and frame, so that each row can be traced to its source: frame 3 of
  // recording 12 is at 12006, with stamp 4.
  for (int f = 0; f < frames; ++f) recording.addFrame(1000.0 * static_cast<double>(id) + 2.0 * f).stamp = f + 1;
  // Lines take the frames in turn, so `frames` must not be 0 when there are lines. With no lines
  // the loop is skipped and the recording has frames but no text.
  for (int k = 0; k < lines; ++k) {
    recording.addLine("r" + std::to_string(id) + " line " + std::to_string(k))
        .sightings.push_back({k % frames, 1, recorder::boxOf({0.1, 0.03 * k, 0.3, 0.02})});
  }
  return recording;
}

TEST(IndexWriter, WritesThePackSchemaAsTheStoreDeclaresIt) {
  TempFolder folder;
  recorder::IndexWriter writer(folder / "kestrin.sqlite");
  auto db = openRead(folder / "kestrin.sqlite");
  // A copy, since the further tables are appended to it.
  std::vector<std::string> statements = pack::schema::packTables;
  statements.insert(statements.end(), pack::schema::furtherTables.begin(), pack::schema::furtherTables.end());
  int tables = 0;
  for (const std::string& statement : statements) {
    const std::string create = "CREATE TABLE IF NOT EXISTS ";
    // Only plain tables are compared; statements that begin in another way are passed over.
    if (statement.rfind(create, 0) != 0) continue;
    // The name is what stands between the prefix and the first parenthesis, so a blank before the
    // parenthesis would end up in the name and the lookup would find nothing.
    std::string name = statement.substr(create.size(), statement.find('(') - create.size());
    // SQLite keeps the text from its first keyword to the end, without the
    // IF NOT EXISTS and the semicolon.
    std::string kept = "CREATE TABLE " + statement.substr(create.size(), statement.size() - create.size() - 1);
    EXPECT_EQ(one(db.get(), "SELECT sql FROM sqlite_master WHERE name = '" + name + "'"), kept);
    ++tables;
  }
  // Guards the loop itself: if the declarations began differently, every statement would be
  // skipped and no comparison could fail.
  EXPECT_EQ(tables, 11);
  EXPECT_EQ(one(db.get(), "SELECT value FROM store_state WHERE key = 'mode'"), "packs");
  // Before anything is sealed, the next line number is 1 and the generation 0.
  EXPECT_EQ(one(db.get(), "SELECT next || ' ' || generation FROM numbering"), "1 0");
  // The frames table has the twelve shown columns first, then link and stamp.
  EXPECT_EQ(one(db.get(), "SELECT group_concat(name, ' ') FROM pragma_table_info('frames')"),
            "id segment_id frame_index time context_id ocr_state input win_x win_y win_w win_h display_id link stamp");
}

TEST(IndexWriter, SealsRecordingsWithConsecutiveLineNumbersAcrossParts) {
  TempFolder folder;
  recorder::IndexWriter writer(folder / "kestrin.sqlite", {.partSize = 2, .chunkLines = 8});
  // With two recordings to a part, a and b fill part 0 and c has to open part 1. b has no lines,
  // which tests a recording that takes a place in a part but no line numbers.
  auto a = recordingOf(11, 5, 3), b = recordingOf(12, 4, 0), c = recordingOf(13, 6, 20);
  const recorder::Recording* first[] = {&a, &b};
  auto totals = writer.seal(first);
  EXPECT_EQ(totals.recordings, 2);
  EXPECT_EQ(totals.lines, 3);
  writer.seal(c);  // a second batch: numbering goes on, the full part is left

  auto db = openRead(folder / "kestrin.sqlite");
  // Case: rows of seg_lines (b has no text, so no row), its part rotation and numbering.
  EXPECT_EQ(
      rows(db.get(),
           "SELECT first, segment_id, lines, sightings, frames, part, start, \"end\" FROM seg_lines ORDER BY first"),
      (std::vector<std::vector<std::string>>{{"1", "11", "3", "3", "5", "0", "11000.0", "11008.0"},
                                             {"4", "13", "20", "20", "6", "1", "13000.0", "13010.0"}}));
  // 1 + 3 + 20 lines gives 24 as the next number, while the generation counts the two calls of
  // seal(), not the three recordings.
  EXPECT_EQ(one(db.get(), "SELECT next || ' ' || generation FROM numbering"), "24 2");
  // Part 0 holds two recordings although only one of them has a row in seg_lines: b counts towards
  // the part size.
  EXPECT_EQ(one(db.get(), "SELECT group_concat(part || ':' || recordings, ' ') FROM parts"), "0:2 1:1");
  EXPECT_EQ(
      one(db.get(),
          "SELECT group_concat(segment_id || ':' || frames || ':' || part || ':' || version, ' ') FROM seg_times"),
      "11:5:0:1 12:4:0:1 13:6:1:1");
  EXPECT_EQ(one(db.get(), "SELECT group_concat(id || ':' || sealed || ':' || frames, ' ') FROM segments"),
            "11:1:5 12:1:4 13:1:6");
  EXPECT_EQ(one(db.get(), "SELECT count(*) FROM frames"), "15");
  EXPECT_EQ(
      one(db.get(),
          "SELECT group_concat(frame_index || '@' || time || '#' || stamp, ' ') FROM frames WHERE segment_id = 12"),
      "0@12000.0#1 1@12002.0#2 2@12004.0#3 3@12006.0#4");
  // Each part has its own full-text table: the 3 lines of a are in the first, the 20 of c in the
  // second.
  EXPECT_EQ(one(db.get(), "SELECT count(*) FROM line_fts_0") + " " + one(db.get(), "SELECT count(*) FROM line_fts_1"),
            "3 20");

  // Texts come in chunks of at most 8 lines keyed by their first line;
  // together they hold every line once, in order.
  EXPECT_EQ(one(db.get(), "SELECT group_concat(id, ' ') FROM seg_text"), "1 4 12 20");
  // A chunk does not run over into the next recording: a's three lines make chunk 1, and c's
  // twenty, from number 4 on, split into 8, 8 and 4, hence 4, 12 and 20.
  std::vector<std::string> texts;
  for (const auto& chunkBytes : blobs(db.get(), "SELECT chunk FROM seg_text ORDER BY id")) {
    auto chunk = pack::TextChunks::Chunk::decode(chunkBytes);
    ASSERT_TRUE(chunk);
    for (std::size_t i = 0; i < chunk->count(); ++i) texts.push_back(chunk->text(i));
  }
  ASSERT_EQ(texts.size(), 23u);
  // Index 2 is a's last line and index 3 is c's first, so these two check the seam between the
  // recordings.
  EXPECT_EQ(texts[2], "r11 line 2");
  EXPECT_EQ(texts[3], "r13 line 0");
  EXPECT_EQ(texts[22], "r13 line 19");

  // Times and runs decode to what was sealed.
  auto times = pack::times(blobs(db.get(), "SELECT times FROM seg_times WHERE segment_id = 13").at(0), 6);
  // Exact comparison works because the times are whole numbers, which a double holds without
  // rounding.
  EXPECT_EQ(times, (std::vector<double>{13000, 13002, 13004, 13006, 13008, 13010}));
  pack::Runs::Table runs(blobs(db.get(), "SELECT runs FROM seg_sight WHERE segment_id = 13").at(0));
  auto all = runs.all();
  // One run for each line makes the position of a run equal to that of its line, which the lookup
  // below relies on.
  ASSERT_EQ(all.counts, std::vector<std::int32_t>(20, 1));
  EXPECT_EQ(all.runs[7], (pack::Runs::Run{1, 1}));  // line 7 is seen in frame 7 % 6
}

TEST(IndexWriter, RefusesToSealARecordingTwiceAndKeepsNothingOfTheBatch) {
  TempFolder folder;
  recorder::IndexWriter writer(folder / "kestrin.sqlite");
  auto a = recordingOf(1, 2, 2), b = recordingOf(2, 2, 2);
  writer.seal(a);
  // The new recording stands before the one already sealed, so b could have been written by the
  // time a is refused; in the other order the test would say little about undoing the batch.
  const recorder::Recording* again[] = {&b, &a};
  EXPECT_THROW(writer.seal(again), recorder::Failure);
  auto db = openRead(folder / "kestrin.sqlite");
  // The one row is a's from the first call.
  EXPECT_EQ(one(db.get(), "SELECT count(*) FROM seg_times"), "1");
  // The numbering must be undone too: a's two lines leave 3 as the next number, and the refused
  // batch adds no generation.
  EXPECT_EQ(one(db.get(), "SELECT next || ' ' || generation FROM numbering"), "3 1");
}

}  // namespace
