// Opening and closing the handle, its statement cache, refresh() and search().
#include "console/AgentIndex.h"

#include <unistd.h>

#include <utility>

#include "base/ReadAhead.h"
#include "frames/FramesTable.h"
#include "open/RecentReader.h"
#include "pack/Failure.h"
#include "pack/Store.h"
#include "screen_text/ScreenTextModule.h"
#include "search/Search.h"

namespace {

// Every store in this system uses this part size.
constexpr int kPerPart = 2048;

void markStage(std::string_view label) {
  if (auto& mark = AgentIndex::mark()) mark(label);
}

}  // namespace

std::function<void(std::string_view)>& AgentIndex::mark() {
  static std::function<void(std::string_view)> writer;
  return writer;
}

std::shared_ptr<AgentIndex> AgentIndex::open(std::string folder, bool checkAside) {
  std::shared_ptr<AgentIndex> index(new AgentIndex());
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  index->path = folder + "/kestrin.sqlite";
  if (checkAside) {
    // Begun before anything else, so that it overlaps the opening too. Its
    // answer is dropped unless the index turns out to be in pack form.
    index->readability = std::async(std::launch::async, [path = index->path]() {
      std::optional<AsideCheck> check;
      try {
        auto store = PackStore::Store::open(path, kPerPart, true);
        auto reason = store->unreadable();
        check = AsideCheck{std::move(store), std::move(reason)};
      } catch (const PackStore::Failure&) {
        // No second connection: the handle's own store checks instead.
      }
      return check;
    });
  }

  // Read-only and never created; full mutex, because worker threads of the
  // search run on other connections of the same process. The recent database
  // is attached through the same VFS, which reads runs of pages in one call.
  sql::Connection connection =
      sql::Connection::open(index->path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, sql::readAheadVfs());
  if (!connection) return nullptr;
  index->db = connection.release();
  index->statements.attach(index->db);
  sqlite3_busy_timeout(index->db, 3000);
  markStage("  the file open");

  if (!index->movedToPacks()) {
    index->readability = {};  // waits for the check, whose answer means nothing here
    return index;
  }
  index->inPacks = true;
  markStage("  what's in it read");

  index->attachRecent(folder + "/kestrin-recent.sqlite");
  markStage("  the open recordings' file attached");

  index->store = PackStore::Store::adopting(index->db, index->path, kPerPart, false);
  if (!checkAside) index->unreadable = index->store->unreadable();

  // The module keeps a plain pointer: the handle outlives the connection's
  // use, since the process ends without tearing the handle down.
  sqlite3_create_module_v2(index->db, "screen_text", &ScreenTextTable::module(), index.get(), nullptr);
  if (sqlite3_create_module_v2(index->db, "kestrin_frames", &FramesTable::module(), nullptr, nullptr) == SQLITE_OK) {
    sql::exec(index->db, "CREATE VIRTUAL TABLE temp.frames USING kestrin_frames");
  }
  return index;
}

void AgentIndex::takeAsideCheck() {
  if (!readability.valid()) return;
  checkedAside = readability.get();
  unreadable = checkedAside ? checkedAside->unreadable : store->unreadable();
}

void AgentIndex::refuseIfUnreadable() {
  takeAsideCheck();
  if (unreadable) throw Failure{"Can't read this index: " + *unreadable + "."};
}

bool AgentIndex::movedToPacks() {
  {
    auto found = prepared("SELECT 1 FROM main.sqlite_master WHERE type='table' AND name='store_state'");
    if (!found || !found->next()) return false;
  }
  return text("SELECT value FROM store_state WHERE key='mode'") == "packs";
}

void AgentIndex::attachRecent(const std::string& recentPath) {
  // Readability is tested once here rather than on every query.
  if (access(recentPath.c_str(), R_OK) != 0) return;
  recentReadable = true;
  {
    auto attach = prepared("ATTACH DATABASE ?1 AS recent");
    if (!attach) return;
    attach->bindText(1, recentPath);
    hasRecent = attach->step() == SQLITE_DONE;
  }
  if (!hasRecent) return;
  this->recentPath = recentPath;
  // A statement reads an open recording's rows once, in order, and the
  // process ends with the statement: a page cache larger than the few pages
  // of the tables' upper levels only costs fresh memory to fill.
  sql::exec(db, "PRAGMA recent.cache_size = -256");
  // Attaching succeeds even for a file that is not a database; reading its
  // schema is what proves it.
  auto check = prepared("SELECT count(*) FROM recent.sqlite_master");
  bool readable = check && check->next();
  check.reset();
  if (!readable) {
    sql::exec(db, "DETACH DATABASE recent");
    hasRecent = false;
    this->recentPath.clear();
  }
}

AgentIndex::~AgentIndex() {
  statements.clear();
  if (store) store->forgetStatements();
  searching.reset();
  store.reset();
  if (db) sqlite3_close_v2(db);
}

std::optional<sql::Use> AgentIndex::prepared(const std::string& text) { return statements.use(text); }

std::optional<std::string> AgentIndex::text(const std::string& sql) {
  auto statement = prepared(sql);
  if (!statement || !statement->next() || statement->isNull(0)) return std::nullopt;
  return statement->text(0);
}

void AgentIndex::refresh() {
  std::int64_t current = -1;
  if (auto statement = prepared("SELECT generation FROM numbering"); statement && statement->next()) {
    current = statement->int64(0);
  }
  if (current == generation) return;
  generation = current;
  kept.clear();
  parts.clear();
  if (auto statement = prepared("SELECT part FROM parts ORDER BY part")) {
    while (statement->next()) parts.push_back(statement->int64(0));
  }
  if (searching && searching->generation != generation) searching.reset();
}

void AgentIndex::interrupt() {
  if (db) sqlite3_interrupt(db);
}

void AgentIndex::catchUp() {
  takeAsideCheck();
  refresh();
  // A new generation is what a sealing batch leaves: the only change that
  // can bring recordings of another format.
  if (!store || checkedGeneration == generation) return;
  unreadable = store->unreadable();
  checkedGeneration = generation;
}

bool AgentIndex::outgrown() {
  if (!inPacks) return movedToPacks();
  std::string folder = path.substr(0, path.size() - std::string_view("kestrin.sqlite").size());
  return !recentReadable && access((folder + "kestrin-recent.sqlite").c_str(), R_OK) == 0;
}

std::shared_ptr<Search> AgentIndex::search() {
  if (!searching) {
    // The connection of the check made aside, which has read what a new
    // Search's first worker would read again: waiting for it costs less.
    takeAsideCheck();
    std::shared_ptr<PackStore::Store> checked;
    std::optional<std::string> reason;
    if (checkedAside && checkedAside->store) {
      checked = std::exchange(checkedAside->store, nullptr);
      reason = checkedAside->unreadable;
    }
    try {
      searching = checked ? std::make_shared<Search>(path, std::move(checked), reason) : std::make_shared<Search>(path);
    } catch (const PackStore::Failure&) {
      // The next call tries again; callers fall back to sequential work.
    }
  }
  return searching;
}
