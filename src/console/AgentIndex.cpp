// Opening the handle: the mode checks, the attaching, the modules.
#include "console/AgentIndex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/Failure.h"
#include "base/ReadAhead.h"
#include "frames/FramesTable.h"
#include "screen_text/ScreenTextModule.h"

namespace {

void markStage(std::string_view label) {
  if (auto& mark = AgentIndex::mark()) mark(label);
}

[[noreturn]] void refuse(const std::string& file, const std::string& reason) {
  throw Failure{"Can't read " + file + ": " + reason + "."};
}

// What an entry that SQLite must not open is, in words; nothing for a
// regular file (or a link to one).
std::optional<std::string> oddKind(const struct stat& entry) {
  if (S_ISREG(entry.st_mode)) return std::nullopt;
  if (S_ISFIFO(entry.st_mode)) return "a named pipe";
  if (S_ISDIR(entry.st_mode)) return "a folder";
  if (S_ISSOCK(entry.st_mode)) return "a socket";
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return "a device";
  return "not a regular file";
}

// Whether the database at `path` is there (false when it truly isn't).
// Throws the refusal of one that is there but that SQLite must not be given:
// an entry, or a companion journal, WAL or WAL index, that is not a regular
// file (SQLite opens whatever is there as one, and a named pipe blocks it
// for good); an empty file; a file this user may not read.
bool presentDatabase(const std::string& path) {
  struct stat entry {};
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    std::string name = path + companion;
    if (stat(name.c_str(), &entry) != 0) continue;
    if (auto kind = oddKind(entry)) refuse(name, "it is " + *kind + ", not a file");
  }
  if (stat(path.c_str(), &entry) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    refuse(path, std::strerror(errno));
  }
  if (auto kind = oddKind(entry)) refuse(path, "it is " + *kind + ", not a file");
  if (entry.st_size == 0) refuse(path, "the file is empty");
  if (access(path.c_str(), R_OK) != 0) refuse(path, std::strerror(errno));
  return true;
}

// Why a WAL-mode file can't be opened by this user, when that is the
// reason: a reader needs the WAL index beside the log, and makes it when it
// is missing, which takes leave to write in the folder.
std::string walIndexMissing(const std::string& file) {
  struct stat entry {};
  std::string folder = file.substr(0, file.rfind('/') + 1);
  if (stat((file + "-wal").c_str(), &entry) != 0 || stat((file + "-shm").c_str(), &entry) == 0 ||
      access((folder.empty() ? "." : folder.c_str()), W_OK) == 0) {
    return "";
  }
  return " (its WAL index " + file + "-shm is missing, and only a user who may write in the folder can make it)";
}

