// Reading through the read-ahead VFS: the same bytes as the default VFS, at
// any page size, and never a page kept from before another connection changed
// the file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/ReadAhead.h"
#include "base/Sqlite.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

// Every row of t, in rowid order (or the reverse), as its blob's bytes.
std::vector<std::string> rowsOf(sqlite3* db, bool backwards = false) {
  std::vector<std::string> rows;
  auto statement =
      sql::Statement::prepare(db, backwards ? "SELECT b FROM t ORDER BY rowid DESC" : "SELECT b FROM t ORDER BY rowid");
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.get(), 0));
    rows.emplace_back(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)));
  }
  return rows;
}

// Random rows of 1 to `longest` bytes.
std::vector<std::string> someRows(unsigned seed, int count, std::size_t longest = 9000) {
  std::mt19937 random(seed);
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) {
    std::string row(std::uniform_int_distribution<std::size_t>(1, longest)(random), '\0');
    for (char& byte : row) byte = static_cast<char>(random());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Equal rows; on failure, where they first differ rather than every byte.
testing::AssertionResult sameRows(const std::vector<std::string>& read, const std::vector<std::string>& written) {
  if (read.size() != written.size())
    return testing::AssertionFailure() << read.size() << " rows read, " << written.size() << " written";
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i] != written[i]) return testing::AssertionFailure() << "row " << i << " differs";
  return testing::AssertionSuccess();
}

std::vector<std::string> reversed(const std::vector<std::string>& rows) { return {rows.rbegin(), rows.rend()}; }

void writeRows(sqlite3* db, const std::vector<std::string>& rows) {
  sql::exec(db, "BEGIN; DELETE FROM t");
  auto insert = sql::Statement::prepare(db, "INSERT INTO t(b) VALUES (?1)");
  for (const std::string& row : rows) {
    sqlite3_bind_blob(insert.get(), 1, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
    sqlite3_step(insert.get());
    sqlite3_reset(insert.get());
  }
  sql::exec(db, "COMMIT");
}

// Gives every row new bytes of the same length: each page keeps its place in
// the file and only its bytes change.
std::vector<std::string> rewriteInPlace(sqlite3* db, std::vector<std::string> rows, unsigned seed) {
  std::mt19937 random(seed);
  sql::exec(db, "BEGIN");
  auto update = sql::Statement::prepare(db, "UPDATE t SET b = ?1 WHERE rowid = ?2");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (char& byte : rows[i]) byte = static_cast<char>(random());
    sqlite3_bind_blob(update.get(), 1, rows[i].data(), static_cast<int>(rows[i].size()), SQLITE_STATIC);
    sqlite3_bind_int64(update.get(), 2, static_cast<sqlite3_int64>(i + 1));
    sqlite3_step(update.get());
    sqlite3_reset(update.get());
  }
  sql::exec(db, "COMMIT");
  return rows;
}

sql::Connection reader(const std::string& path) {
  return sql::Connection::open(path, SQLITE_OPEN_READONLY, sql::readAheadVfs());
}

TEST(ReadAhead, ReadsWhatTheDefaultVfsReads) {
  ASSERT_NE(sql::readAheadVfs(), nullptr);
  for (int pageSize : {512, 4096, 65536}) {
    SCOPED_TRACE(pageSize);
    TempFolder folder;
    const std::string path = (folder / "db.sqlite").string();
    auto writer = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sql::exec(writer.get(), "PRAGMA page_size = " + std::to_string(pageSize) + "; CREATE TABLE t(b BLOB)");
    const auto rows = someRows(static_cast<unsigned>(pageSize), 300);
    writeRows(writer.get(), rows);

    auto through = reader(path);
    ASSERT_TRUE(through);
    EXPECT_TRUE(sameRows(rowsOf(through.get()), rows));
    EXPECT_TRUE(sameRows(rowsOf(through.get(), true), reversed(rows)));
    auto check = sql::Statement::prepare(through.get(), "PRAGMA integrity_check");
    ASSERT_EQ(sqlite3_step(check.get()), SQLITE_ROW);
    EXPECT_EQ(sql::columnText(check.get(), 0), "ok");
  }
}

TEST(ReadAhead, SeesWhatAnotherConnectionWroteSince) {
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    TempFolder folder;
    const std::string path = (folder / "db.sqlite").string();
    auto writer = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A table before t, so that t's root is not the page after the first.
    sql::exec(writer.get(),
              std::string("PRAGMA journal_mode = ") + mode + "; CREATE TABLE pad(x); CREATE TABLE t(b BLOB)");
    auto rows = someRows(1, 2000, 100);
    writeRows(writer.get(), rows);
    // In WAL mode every change is copied into the database file before the
    // next read, so that the reader reads the changed pages from the file.
    const std::string copied = "PRAGMA wal_checkpoint(TRUNCATE)";
    sql::exec(writer.get(), copied);

    auto through = reader(path);
    ASSERT_TRUE(through);
    // Read forwards, the reader ends with a window over the last pages; read
    // backwards after the change, its first pages after the root are those.
    for (unsigned round = 1; round <= 3; ++round) {
      EXPECT_TRUE(sameRows(rowsOf(through.get()), rows));
      rows = rewriteInPlace(writer.get(), rows, round);
      sql::exec(writer.get(), copied);
      EXPECT_TRUE(sameRows(rowsOf(through.get(), true), reversed(rows)));
    }
    // Fewer rows in a smaller file, then more.
    for (const auto& next : {someRows(2, 40), someRows(3, 300)}) {
      writeRows(writer.get(), next);
      sql::exec(writer.get(), "VACUUM; " + copied);
      EXPECT_TRUE(sameRows(rowsOf(through.get(), true), reversed(next)));
      EXPECT_TRUE(sameRows(rowsOf(through.get()), next));
    }
  }
}

}  // namespace
