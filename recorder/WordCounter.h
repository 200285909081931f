// WordCounter: how many index words (token positions) a text gives in the
// full-text tables, counted by SQLite's own tokenizer with the tables'
// arguments, so that a passage's per-line word counts always agree with the
// token positions the engine assigns to the passage document.
//
// Owns one tokenizer instance created through the FTS5 API of a connection
// it borrows; the connection must outlive it. One thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace recorder {

class WordCounter {
 public:
  // Throws Failure when the connection offers no FTS5 or no such tokenizer.
  explicit WordCounter(sqlite3* db);
  ~WordCounter();
  WordCounter(const WordCounter&) = delete;
  WordCounter& operator=(const WordCounter&) = delete;

  std::int64_t count(std::string_view text) const;

 private:
  fts5_tokenizer tokenizer_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace recorder
