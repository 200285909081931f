// KestrinQuery never changes the recorder's databases: whatever the agent
// asks, the files stay byte for byte as they were, and nothing appears in the
// storage folder but SQLite's own companions of a WAL-mode database.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "Store.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace {

using testing_support::queryProgram;
using testing_support::runProgram;
using testing_support::TempFolder;

// The raw buffer iterators keep whitespace and binary mode keeps line endings, so two equal
// results mean the same bytes. A file that can't be opened reads as empty.
std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Bare file names, not paths, so that the set can be compared with the literal names the test
// allows.
std::set<std::string> names(const std::filesystem::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().filename());
  return found;
}

TEST(ReadOnly, NoStatementChangesEitherDatabase) {
  TempFolder folder;
  {
    recorder::Store store(folder.path());
    auto& sealed = store.addSealed(1);
    sealed.addFrame(10.0);
    sealed.addLine("invoice 42").sightings.push_back({0, 1, {}});
    store.addOpen(2).addFrame(20.0).boxes = {{"draft invoice", {0.1, 0.1, 0.2, 0.02}}};
    store.write();
  }
  const auto index = folder / "kestrin.sqlite";
  const auto recent = folder / "kestrin-recent.sqlite";
  // Checkpoint the recent file's WAL so the main files hold everything.
  {
    // The block closes this read-write connection before the snapshots below, so that nothing
    // SQLite does to the WAL files on closing can fall between the two comparisons.
    sql::Connection db = sql::Connection::open(recent.string(), SQLITE_OPEN_READWRITE);
    sql::exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // One baseline serves all the statements: a change made by any of them is still there when the
  // files are compared at the end.
  const std::string indexBefore = contents(index), recentBefore = contents(recent);
  const std::set<std::string> namesBefore = names(folder.path());

  const std::string attach = (folder / "new.sqlite").string();
  const char* statements[] = {
      "SELECT * FROM screen_text",
      "SELECT * FROM frames",
      "SELECT * FROM screen_text WHERE query = 'invoice'",
      "INSERT INTO segments(id, sealed) VALUES (9, 1)",
      "DELETE FROM recent.frames",
      "UPDATE numbering SET generation = 99",
      "DROP TABLE seg_lines",
      "CREATE TABLE sneaky(x)",
      "PRAGMA user_version = 5",
      "PRAGMA recent.journal_mode = DELETE",
      "VACUUM",
      "REINDEX",
      "ANALYZE",
      "SELECT * FROM pragma_table_info('seg_lines')",
      "PRAGMA wal_checkpoint(TRUNCATE)",
      "INSERT INTO temp.frames VALUES (1,1,1,1,1,1,1,1,1,1,1,1)",
      "DELETE FROM frames",
  };
  // The outcome isn't checked here, since the list mixes reads with writes; only the state of the
  // files afterwards counts.
  for (const char* statement : statements) {
    runProgram(queryProgram(), {"--storage", folder.str(), "--sql", statement});
  }
  // Both name a file outside the storage pair. Exit status 1 is required, and a new.sqlite left
  // behind would also fail the check of names below.
  for (const std::string& statement : {"VACUUM INTO '" + attach + "'", "ATTACH '" + attach + "' AS x"}) {
    auto outcome = runProgram(queryProgram(), {"--storage", folder.str(), "--sql", statement});
    EXPECT_EQ(outcome.status, 1) << statement;
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole database files.
  EXPECT_TRUE(contents(index) == indexBefore);
  EXPECT_TRUE(contents(recent) == recentBefore);
  // The two companions may appear but needn't, so each name found is looked up here instead of
  // comparing the sets.
  std::set<std::string> allowed = namesBefore;
  allowed.insert({"kestrin-recent.sqlite-wal", "kestrin-recent.sqlite-shm"});
  for (const auto& name : names(folder.path())) EXPECT_TRUE(allowed.count(name)) << name;
}

}  // namespace
