#include "base/Sqlite.h"

#include "base/Unicode.h"

namespace sql {

std::string errorMessage(sqlite3* db) {
  if (db == nullptr) return "";
  const char* message = sqlite3_errmsg(db);
  return message ? message : "";
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (bytes == nullptr) return "";
  int length = sqlite3_column_bytes(statement, column);
  return unicode::validUtf8(std::string_view(bytes, static_cast<std::size_t>(length)));
}

Connection Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, vfs) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return Connection();
  }
  return Connection(db, true);
}

Connection::~Connection() {
  if (db_ && owned_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), owned_(other.owned_) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ && owned_) sqlite3_close_v2(db_);
    db_ = other.db_;
    owned_ = other.owned_;
    other.db_ = nullptr;
  }
  return *this;
}

sqlite3* Connection::release() {
  sqlite3* db = db_;
  db_ = nullptr;
  return db;
}

Statement Statement::prepare(sqlite3* db, std::string_view text, std::string_view* tail) {
  sqlite3_stmt* statement = nullptr;
  const char* rest = nullptr;
  int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &statement, &rest);
  if (tail) *tail = rest ? std::string_view(rest, static_cast<std::size_t>(text.data() + text.size() - rest)) : std::string_view();
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return Statement();
  }
  return Statement(statement);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = other.statement_;
    other.statement_ = nullptr;
  }
  return *this;
}

Use::~Use() {
  if (statement_) sqlite3_reset(statement_);
}

Use& Use::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Use& Use::bind(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

Use& Use::bindText(int index, std::string_view value) {
  sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Use& Use::bindBlob(int index, std::span<const std::uint8_t> value) {
  sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  return *this;
}

Use& Use::bindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

int Use::step() { return sqlite3_step(statement_); }

void Use::reset() { sqlite3_reset(statement_); }

std::span<const std::uint8_t> columnBlob(sqlite3_stmt* statement, int column) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  int length = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr || length <= 0) return {};
  return {bytes, static_cast<std::size_t>(length)};
}

std::span<const std::uint8_t> Use::blob(int column) const { return columnBlob(statement_, column); }

sqlite3_stmt* StatementCache::find(const std::string& text) {
  if (auto it = statements_.find(text); it != statements_.end()) {
    sqlite3_reset(it->second.get());
    return it->second.get();
  }
  if (db_ == nullptr) return nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, text.c_str(), -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  statements_.emplace(text, Statement(raw));
  return raw;
}

std::optional<Use> StatementCache::use(const std::string& text) {
  sqlite3_stmt* statement = find(text);
  if (statement == nullptr) return std::nullopt;
  return std::optional<Use>(std::in_place, statement);
}

fts5_api* fts5Api(sqlite3* db) {
  Statement statement = Statement::prepare(db, "SELECT fts5(?1)");
  if (!statement) return nullptr;
  fts5_api* api = nullptr;
  sqlite3_bind_pointer(statement.get(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement.get());
  return api;
}

std::optional<std::string> exec(sqlite3* db, const std::string& text) {
  char* message = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  std::string result = message ? message : errorMessage(db);
  sqlite3_free(message);
  return result;
}

}  // namespace sql
