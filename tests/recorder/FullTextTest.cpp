// The full-text side of sealing: word counts agree with what FTS5 indexes,
// seg_passages describes the passages, and every line is indexed exactly once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "IndexWriter.h"
#include "Model.h"
#include "Passage.h"
#include "Schema.h"
#include "Synthetic.h"
#include "WordCounter.h"
#include "base/Sqlite.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

// Returns the first column of the first row, or -1 if the statement can't be prepared or gives no
// row. `match` and `bound` both go to parameter 1, so a call passes one of them at most; an empty
// `match` and a `bound` of 0 mean there is nothing to bind.
std::int64_t integer(sqlite3* db, const std::string& text, std::int64_t bound = 0, const std::string& match = "") {
  sql::Statement statement = sql::Statement::prepare(db, text);
  // An ASSERT can't be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves with -1.
  EXPECT_TRUE(statement) << sql::errorMessage(db) << " in " << text;
  if (!statement) return -1;
  if (!match.empty()) sqlite3_bind_text(statement.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
  if (bound) sqlite3_bind_int64(statement.get(), 1, bound);
  return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
}

// An fts5vocab table of type 'instance' has one row per token occurrence, so counting the rows of
// a document gives the number of tokens FTS5 stored for it, repeats included.
TEST(FullText, WordCountsAreTheTokensFts5Indexes) {
  sql::Connection db = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The tokenizer text is put inside a quoted SQL literal, so quotes of its own would have to be
  // written in a form that fits there.
  ASSERT_FALSE(sql::exec(db.get(), "CREATE VIRTUAL TABLE t USING fts5(text, tokenize='" +
                                       std::string(recorder::schema::tokenizer) +
                                       "');"
                                       "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance');"));
  recorder::WordCounter counter(db.get());
  // The decomposed sample is split into two literals because a hex escape takes every hex digit
  // that follows: without the break, the c of "cole" would become part of \x81.
  const std::vector<std::string> texts = {
      "École Zürich — café, naïve!",
      "E\xCC\x81"
      "cole cafe\xCC\x81 Zu\xCC\x88rich",  // decomposed accents
      "don't stop: x-ray_vision 3.14 (v2.0)",
      "a\tb\nc  INV-48213 user@example.org",
      "日本語のテキスト 한국어",
      "   ... --- !!! ",
      "",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    sql::Statement insert = sql::Statement::prepare(db.get(), "INSERT INTO t(rowid, text) VALUES(?1, ?2)");
    // Rowids start at 1 because integer() takes a bound of 0 as none: document 0 would leave ?1
    // unbound, hence NULL, and the count would be 0 for whatever text.
    sqlite3_bind_int64(insert.get(), 1, static_cast<std::int64_t>(i) + 1);
    sqlite3_bind_text(insert.get(), 2, texts[i].c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    // A text without tokens has no rows in the vocabulary table, so the expected count is then 0
    // and not the -1 of a failed query.
    std::int64_t indexed = integer(db.get(), "SELECT count(*) FROM v WHERE doc = ?1", static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(counter.count(texts[i]), indexed) << texts[i];
  }
}

// Reads a seg_passages BLOB back: (gap, lines, varint form, counts) per passage.
struct Decoded {
  // The total for the recording, including lines outside of passages. It is needed because lines
  // after the last passage appear in no entry.
  std::uint64_t lines = 0;
  struct Entry {
    // `gap` is the number of lines between the end of the previous passage and this one. `size` is
    // twice the passage's line count, plus 1 if its word counts are varints instead of single
    // bytes: 4 is two lines with byte counts, 7 is three lines with varints.
    std::uint64_t gap, size;
    std::vector<std::uint64_t> counts;
  };
  std::vector<Entry> passages;
};

Decoded decodePassages(const std::vector<std::uint8_t>& blob) {
  std::size_t at = 0;
  // Seven bits per byte, lowest first, with the high bit set while more follow: 0xAC 0x02 is 44 +
  // (2 << 7) = 300.
  auto varint = [&] {
    std::uint64_t value = 0;
    for (int shift = 0; at < blob.size(); shift += 7) {
      std::uint8_t byte = blob[at++];
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) break;
    }
    return value;
  };
  Decoded decoded;
  decoded.lines = varint();
  for (std::uint64_t n = varint(); n > 0; --n) {
    // Braced initializers are evaluated from left to right, so the gap is read before the size; as
    // function arguments the two calls would have no fixed order.
    Decoded::Entry entry{varint(), varint(), {}};
    for (std::uint64_t k = 0; k < entry.size / 2; ++k)
      entry.counts.push_back(entry.size % 2 ? varint() : blob.at(at++));
    decoded.passages.push_back(entry);
  }
  // Bytes left over would mean that writer and decoder disagree about the layout, even if the
  // entries look right.
  EXPECT_EQ(at, blob.size());
  return decoded;
}

TEST(FullText, SegPassagesDescribeEachPassagesLinesAndWords) {
  recorder::Recording recording;
  recording.id = 5;
  recording.addFrame(10.0);
  std::string many;
  // 300 is more than a byte can hold, which forces the varint form for the whole passage, its two
  // short lines included.
  for (int i = 0; i < 300; ++i) many += "w" + std::to_string(i) + " ";
  // Lines: alone, a passage of two, alone, alone, a passage of three whose
  // middle line has 300 words (counts in varint form), a last line alone.
  const std::vector<std::pair<std::string, bool>> lines = {{"Inbox", false},
                                                           {"Dear Zoë, the café", false},
                                                           {"opens at nine.", true},
                                                           {"Save", false},
                                                           {"Cancel", false},
                                                           {"First line of", false},
                                                           {many, true},
                                                           {"and the end.", true},
                                                           {"Done", false}};
  // The flag marks a line that continues the one before it; a run of such lines and the line they
  // start from form one passage.
  for (const auto& [text, readsOn] : lines) recording.addLine(text, readsOn).sightings.push_back({0, 1, {}});

  TempFolder folder;
  recorder::IndexWriter writer(folder / "kestrin.sqlite");
  writer.seal(recording);
  auto db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READONLY);
  sql::Statement read = sql::Statement::prepare(db.get(), "SELECT last, passages FROM seg_passages");
  ASSERT_EQ(sqlite3_step(read.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(read.get(), 0), 9);  // lines 1 ... 9
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 1));
  // The bytes belong to the statement and last only until it is stepped or finalized; the braces
  // copy them into a vector first.
  Decoded decoded = decodePassages({bytes, bytes + sqlite3_column_bytes(read.get(), 1)});
  EXPECT_EQ(decoded.lines, 9u);
  ASSERT_EQ(decoded.passages.size(), 2u);
  EXPECT_EQ(decoded.passages[0].gap, 1u);
  EXPECT_EQ(decoded.passages[0].size, 4u);
  EXPECT_EQ(decoded.passages[0].counts, (std::vector<std::uint64_t>{4, 3}));
  EXPECT_EQ(decoded.passages[1].gap, 2u);
  EXPECT_EQ(decoded.passages[1].size, 7u);
  EXPECT_EQ(decoded.passages[1].counts, (std::vector<std::uint64_t>{3, 300, 3}));
  // Passage documents are keyed by their first line; their lines are not in the line table.
  EXPECT_EQ(integer(db.get(), "SELECT rowid FROM passage_fts_0 WHERE passage_fts_0 MATCH 'nine AND dear'"), 2);
  // The two words are on different lines, 7 and 8, so a match also shows that the passage is
  // indexed as one document.
  EXPECT_EQ(integer(db.get(), "SELECT rowid FROM passage_fts_0 WHERE passage_fts_0 MATCH 'w299 AND end'"), 6);
  // The rowids are joined without a separator into the text 1459, which SQLite converts to an
  // integer for the helper.
  EXPECT_EQ(integer(db.get(), "SELECT group_concat(rowid, '') FROM line_fts_0"), 1459);  // lines 1, 4, 5 and 9
}

