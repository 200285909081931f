#include "open/RecentReader.h"

#include "base/ReadAhead.h"

namespace open_recordings {

FrameRowView frameRow(sqlite3_stmt* row) {
  // A text column that is not a BLOB (NULL included) has no bytes, as an
  // empty BLOB has none.
  FrameRowView frame{sqlite3_column_int64(row, 0),
                     sqlite3_column_double(row, 1),
                     sqlite3_column_int64(row, 2),
                     sqlite3_column_int64(row, 3) != 0,
                     sqlite3_column_type(row, 5) != SQLITE_NULL,
                     sqlite3_column_int64(row, 4),
                     sql::columnBlob(row, 5),
                     {}};
  if (sqlite3_column_type(row, 6) != SQLITE_NULL) frame.base = sqlite3_column_int64(row, 6);
  return frame;
}

bool readRows(sqlite3_stmt* rows, const RowSink& sink) {
  int code;
  while ((code = sql::step(rows)) == SQLITE_ROW) {
    if (!sink(frameRow(rows))) return false;
  }
  // A read cut short (busy, corrupt) is no recording's rows; step() has
  // noted why, and the statement will be refused.
  return code == SQLITE_DONE;
}

std::unique_ptr<RecentReader> RecentReader::open(const std::string& path) {
  // The main database is an empty one in memory; the file is attached under
  // the name the handle's connection knows it by, read-only as the main one
  // is opened.
  auto connection = sql::Connection::open(":memory:", SQLITE_OPEN_READONLY, sql::readAheadVfs());
  if (!connection) return nullptr;
  sql::waitForLocks(connection.get());
  sql::Statement attach = sql::Statement::prepare(connection.get(), "ATTACH DATABASE ?1 AS recent");
  if (!attach) return nullptr;
  sqlite3_bind_text(attach.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
  if (sql::step(attach.get()) != SQLITE_DONE) return nullptr;
  attach = {};
  // The same small page cache as the handle's connection gives it.
  if (sql::exec(connection.get(), "PRAGMA recent.cache_size = -256")) return nullptr;
  std::unique_ptr<RecentReader> reader(new RecentReader(std::move(connection)));
  reader->statements_.attach(reader->connection_.get());
  return reader;
}

bool RecentReader::read(std::int64_t segment, std::int64_t count, std::int64_t stamp, const RowSink& sink) {
  // Both statements in one read, so that the rows are those of the state.
  // The read ends however this call does (`sink` may throw), after the
  // statements are reset: a read left open would hold the file's state of
  // that moment for every later one, and keep the recorder from
  // checkpointing past it.
  if (sql::exec(connection_.get(), "BEGIN")) return false;
  struct EndOfRead {
    sqlite3* db;
    ~EndOfRead() { sql::exec(db, "COMMIT"); }
  } endOfRead{connection_.get()};
  auto state = statements_.use(kOpenStateSql);
  auto rows = statements_.use(kOpenRowsSql);
  if (!state || !rows) return false;
  sqlite3_bind_int64(state->get(), 1, segment);
  sqlite3_bind_int64(rows->get(), 1, segment);
  return state->next() && state->int64(0) == count && state->int64(1) == stamp && readRows(rows->get(), sink);
}

}  // namespace open_recordings
