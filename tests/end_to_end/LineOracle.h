// LineOracle: what a full-text expression must match when every line is a
// document of its own. A plain FTS5 table in memory, one row per line, with
// the tokenizer the index and the open-recording match use; its errors are
// the engine's own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Sqlite.h"

namespace end_to_end {

class LineOracle {
 public:
  LineOracle();

  // Adds a line under `key` (a positive row id of the caller's choosing).
  void add(std::int64_t key, const std::string& text);

  struct Matches {
    std::vector<std::int64_t> keys;  // ascending
    std::optional<std::string> error;
  };
  Matches match(const std::string& expression);

 private:
  sql::Connection db_;
  sql::StatementCache statements_;
};

}  // namespace end_to_end
