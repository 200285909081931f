// OpenLineMatcher: full-text matching of open recordings' lines. Open
// recordings have no full-text tables, so their lines are matched in a
// temporary contentless FTS5 table on the handle's own connection, one line
// per row, with the same tokenizer as the sealed index.
//
// Threads: the handle's thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "base/Sqlite.h"

namespace search {

class OpenLineMatcher {
 public:
  // On the connection of `statements`, through that cache.
  explicit OpenLineMatcher(sql::StatementCache& statements) : statements_(statements) {}

  // Which of `lines` the full-text expression matches, each line alone;
  // the engine's message when it can't say.
  Result<std::vector<bool>> linesMatching(const std::string& expression, const std::vector<std::string>& lines);
  // The engine's message for an expression that can't be evaluated.
  std::optional<std::string> expressionError(const std::string& expression);

 private:
  // Makes the table once per connection and empties it.
  void emptyLinesTable();

  sql::StatementCache& statements_;
  bool madeLines_ = false;  // temp.screen_text_lines exists
};

}  // namespace search