// Whether two paths name the same file.
bool sameFile(const std::string& one, const std::string& other) {
  struct stat first {
  }, second{};
  return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::function<void(std::string_view)>& AgentIndex::mark() {
  static std::function<void(std::string_view)> writer;
  return writer;
}

std::shared_ptr<AgentIndex> AgentIndex::open(std::string folder, bool checkAside) {
  // Opening is part of the first statement, and waits within its deadline.
  sql::beginStatement();
  std::shared_ptr<AgentIndex> handle(new AgentIndex());
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  handle->path_ = folder + "/kestrin.sqlite";
  if (!presentDatabase(handle->path_)) return nullptr;

  // Read-only and never created; full mutex, because worker threads of the
  // search run on other connections of the same process. The recent database
  // is attached through the same VFS, which reads runs of pages in one call.
  sql::Connection connection =
      sql::Connection::open(handle->path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, sql::readAheadVfs());
  if (!connection) {
    handle->refuseIfTroubled(handle->path_);
    return nullptr;
  }
  sqlite3* db = connection.get();
  handle->index_ = Index::make(std::move(connection), handle->path_);
  // Begun before anything else is read, so that it overlaps the opening too.
  // Its answer is dropped unless the index turns out to be in pack form.
  if (checkAside) handle->index_->checkAside();
  sql::waitForLocks(db);
  markStage("  the file open");

  if (!handle->movedToPacks()) {
    handle->index_->dropAsideCheck();
    return handle;
  }
  handle->inPacks_ = true;
  markStage("  what's in it read");

  bool attached = handle->attachRecent(folder + "/kestrin-recent.sqlite");
  markStage("  the open recordings' file attached");

  handle->index_->openPacks(attached ? handle->recentPath_ : "");
  if (!checkAside) handle->index_->check();

  // The module keeps a plain pointer: the Index outlives the connection's
  // use, since it owns the connection.
  sqlite3_create_module_v2(db, "screen_text", &ScreenTextTable::module(), handle->index_.get(), nullptr);
  if (sqlite3_create_module_v2(db, "kestrin_frames", &FramesTable::module(), nullptr, nullptr) == SQLITE_OK) {
    sql::exec(db, "CREATE VIRTUAL TABLE temp.frames USING kestrin_frames");
  }
  return handle;
}

void AgentIndex::refuseIfUnreadable() {
  if (!index_) return;
  if (const auto& unreadable = index_->unreadable()) throw Failure{"Can't read this index: " + *unreadable + "."};
}

void AgentIndex::refuseIfTroubled(const std::string& reading) const {
  auto trouble = sql::trouble();
  if (!trouble) return;
  // A wait knows the file it waited for; other errors of a connection that
  // reads two files (or is attaching the second) are the file being read.
  std::string file = trouble->busy() || reading.empty() ? trouble->file : reading;
  if (file.empty()) file = reading;
  bool recent = !recentPath_.empty() && !file.empty() && sameFile(file, recentPath_);
  if (trouble->busy()) {
    throw Failure{recent ? "The open recordings' database is busy (the recorder is writing to it); try again."
                         : "The index is busy (the recorder is writing to it); try again."};
  }
  if (file.empty()) file = "the recorder's files in " + path_.substr(0, path_.rfind('/'));
  switch (trouble->code) {
    case SQLITE_READONLY_ROLLBACK:
      refuse(file,
             "an unfinished write by the recorder is waiting to be rolled back, which only the recorder "
             "can do (it does when it next opens the file)");
    case SQLITE_READONLY_RECOVERY:
      refuse(file,
             "its write-ahead log is waiting to be recovered, which only the recorder can do (it does "
             "when it next opens the file)");
    default: refuse(file, trouble->reason + walIndexMissing(file));
  }
}

bool AgentIndex::movedToPacks() {
  // Reading the schema is the first read of the file: whatever keeps it
  // from being read shows here, and must not pass for "not in pack form".
  bool moved = [&] {
    auto found = index_->prepared("SELECT 1 FROM main.sqlite_master WHERE type='table' AND name='store_state'");
    if (!found || !found->next()) return false;
    found.reset();
    return index_->text("SELECT value FROM store_state WHERE key='mode'") == "packs";
  }();
  refuseIfTroubled(path_);
  return moved;
}

bool AgentIndex::attachRecent(const std::string& recentPath) {
  if (!presentDatabase(recentPath)) return false;
  recentPath_ = recentPath;  // names the file in a refusal from here on
  recentReadable_ = true;
  bool attached = false;
  {
    auto attach = index_->prepared("ATTACH DATABASE ?1 AS recent");
    if (!attach) return false;
    attach->bindText(1, recentPath);
    attached = attach->step() == SQLITE_DONE;
  }
  refuseIfTroubled(recentPath);
  if (!attached) refuse(recentPath, sql::errorMessage(db()));
  // A statement reads an open recording's rows once, in order, and the
  // process ends with the statement: a page cache larger than the few pages
  // of the tables' upper levels only costs fresh memory to fill.
  sql::exec(db(), "PRAGMA recent.cache_size = -256");
  // Attaching succeeds even for a file that is not a database; reading its
  // schema is what proves it. A database without the table of frames holds
  // no open recordings.
  std::optional<bool> holdsFrames;
  if (auto check = index_->prepared("SELECT count(*) FROM recent.sqlite_master WHERE type='table' AND name='frames'");
      check && check->next()) {
    holdsFrames = check->int64(0) > 0;
  }
  refuseIfTroubled(recentPath);
  if (!holdsFrames) refuse(recentPath, sql::errorMessage(db()));
  if (!*holdsFrames) {
    sql::exec(db(), "DETACH DATABASE recent");
    recentPath_.clear();
  }
  return *holdsFrames;
}

AgentIndex::~AgentIndex() = default;

void AgentIndex::interrupt() {
  if (index_) sqlite3_interrupt(index_->db());
}

void AgentIndex::catchUp() {
  // Its reads are checked here: the statement that follows begins its own
  // count of troubles.
  sql::beginStatement();
  index_->catchUp();
  refuseIfTroubled();
}

bool AgentIndex::outgrown() {
  if (!inPacks_) return movedToPacks();
  std::string folder = path_.substr(0, path_.size() - std::string_view("kestrin.sqlite").size());
  return !recentReadable_ && access((folder + "kestrin-recent.sqlite").c_str(), R_OK) == 0;
}
