// AgentIndex::run: accepts exactly one read-only statement, steps it and
// turns every value into text.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/Unicode.h"
#include "console/AgentIndex.h"
#include "console/RealText.h"

namespace {

// What may follow the one statement: Unicode white space, line breaks and ";".
bool onlySeparators(std::string_view tail) {
  for (char32_t c : unicode::scalars(tail)) {
    bool separator = c == U';' || c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 ||
                     c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000;
    if (!separator) return false;
  }
  return true;
}

void bindArgument(sqlite3_stmt* statement, int index, const AgentIndex::Argument& argument) {
  if (auto* real = std::get_if<double>(&argument)) {
    sqlite3_bind_double(statement, index, *real);
  } else if (auto* integer = std::get_if<std::int64_t>(&argument)) {
    sqlite3_bind_int64(statement, index, *integer);
  } else if (auto* text = std::get_if<std::string>(&argument)) {
    sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_bind_null(statement, index);
  }
}

std::optional<std::string> cellText(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return realText(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      if (bytes == nullptr) return std::string();
      // Up to the first NUL, like a C string.
      std::size_t length = strnlen(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      return unicode::validUtf8(std::string_view(bytes, length));
    }
    case SQLITE_BLOB:
      return "<blob " + std::to_string(sqlite3_column_bytes(statement, column)) + " bytes>";
    default:
      return std::nullopt;
  }
}

}  // namespace

AgentIndex::Answer AgentIndex::run(std::string_view statementText, const std::vector<Argument>& arguments,
                                   std::int64_t maxRows) {
  if (unreadable) throw Failure{"Can't read this index: " + *unreadable + "."};

  // The statement is the agent's own: prepared afresh and never cached.
  std::string text(statementText);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, text.c_str(), -1, &raw, &tail);
  sql::Statement statement(raw);
  if (rc != SQLITE_OK || !statement) throw Failure{"SQL error: " + sql::errorMessage(db)};
  if (tail && !onlySeparators(tail)) throw Failure{"One statement at a time, please."};
  if (sqlite3_stmt_readonly(raw) == 0) throw Failure{"Only read-only queries (SELECT, WITH, read PRAGMAs)."};

  for (std::size_t i = 0; i < arguments.size(); ++i) bindArgument(raw, static_cast<int>(i) + 1, arguments[i]);

  Answer answer;
  int columns = sqlite3_column_count(raw);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(raw, c);
    answer.columns.emplace_back(name ? name : "");
  }
  for (;;) {
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw Failure{"SQL error: " + sql::errorMessage(db)};
    if (maxRows >= 0 && static_cast<std::int64_t>(answer.rows.size()) == maxRows) {
      answer.more = true;
      break;
    }
    auto& row = answer.rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(cellText(raw, c));
  }
  return answer;
}
