/*
 * Turns SQLite's result codes into Failure, with the message and the start of the SQL text that
 * caused it. Prepared statements come from one cache attached to the connection, and Transaction
 * brackets several calls.
 */
#include "WriteConnection.h"

#include "Failure.h"

namespace recorder {

WriteConnection::WriteConnection(const std::filesystem::path& path)
    : db_(sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
  if (!db_) throw Failure("can't open " + path.string() + " for writing");
  statements_.attach(db_.get());
  sqlite3_busy_timeout(db_.get(), 5000);
}

void WriteConnection::fail(std::string_view text) const {
  throw Failure(sql::errorMessage(db_.get()) + " in " + std::string(text.substr(0, 120)));
}

void WriteConnection::exec(std::string_view text) {
  if (auto message = sql::exec(db_.get(), std::string(text))) {
    throw Failure(*message + " in " + std::string(text.substr(0, 120)));
  }
}

sql::Use WriteConnection::statement(const std::string& text) {
  auto use = statements_.use(text);
  if (!use) fail(text);
  return std::move(*use);
}

void WriteConnection::run(sql::Use& use) {
  // A returned row (SQLITE_ROW) counts as a failure here too, not just an error.
  if (use.step() != SQLITE_DONE) fail(sqlite3_sql(use.get()));
}

std::int64_t WriteConnection::integer(const std::string& text, std::int64_t otherwise) {
  sql::Use use = statement(text);
  // A NULL, such as max() over an empty table gives, counts as no value.
  return use.next() && !use.isNull(0) ? use.int64(0) : otherwise;
}

WriteConnection::Transaction::Transaction(WriteConnection& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

WriteConnection::Transaction::~Transaction() {
  // Calls sql::exec, which returns its error, because the member exec() would throw out of a
  // destructor.
  if (open_) sql::exec(db_.get(), "ROLLBACK");
}

void WriteConnection::Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded; if it threw, the destructor still rolls back.
  open_ = false;
}

void bindBytes(sql::Use& use, int index, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(use.get(), index, 0);
  } else {
    use.bindBlob(index, bytes);
  }
}

}  // namespace recorder