TEST(FullText, EveryLineIsIndexedExactlyOnce) {
  // Synthetic content, each line given a word of its own, sealed after a
  // small recording so that line numbers don't start at 1.
  recorder::Recording before;
  before.id = 1;
  before.addFrame(1.0);
  before.addLine("before");
  recorder::Recording recording = recorder::Synthetic(3).recording(2, 5000.0, true);
  for (std::size_t i = 0; i < recording.lines.size(); ++i) recording.lines[i].text += " qq" + std::to_string(i) + "zz";
  TempFolder folder;
  recorder::IndexWriter writer(folder / "kestrin.sqlite");
  writer.seal(before);
  writer.seal(recording);

  // Where each line must be: its passage's first line, or itself.
  std::vector<std::int64_t> document(recording.lines.size());
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<std::int64_t>(i);
  auto passages = recorder::passagesOf(recording.lines);
  ASSERT_GT(passages.size(), 3u);
  for (const auto& passage : passages) {
    for (std::size_t k = 0; k < passage.count; ++k)
      document[passage.first + k] = static_cast<std::int64_t>(passage.first);
  }
  auto db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READONLY);
  const std::int64_t first = 2;
  for (std::size_t i = 0; i < recording.lines.size(); ++i) {
    std::string word = "qq" + std::to_string(i) + "zz";
    std::int64_t alone = integer(db.get(), "SELECT count(*) FROM line_fts_0 WHERE line_fts_0 MATCH ?1", 0, word);
    std::int64_t inPassage =
        integer(db.get(), "SELECT count(*) FROM passage_fts_0 WHERE passage_fts_0 MATCH ?1", 0, word);
    // This has to stop the test on failure, because `alone` chooses the table for the next query
    // and is only meaningful when exactly one table has the word.
    ASSERT_EQ(alone + inPassage, 1) << "line " << i;
    std::string table = alone ? "line_fts_0" : "passage_fts_0";
    EXPECT_EQ(integer(db.get(), "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?1", 0, word),
              first + document[i])
        << "line " << i;
  }
}

}  // namespace
