#include "search/OpenLineMatcher.h"

#include <nlohmann/json.hpp>

namespace search {

namespace {

const char* const kCreateLines =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.screen_text_lines USING fts5(text, content='', "
    "tokenize='unicode61 remove_diacritics 2')";
const char* const kClearLines = "INSERT INTO temp.screen_text_lines(screen_text_lines) VALUES('delete-all')";
const char* const kInsertLines =
    "INSERT INTO temp.screen_text_lines(rowid, text) SELECT key + 1, value FROM json_each(?1)";
const char* const kMatchLines = "SELECT rowid FROM temp.screen_text_lines WHERE screen_text_lines MATCH ?1";

// The lines as one JSON array of strings, or nothing when they can't be
// written as JSON (a text that is not valid UTF-8).
std::optional<std::string> jsonArray(const std::vector<std::string>& lines) {
  try {
    return nlohmann::json(lines).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void OpenLineMatcher::emptyLinesTable() {
  // A failure to create it is not reported here: the statements that follow
  // fail in their own right.
  sqlite3* db = statements_.connection();
  if (!madeLines_ && !sql::exec(db, kCreateLines)) madeLines_ = true;
  sql::exec(db, kClearLines);
}

Result<std::vector<bool>> OpenLineMatcher::linesMatching(const std::string& expression,
                                                         const std::vector<std::string>& lines) {
  if (lines.empty()) return std::vector<bool>{};
  std::vector<bool> flags(lines.size(), false);
  auto json = jsonArray(lines);
  if (!json) return Result<std::vector<bool>>::failure("couldn't read a recording's lines");

  emptyLinesTable();
  {
    auto insert = statements_.use(kInsertLines);
    if (!insert) return Result<std::vector<bool>>::failure(sql::errorMessage(statements_.connection()));
    insert->bindText(1, *json);
    // If the insert fails the table stays empty and no line matches.
    insert->step();
  }
  auto match = statements_.use(kMatchLines);
  if (!match) return Result<std::vector<bool>>::failure(sql::errorMessage(statements_.connection()));
  match->bindText(1, expression);
  int rc;
  while ((rc = match->step()) == SQLITE_ROW) {
    std::int64_t row = match->int64(0);
    if (row >= 1 && row <= static_cast<std::int64_t>(lines.size())) flags[static_cast<std::size_t>(row - 1)] = true;
  }
  if (rc != SQLITE_DONE) return Result<std::vector<bool>>::failure(sql::errorMessage(statements_.connection()));
  return flags;
}

std::optional<std::string> OpenLineMatcher::expressionError(const std::string& expression) {
  // Against an empty table only the expression itself is tested.
  emptyLinesTable();
  auto match = statements_.use(kMatchLines);
  if (!match) return sql::errorMessage(statements_.connection());
  match->bindText(1, expression);
  int rc = match->step();
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return std::nullopt;
  return sql::errorMessage(statements_.connection());
}

}  // namespace search
