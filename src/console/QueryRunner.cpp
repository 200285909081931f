// AgentIndex::run and runPrinted: accept exactly one read-only statement,
// step it and turn every value into text.
#include <cmath>
#include <cstring>
#include <utility>

#include "base/Unicode.h"
#include "console/AgentIndex.h"
#include "console/RealText.h"
#include "console/ValueText.h"

namespace {

// What may follow the one statement: Unicode white space, line breaks and ";".
bool onlySeparators(std::string_view tail) {
  for (char32_t c : unicode::scalars(tail)) {
    bool separator = c == U';' || c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                     (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                     c == 0x3000;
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

// Hands `take` a TEXT value as it is answered: up to its first NUL, like a C
// string, with ill-formed UTF-8 replaced. The view lasts until `take` returns.
template <typename Take>
void textOf(sqlite3_stmt* statement, int column, Take&& take) {
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (bytes == nullptr) {
    take(std::string_view());
    return;
  }
  std::string_view text(bytes, strnlen(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
  if (unicode::wellFormedUtf8(text)) {
    take(text);
  } else {
    take(std::string_view(unicode::validUtf8(text)));
  }
}

// Hands `take` the text of one value: a view of its text, or nothing for
// NULL. The view lasts until `take` returns.
template <typename Take>
void cellText(sqlite3_stmt* statement, int column, Take&& take) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: take(IntegerText(sqlite3_column_int64(statement, column)).view()); return;
    case SQLITE_FLOAT: take(std::string_view(realText(sqlite3_column_double(statement, column)))); return;
    case SQLITE_TEXT: textOf(statement, column, take); return;
    case SQLITE_BLOB: take(std::string_view(blobText(sqlite3_column_bytes(statement, column)))); return;
    default: take(std::nullopt);
  }
}

// One value by its storage class, its text as cellText() gives it.
AgentIndex::Value valueOf(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      AgentIndex::Value value;
      textOf(statement, column, [&](std::string_view text) { value = std::string(text); });
      return value;
    }
    case SQLITE_BLOB: return AgentIndex::BlobSize{sqlite3_column_bytes(statement, column)};
    default: return std::monostate();
  }
}

// Pragmas whose argument names what to read rather than a new setting.
bool readsWithArgument(const char* pragma) {
  for (const char* read : {"table_info", "table_xinfo", "index_info", "index_xinfo", "index_list", "foreign_key_list",
                           "foreign_key_check", "table_list", "integrity_check", "quick_check"}) {
    if (sqlite3_stricmp(pragma, read) == 0) return true;
  }
  return false;
}

// Set while this thread prepares an agent's statement on a lasting handle:
// where a refusal is noted. Null otherwise, and then the authorizer allows
// everything (the handle's own statements are prepared under it too).
thread_local bool* refusedSetting = nullptr;

// The authorizer of a lasting handle's connection: while an agent's statement
// is prepared, denies what would change the connection for the statements
// after it. It stays installed for the connection's life because installing
// an authorizer expires every statement prepared on the connection, and a
// lasting handle would then prepare all its cached statements again for each
// statement it answers.
int refuseSettings(void*, int action, const char* name, const char* argument, const char*, const char*) {
  if (refusedSetting == nullptr) return SQLITE_OK;
  bool setting = action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT || action == SQLITE_ATTACH ||
                 action == SQLITE_DETACH ||
                 (action == SQLITE_PRAGMA && argument != nullptr && !readsWithArgument(name ? name : ""));
  if (!setting) return SQLITE_OK;
  *refusedSetting = true;
  return SQLITE_DENY;
}

// The agent's statement, prepared afresh (never cached), checked and bound;
// throws Failure with the exact message of a refusal or an SQL error.
sql::Statement agentStatement(sqlite3* db, std::string_view statementText,
                              const std::vector<AgentIndex::Argument>& arguments, bool lasting) {
  std::string text(statementText);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  bool refused = false;
  if (lasting) refusedSetting = &refused;
  int prepared = sqlite3_prepare_v2(db, text.c_str(), -1, &raw, &tail);
  refusedSetting = nullptr;
  int rc = sql::note(db, prepared);
  sql::Statement statement(raw);
  if (refused) {
    throw Failure{
        "Only read-only queries that leave the connection as it was (no BEGIN, SAVEPOINT, ATTACH, DETACH or "
        "PRAGMA assignments)."};
  }
  if (rc != SQLITE_OK || !statement) throw Failure{"SQL error: " + sql::errorMessage(db)};
  if (tail && !onlySeparators(tail)) throw Failure{"One statement at a time, please."};
  if (sqlite3_stmt_readonly(raw) == 0) {
    throw Failure{"Only read-only queries (SELECT, WITH, read PRAGMAs)."};
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) bindArgument(raw, static_cast<int>(i) + 1, arguments[i]);
  return statement;
}

std::vector<std::string> columnNames(sqlite3_stmt* statement) {
  std::vector<std::string> names;
  int columns = sqlite3_column_count(statement);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(statement, c);
    names.emplace_back(name ? name : "");
  }
  return names;
}

// The answer of `answering`, unless the index can't be read: then every
// statement is refused, whatever it answered or however it failed. The
// statement runs while the index's versions are still being checked (see
// AgentIndex::refuseIfUnreadable); reading recordings of an unknown format
// is safe, since every decoder is bounds-checked, and the answer is dropped.
// Likewise when a read was cut short on the way (refuseIfTroubled), however
// the code that met it carried on: the answer may lack what it couldn't read.
template <typename Answering>
auto unlessUnreadable(AgentIndex& index, Answering&& answering) {
  if (!std::exchange(index.opening, false)) sql::beginStatement();
  try {
    auto answer = answering();
    index.refuseIfUnreadable();
    index.refuseIfTroubled();
    return answer;
  } catch (const Failure&) {
    index.refuseIfUnreadable();
    index.refuseIfTroubled();
    throw;
  }
}

// Steps the statement to its end, or until `maxRows` rows (when it is not
// negative) were handed to `row`; true when a further row existed.
template <typename Row>
bool eachRow(sqlite3* db, sqlite3_stmt* statement, std::int64_t maxRows, Row&& row) {
  for (std::int64_t taken = 0;; ++taken) {
    int rc = sql::step(statement);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw Failure{"SQL error: " + sql::errorMessage(db)};
    if (maxRows >= 0 && taken == maxRows) return true;
    row();
  }
}

}  // namespace

