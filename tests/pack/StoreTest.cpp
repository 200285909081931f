/*
 * Runs the pack's SQLite store against real database files, each in a temporary directory of its
 * own. Most tests first write rows through an IndexFile and then open the same file again with
 * Store::open, so the setup statements have to finish before the store reads. The last two tests
 * instead hand the store a connection they hold themselves, and check what it leaves behind or
 * creates there. Failures arrive as thrown Failure objects whose descriptions are compared word
 * for word.
 */
#include "pack/Store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "PackFixture.h"

namespace {

using pack::Store;
using pack::Versions;

// Compared whole, so the highest readable format (1) is part of the text here, as the lowest is in
// the message below. A change of either limit changes these strings and the cases that use them.
const std::string newer = "recordings in this index were sealed by a newer Kestrin (format 2; this one knows up to 1)";
const std::string older =
    "recordings in this index were sealed in format 0, which this Kestrin no longer reads (it reads from 1)";

TEST(Store, VersionsAndReadability) {
  // The table without its version column. Rows in it must count as version 1, the same value the
  // column's DEFAULT 1 gives in the current table.
  const std::string unversioned =
      "CREATE TABLE seg_times(segment_id INTEGER PRIMARY KEY, frames INTEGER NOT NULL, part INTEGER NOT NULL, "
      "times BLOB NOT NULL)";
  struct Case {
    const char* what;
    std::vector<std::string> setup;  // after the pack tables, unless it drops seg_times first
    // Lowest and highest version among the rows. Nothing is expected when there are no rows or no
    // table, which is different from version 0.
    std::optional<Versions> versions;
    std::optional<std::string> unreadable;
  } cases[] = {
      {"sealed before versions were kept",
       {"DROP TABLE seg_times", unversioned, "INSERT INTO seg_times VALUES(1, 1, 0, x'00')"},
       Versions{1, 1},
       std::nullopt},
      {"versions 1 and 2",
       {"INSERT INTO seg_times VALUES(1, 1, 0, x'00', 1)", "INSERT INTO seg_times VALUES(2, 1, 0, x'00', 2)"},
       Versions{1, 2},
       newer},
      {"only version 0", {"INSERT INTO seg_times VALUES(1, 1, 0, x'00', 0)"}, Versions{0, 0}, older},
      {"versions 0 and 2: newer is told first",
       {"INSERT INTO seg_times VALUES(1, 1, 0, x'00', 0)", "INSERT INTO seg_times VALUES(2, 1, 0, x'00', 2)"},
       Versions{0, 2},
       newer},
      {"empty with versions", {}, std::nullopt, std::nullopt},
      {"empty without versions", {"DROP TABLE seg_times", unversioned}, std::nullopt, std::nullopt},
      {"no seg_times", {"DROP TABLE seg_times"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    packtest::TempDir dir;
    {
      // The inner block ends the fixture's life before the store opens the file, so the store
      // meets the finished setup and no second user of the database.
      packtest::IndexFile index(dir.file("kestrin.sqlite"));
      for (const auto& statement : c.setup) index.exec(statement);
    }
    auto store = Store::open(dir.file("kestrin.sqlite"), 2048, true);
    EXPECT_EQ(store->versions(), c.versions) << c.what;
    EXPECT_EQ(store->unreadable(), c.unreadable) << c.what;
  }
}

TEST(Store, OpeningAMissingFileFailsAndCreatesNothing) {
  packtest::TempDir dir;
  auto path = dir.file("missing.sqlite");
  try {
    Store::open(path, 2048, true);
    // FAIL returns from the test, it doesn't throw, so the check after the catch is reached only
    // when opening failed as expected.
    FAIL() << "opened a missing file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), "can't open " + path);
  }
  // SQLite makes a missing file when it is opened with the create flag; a file found here would
  // mean the flag was passed.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Store, PreparedStatementsAreCachedAndReset) {
  packtest::TempDir dir;
  packtest::IndexFile index(dir.file("kestrin.sqlite"));
  index.exec("INSERT INTO parts VALUES(1, 10), (2, 20)");
  auto store = Store::open(dir.file("kestrin.sqlite"), 2048, true);
  const std::string sql = "SELECT part FROM parts ORDER BY part";
  // Kept only to compare addresses. The statement belongs to the store's cache, so it must not be
  // finalized here.
  sqlite3_stmt* first = nullptr;
  {
    auto use = store->prepared(sql);
    first = use.get();
    ASSERT_TRUE(use.next());
    EXPECT_EQ(use.int64(0), 1);
    // Left mid-way: the next use must start again from the first row.
  }
  auto again = store->prepared(sql);
  // The same address shows that the statement came from the cache. The row check below shows the
  // reset: without it, next() would go on to part 2.
  EXPECT_EQ(again.get(), first);
  ASSERT_TRUE(again.next());
  EXPECT_EQ(again.int64(0), 1);
}

TEST(Store, FailuresQuoteTheStartOfTheSql) {
  packtest::TempDir dir;
  packtest::IndexFile index(dir.file("kestrin.sqlite"));
  auto store = Store::open(dir.file("kestrin.sqlite"), 2048, true);
  // 28 characters before the x's, then 200 and 4 more, 232 in all. The expected quote stops at
  // 120, which is the 28 and the first 92 x's.
  const std::string longSql = "SELECT * FROM missing WHERE " + std::string(200, 'x') + " = 1";
  struct Case {
    std::function<void()> attempt;
    // SQLite's message, then " in " and the start of the SQL. In the last case 119 x's and the
    // two-byte é make 120 characters but 121 bytes, and all 121 are expected.
    std::string description;
  } cases[] = {
      {[&] { store->prepared("SELECT * FROM missing"); }, "no such table: missing in SELECT * FROM missing"},
      {[&] { store->prepared(longSql); }, "no such table: missing in " + longSql.substr(0, 120)},
      {[&] { store->prepared("BOGUS"); }, "near \"BOGUS\": syntax error in BOGUS"},
      {[&] { store->exec("SELECT 1; BOGUS"); }, "near \"BOGUS\": syntax error in SELECT 1; BOGUS"},
      // The cut falls between characters, never inside one.
      {[&] { store->prepared(std::string(119, 'x') + "\xC3\xA9" + "zz"); },
       "near \"" + std::string(119, 'x') + "\xC3\xA9" + "zz\": syntax error in " + std::string(119, 'x') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    try {
      c.attempt();
      // Not FAIL, which would leave the test and skip the remaining cases.
      ADD_FAILURE() << "no failure for " << c.description;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), c.description);
    }
  }
  // A failed prepare is not cached and leaves the store usable.
  EXPECT_TRUE(store->prepared("SELECT count(*) FROM parts").next());
}

// The index handle's store: the connection outlives it, and neither teardown
// nor forgetting leaves a statement behind on it.
TEST(Store, AdoptedStoreLeavesItsConnectionUsable) {
  packtest::TempDir dir;
  packtest::IndexFile index(dir.file("kestrin.sqlite"));
  // Borrowed from the fixture, which is declared outside the block and so still holds the
  // connection open after the store is gone.
  sqlite3* db = index.connection.get();
  {
    auto store = Store::adopting(db, dir.file("kestrin.sqlite"), 2048, false);
    EXPECT_FALSE(store->owned);
    EXPECT_TRUE(store->prepared("SELECT 1").next());
    store->forgetStatements();
    // Given a null statement, sqlite3_next_stmt returns the connection's first one, so null means
    // that none is left. A forgotten statement would keep sqlite3_close from closing the
    // connection.
    EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr);
    // Preparing must work again after forgetting. It also gives the teardown a cached statement to
    // finalize, which the check after the block relies on.
    EXPECT_TRUE(store->prepared("SELECT 2").next());
  }
  EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr);
  EXPECT_NO_THROW(index.exec("INSERT INTO parts VALUES(1, 1)"));
}

TEST(Store, CreatingAdoptedStoreMakesThePackTables) {
  packtest::TempDir dir;
  auto connection = sql::Connection::open(dir.file("new.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The last argument asks for the tables; the file is new, so whatever the query below counts was
  // made by this call.
  auto store = Store::adopting(connection.get(), dir.file("new.sqlite"), 2048, true);
  auto tables = store->prepared("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  ASSERT_TRUE(tables.next());
  EXPECT_EQ(tables.int64(0), 11);  // 8 of the pack, 3 further
  tables.reset();
  // Verbatim texts: SQLite keeps them as written, continuation lines included.
  auto text = store->prepared("SELECT sql FROM sqlite_master WHERE name = 'seg_times'");
  ASSERT_TRUE(text.next());
  EXPECT_EQ(text.text(0),
            "CREATE TABLE seg_times(segment_id INTEGER PRIMARY KEY, frames INTEGER NOT NULL, part INTEGER NOT NULL, "
            "times BLOB NOT NULL,\n                                     version INTEGER NOT NULL DEFAULT 1)");
}

}  // namespace
