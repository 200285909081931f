// A tiny passage index for the tests: a part-1 passage table, seg_passages
// and seg_text, written with plain SQL in a fresh folder, and the search of
// one part run the way the line search runs it (query, passage statement,
// clear the position, finish).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ByteWriter.h"
#include "pack/Store.h"
#include "passages/PassageFunction.h"
#include "passages/PassageQuery.h"
#include "support/TempFolder.h"

namespace passage_tests {

// One recording: its lines from line number `first` on, and its passages as
// (index of the first line, number of lines). Lines outside passages get no
// document: they belong to the line table, which these tests leave out.
struct Recorded {
  std::int64_t first = 1;
  std::vector<std::string> lines;
  std::vector<std::pair<std::size_t, std::size_t>> passages;
  bool varintCounts = false;  // store word counts in the varint form
};

// Index words the way the passage table's tokenizer counts them in the tests'
// texts: runs of ASCII letters and digits, or of non-ASCII bytes.
inline std::int64_t wordCount(const std::string& text) {
  std::int64_t count = 0;
  bool inWord = false;
  for (unsigned char c : text) {
    bool word = std::isalnum(c) || c >= 0x80;
    if (word && !inWord) ++count;
    inWord = word;
  }
  return count;
}

inline std::vector<std::uint8_t> passagesBlob(const Recorded& r) {
  recorder::ByteWriter out;
  out.varint(r.lines.size());
  out.varint(r.passages.size());
  std::size_t next = 0;
  for (const auto& [start, count] : r.passages) {
    out.varint(start - next);
    out.varint(2 * count + (r.varintCounts ? 1 : 0));
    for (std::size_t k = start; k < start + count; ++k) {
      if (r.varintCounts) out.varint(static_cast<std::uint64_t>(wordCount(r.lines[k])));
      else out.byte(static_cast<std::uint8_t>(wordCount(r.lines[k])));
    }
    next = start + count;
  }
  return out.take();
}

// The lines as one raw (uncompressed) text chunk.
inline std::vector<std::uint8_t> chunkBlob(const std::vector<std::string>& lines) {
  recorder::ByteWriter content;
  content.varint(lines.size());
  for (const auto& line : lines) content.varint(line.size());
  for (const auto& line : lines) content.text(line);
  recorder::ByteWriter wrapped;
  wrapped.varint(content.size());
  wrapped.bytes(content.view());
  return wrapped.take();
}

class PassageIndex {
 public:
  PassageIndex() {
    store = pack::Store::open((folder / "kestrin.sqlite").string(), 2048, false);
    // Nothing here needs to survive a crash; syncing every insert would make
    // the tests wait on the disk.
    store->exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
    store->exec(
        "CREATE VIRTUAL TABLE passage_fts_1 USING fts5(text, content='', "
        "tokenize='unicode61 remove_diacritics 2');"
        "CREATE TABLE seg_passages(last INTEGER PRIMARY KEY, passages BLOB NOT NULL);"
        "CREATE TABLE seg_text(id INTEGER PRIMARY KEY, chunk BLOB NOT NULL);");
  }

  void add(const Recorded& r) {
    for (const auto& [start, count] : r.passages) {
      std::string text;
      for (std::size_t k = start; k < start + count; ++k) text += (k > start ? "\n" : "") + r.lines[k];
      auto insert = store->prepared("INSERT INTO passage_fts_1(rowid, text) VALUES (?1, ?2)");
      insert.bind(1, r.first + static_cast<std::int64_t>(start)).bindText(2, text);
      ASSERT_EQ(insert.step(), SQLITE_DONE) << sql::errorMessage(store->db);
    }
    std::int64_t last = r.first + static_cast<std::int64_t>(r.lines.size()) - 1;
    putPassages(last, passagesBlob(r));
    auto chunk = store->prepared("INSERT INTO seg_text(id, chunk) VALUES (?1, ?2)");
    chunk.bind(1, r.first).bindBlob(2, chunkBlob(r.lines));
    ASSERT_EQ(chunk.step(), SQLITE_DONE) << sql::errorMessage(store->db);
  }

  void putPassages(std::int64_t last, const std::vector<std::uint8_t>& blob) {
    if (blob.empty()) {  // binding no bytes would bind NULL
      store->exec("INSERT OR REPLACE INTO seg_passages(last, passages) VALUES (" + std::to_string(last) + ", x'')");
      return;
    }
    auto insert = store->prepared("INSERT OR REPLACE INTO seg_passages(last, passages) VALUES (?1, ?2)");
    insert.bind(1, last).bindBlob(2, blob);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << sql::errorMessage(store->db);
  }

  // A passage document without any seg_passages entry to match it.
  void addDocument(std::int64_t rowid, const std::string& text) {
    auto insert = store->prepared("INSERT INTO passage_fts_1(rowid, text) VALUES (?1, ?2)");
    insert.bind(1, rowid).bindText(2, text);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << sql::errorMessage(store->db);
  }

  // The part's passage lines, searched as the line search does it.
  Result<std::vector<std::int64_t>> lines(const std::string& expression,
                                          std::optional<pack::LineRange> among = std::nullopt) {
    passages::PassageQuery query(*store, expression);
    return run(query, among);
  }

  Result<std::vector<std::int64_t>> run(passages::PassageQuery& query,
                                        std::optional<pack::LineRange> among = std::nullopt) {
    auto failure =
        passages::passages(1, query.selecting(), among, *store,
                           [&](const Fts5ExtensionApi* api, Fts5Context* context) { query.row(api, context); });
    query.clearPosition();
    if (failure) return Result<std::vector<std::int64_t>>::failure(*failure);
    return query.finish();
  }

  testing_support::TempFolder folder;
  std::shared_ptr<pack::Store> store;
};

}  // namespace passage_tests