AgentIndex::Answer AgentIndex::run(std::string_view statementText, const std::vector<Argument>& arguments,
                                   std::int64_t maxRows) {
  return unlessUnreadable(*this, [&] { return answer(statementText, arguments, maxRows); });
}

AgentIndex::Printed AgentIndex::runPrinted(std::string_view statementText, const std::vector<Argument>& arguments,
                                           std::int64_t maxRows) {
  return unlessUnreadable(*this, [&] { return printed(statementText, arguments, maxRows); });
}

AgentIndex::Typed AgentIndex::runTyped(std::string_view statementText, const std::vector<Argument>& arguments,
                                       std::int64_t maxRows, bool lasting) {
  Typed typed;
  typed.columns = runEach(statementText, arguments, lasting, [&](std::vector<Value>& row) {
    if (maxRows >= 0 && static_cast<std::int64_t>(typed.rows.size()) == maxRows) {
      typed.printed.more = true;
      return false;
    }
    typed.rows.push_back(std::move(row));
    return true;
  });
  appendHeader(typed.printed.text, typed.columns);
  for (const auto& row : typed.rows) appendRow(typed.printed.text, row);
  return typed;
}

std::vector<std::string> AgentIndex::runEach(std::string_view statementText, const std::vector<Argument>& arguments,
                                             bool lasting, const RowSink& sink) {
  return unlessUnreadable(*this, [&] {
    if (lasting && !settingsRefused_) {
      sqlite3_set_authorizer(db(), refuseSettings, nullptr);
      settingsRefused_ = true;
    }
    sql::Statement statement = agentStatement(db(), statementText, arguments, lasting);
    sqlite3_stmt* raw = statement.get();
    std::vector<std::string> names = columnNames(raw);
    const int columns = static_cast<int>(names.size());
    std::vector<Value> row;
    for (bool going = true; going;) {
      int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw Failure{"SQL error: " + sql::errorMessage(db())};
      row.clear();
      for (int c = 0; c < columns; ++c) row.push_back(valueOf(raw, c));
      going = sink(row);
    }
    return names;
  });
}

AgentIndex::Answer AgentIndex::answer(std::string_view statementText, const std::vector<Argument>& arguments,
                                      std::int64_t maxRows) {
  sql::Statement statement = agentStatement(db(), statementText, arguments, false);
  sqlite3_stmt* raw = statement.get();
  Answer answer;
  answer.columns = columnNames(raw);
  const int columns = static_cast<int>(answer.columns.size());
  answer.more = eachRow(db(), raw, maxRows, [&] {
    auto& row = answer.rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      cellText(raw, c, [&](std::optional<std::string_view> text) {
        row.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
      });
    }
  });
  return answer;
}

AgentIndex::Printed AgentIndex::printed(std::string_view statementText, const std::vector<Argument>& arguments,
                                        std::int64_t maxRows) {
  sql::Statement statement = agentStatement(db(), statementText, arguments, false);
  sqlite3_stmt* raw = statement.get();
  Printed printed;
  std::vector<std::string> names = columnNames(raw);
  appendHeader(printed.text, names);
  const int columns = static_cast<int>(names.size());
  printed.more = eachRow(db(), raw, maxRows, [&] {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) printed.text.append('\t');
      cellText(raw, c, [&](std::optional<std::string_view> text) {
        if (text) printed.text.appendCell(*text);
      });
    }
    printed.text.append('\n');
  });
  return printed;
}
