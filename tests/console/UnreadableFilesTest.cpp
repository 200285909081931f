// KestrinQuery facing a storage folder whose databases are there but can't be
// read now: every statement is refused with exit status 1 and a message that
// names the file and says why. Never an answer without the open recordings,
// never "no such table" from taking the index for another kind of database,
// never a hang on an entry SQLite would open as a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Store.h"
#include "base/Sqlite.h"
#include "support/LockHolder.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace {

using testing_support::LockHolder;
using testing_support::Outcome;
using testing_support::queryProgram;
using testing_support::runProgram;
using testing_support::TempFolder;
namespace fs = std::filesystem;

const std::string kIndex = "kestrin.sqlite";
const std::string kRecent = "kestrin-recent.sqlite";

// One sealed recording and one open one.
void writeStore(const fs::path& folder) {
  recorder::Store store(folder);
  auto& sealed = store.addSealed(1);
  sealed.addFrame(100.0);
  sealed.addLine("Sealed invoice").sightings = {{0, 1, recorder::boxOf({0.1, 0.1, 0.3, 0.02})}};
  store.addOpen(2).addFrame(200.0).boxes = {{"Open invoice", {0.1, 0.1, 0.3, 0.02}}};
  store.write();
}

void run(const fs::path& database, const std::string& script) {
  sql::Connection db = sql::Connection::open(database.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db);
  ASSERT_EQ(sql::exec(db.get(), script), std::nullopt) << script;
}

// A writer that dies in the middle of its work: a child process runs
// `script` on `database` and ends without closing the connection, so that
// whatever the script left open (a transaction, a WAL) stays as it was.
void killedWriter(const fs::path& database, const std::string& script) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    _exit(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
}

// A rollback journal left hot: the pages a transaction changed are spilled
// to the file (the cache holds 5), so the journal must roll them back.
void leaveHotJournal(const fs::path& folder) {
  run(folder / kIndex,
      "CREATE TABLE ballast(x);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
      " INSERT INTO ballast SELECT randomblob(2000) FROM n");
  killedWriter(folder / kIndex, "PRAGMA cache_size = 5; BEGIN; DELETE FROM ballast");
  ASSERT_TRUE(fs::exists(folder / (kIndex + "-journal")));
}

// A WAL holding a commit, and no WAL index beside it.
void leaveWalWithoutIndex(const fs::path& folder) {
  killedWriter(folder / kRecent, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE ballast(x)");
  ASSERT_GT(fs::file_size(folder / (kRecent + "-wal")), 0u);
  fs::remove(folder / (kRecent + "-shm"));
}

void replaceWith(const fs::path& file, const std::string& contents) {
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << contents;
}

void replaceWithPipe(const fs::path& file) {
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
}

// A folder anyone may enter and read, but only its owner may write in.
void openToReaders(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The file readable by its owner alone, in such a folder.
void ownerOnly(const fs::path& file) {
  openToReaders(file.parent_path());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// KestrinQuery, as another user than the files' owner when asked: the tests
// run as root, which may read anything.
Outcome query(const fs::path& folder, const std::string& statement, bool asOtherUser) {
  std::vector<std::string> arguments = {"--storage", folder.string(), "--sql", statement};
  if (!asOtherUser) return runProgram(queryProgram(), arguments);
  arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", queryProgram()});
  return runProgram("/usr/bin/setpriv", arguments);
}

TEST(UnreadableFiles, AreRefusedNamingTheFileAndWhy) {
  const std::string hot =
      "an unfinished write by the recorder is waiting to be rolled back, which only the recorder can do (it does "
      "when it next opens the file)";
  struct Case {
    std::string file;  // the entry the message names
    std::function<void(const fs::path&)> damage;
    std::string reason;
    bool asOtherUser = false;
  };
  const Case cases[] = {
      {kIndex, [](const fs::path& f) { replaceWithPipe(f / kIndex); }, "it is a named pipe, not a file"},
      {kRecent, [](const fs::path& f) { replaceWithPipe(f / kRecent); }, "it is a named pipe, not a file"},
      {kIndex + "-journal", [](const fs::path& f) { replaceWithPipe(f / (kIndex + "-journal")); },
       "it is a named pipe, not a file"},
      {kRecent + "-wal", [](const fs::path& f) { replaceWithPipe(f / (kRecent + "-wal")); },
       "it is a named pipe, not a file"},
      {kRecent, [](const fs::path& f) { fs::remove(f / kRecent), fs::create_directory(f / kRecent); },
       "it is a folder, not a file"},
      {kIndex, [](const fs::path& f) { replaceWith(f / kIndex, ""); }, "the file is empty"},
      {kRecent, [](const fs::path& f) { replaceWith(f / kRecent, ""); }, "the file is empty"},
      {kIndex, [](const fs::path& f) { replaceWith(f / kIndex, std::string(5000, 'x')); }, "file is not a database"},
      {kRecent, [](const fs::path& f) { replaceWith(f / kRecent, std::string(5000, 'x')); }, "file is not a database"},
      {kIndex, [](const fs::path& f) { ownerOnly(f / kIndex); }, "Permission denied", true},
      {kRecent, [](const fs::path& f) { ownerOnly(f / kRecent); }, "Permission denied", true},
      {kIndex, leaveHotJournal, hot},
      // @ stands for the file's path.
      {kRecent, [](const fs::path& f) { leaveWalWithoutIndex(f), openToReaders(f); },
       "unable to open database file (its WAL index @-shm is missing, and only a user who may write in the folder "
       "can make it)",
       true},
  };
  const bool root = getuid() == 0 && fs::exists("/usr/bin/setpriv");
  for (const auto& c : cases) {
    if (c.asOtherUser && !root) continue;  // only root can read as another user
    TempFolder folder;
    writeStore(folder.path());
    c.damage(folder.path());
    const std::string file = (folder / c.file).string();
    std::string reason = c.reason;
    if (auto at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, file);
    const std::string message = "Can't read " + file + ": " + reason + ".\n";
    for (const char* statement : {"SELECT count(*) FROM frames", "SELECT 1"}) {
      auto began = std::chrono::steady_clock::now();
      Outcome result = query(folder.path(), statement, c.asOtherUser);
      EXPECT_EQ(result.status, 1) << file << ": " << statement;
      EXPECT_EQ(result.out, "") << file << ": " << statement;
      EXPECT_EQ(result.err, message) << statement;
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << file << " made it wait";
    }
  }
}

// A lock held past the wait: one wait of at most five seconds for the whole
// statement, however many connections and checks it makes, then the refusal
// that names the database.
TEST(BusyFiles, AreRefusedAfterOneBoundedWait) {
  struct Case {
    std::string file;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {kIndex, "BEGIN EXCLUSIVE", "The index is busy (the recorder is writing to it); try again.\n"},
      // In exclusive locking mode a WAL database is locked as a whole.
      {kRecent, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE ballast(x)",
       "The open recordings' database is busy (the recorder is writing to it); try again.\n"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    writeStore(folder.path());
    LockHolder holder(folder / c.file, c.script);
    ASSERT_TRUE(holder.taken()) << c.file;
    auto began = std::chrono::steady_clock::now();
    Outcome result = query(folder.path(), "SELECT count(*) FROM screen_text", false);
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(result.status, 1) << c.file;
    EXPECT_EQ(result.out, "") << c.file;
    EXPECT_EQ(result.err, c.message);
    EXPECT_GT(waited, std::chrono::milliseconds(4500)) << c.file << ": gave up without waiting";
    EXPECT_LT(waited, std::chrono::milliseconds(7000)) << c.file << ": waited more than once";
  }
}

}  // namespace
