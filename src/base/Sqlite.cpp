/*
 * Wraps SQLite handles in owning and borrowing objects and passes the results of prepare,
 * Use::step and exec to note(), which keeps the first trouble met on a read-only connection. The
 * deadline and that trouble sit in one process-wide object shared by all connections and threads.
 * beginStatement() clears both, the busy handler set by waitForLocks() fixes the deadline at the
 * first wait, and trouble() reads the outcome. The path of a refused lock travels from
 * lockRefused() to the busy handler or note() through a thread-local string.
 */
#include "base/Sqlite.h"

#include "base/GuardedCallback.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Unicode.h"

namespace sql {

namespace {
// Declared ahead because Connection::open() calls it before its definition further down.
void record(Trouble trouble);
}  // namespace

std::string errorMessage(sqlite3* db) {
  // sqlite3_errmsg() answers a null handle with an out-of-memory text, which would be misleading
  // here.
  if (db == nullptr) return "";
  const char* message = sqlite3_errmsg(db);
  return message ? message : "";
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (bytes == nullptr) return "";
  // Asked after the text: sqlite3_column_text() may convert the value to UTF-8, and the length has
  // to be that of the converted bytes. Using it also keeps text with embedded zero bytes whole.
  int length = sqlite3_column_bytes(statement, column);
  return unicode::validUtf8(std::string_view(bytes, static_cast<std::size_t>(length)));
}

Connection Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  if (int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs); rc != SQLITE_OK) {
    // A reader that can't open a file it was told is there can't read it.
    if ((flags & SQLITE_OPEN_READONLY) != 0 && isTrouble(rc)) record(Trouble{rc, path, errorMessage(db)});
    // SQLite usually leaves a handle even after a failed open, and it still has to be closed;
    // closing null does nothing. The message belongs to the handle, so it is read before this.
    sqlite3_close_v2(db);
    return Connection();
  }
  return Connection(db, true);
}

Connection::~Connection() {
  // sqlite3_close_v2() lets the database linger until its last statement is finalized, so a
  // Connection may be destroyed before the Statements made on it.
  if (db_ && owned_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), owned_(other.owned_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, assigning a connection to itself would close the handle it is about to
  // keep.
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
  int rc = note(db, sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &statement, &rest));
  // The tail is a view into the caller's text and lives no longer than that. For "SELECT 1; SELECT
  // 2" `rest` points just past the semicolon, at offset 9 of 18, so the tail is the 9 bytes "
  // SELECT 2".
  if (tail)
    *tail =
        rest ? std::string_view(rest, static_cast<std::size_t>(text.data() + text.size() - rest)) : std::string_view();
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return Statement();
  }
  // A text of only spaces or comments prepares with SQLITE_OK and a null statement, so the result
  // is empty although nothing failed.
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

// Parameters are numbered from 1, columns from 0. A statement that has been stepped must be reset
// before it is bound again, or SQLite refuses the new value.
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

// Qualified, so that the call reaches the free function that notes trouble and not this member
// again.
int Use::step() { return sql::step(statement_); }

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
    // One text has one statement: asking for it again while an earlier use is still reading rows
    // rewinds that use too.
    sqlite3_reset(it->second.get());
    return it->second.get();
  }
  if (db_ == nullptr) return nullptr;
  sqlite3_stmt* raw = nullptr;
  if (note(db_, sqlite3_prepare_v2(db_, text.c_str(), -1, &raw, nullptr)) != SQLITE_OK || raw == nullptr) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  // `raw` stays good when the map grows, since only the owning wrapper moves, not the SQLite
  // statement behind it.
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
  // Running fts5() writes the address through the bound pointer; if it doesn't, `api` stays null.
  sqlite3_step(statement.get());
  return api;
}

std::optional<std::string> exec(sqlite3* db, const std::string& text) {
  char* message = nullptr;
  if (note(db, sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message)) == SQLITE_OK) return std::nullopt;
  // Copied before the free below, because SQLite allocates this text and leaves it to the caller.
  std::string result = message ? message : errorMessage(db);
  sqlite3_free(message);
  return result;
}

namespace {

// The shared deadline and the first trouble of the running statement.
struct Current {
  std::atomic<std::int64_t> deadline{0};  // steady clock, in ns; 0: nobody waited yet
  std::mutex lock;                        // guards `first`
  std::optional<Trouble> first;
};

Current& running() {
  static Current* statement = new Current();  // never destroyed: waits may run while the process exits
  return *statement;
}

// The file whose lock was last refused on this thread, until the wait for it.
thread_local std::string refusedLock;

void record(Trouble trouble) {
  Current& statement = running();
  std::lock_guard guard(statement.lock);
  if (!statement.first) statement.first = std::move(trouble);
}

// The connection's database file when it has only one ("" otherwise): an
// error of a connection that reads two files doesn't say which one failed.
std::string onlyFile(sqlite3* db) {
  std::string found;
  int files = 0;
  for (int i = 0; const char* name = sqlite3_db_name(db, i); ++i) {
    // Temporary and in-memory databases have no file name and aren't counted, so a main file
    // beside a temp database still counts as one file.
    const char* file = sqlite3_db_filename(db, name);
    if (file && *file) {
      found = file;
      ++files;
    }
  }
  return files == 1 ? found : "";
}

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// SQLite's busy handler: short sleeps, growing to 20 ms, until the deadline.
int waitOrGiveUp(void* connection, int count) {
  Current& statement = running();
  const std::int64_t now = steadyNow();
  std::int64_t deadline = statement.deadline.load();
  const std::int64_t fresh = now + std::chrono::nanoseconds(kLongestWait).count();
  // When several threads start waiting at once, one sets the deadline. For the others the exchange
  // fails and loads the winner's value into `deadline`, so all go by the same one.
  if (deadline == 0 && statement.deadline.compare_exchange_strong(deadline, fresh)) deadline = fresh;
  // Taken on every call, even when it isn't used, so that an old name can't be blamed for a later
  // wait.
  std::string file = std::exchange(refusedLock, {});
  if (now >= deadline) {
    auto* db = static_cast<sqlite3*>(connection);
    if (file.empty()) file = onlyFile(db);
    if (file.empty()) file = sqlite3_db_filename(db, "main");
    // Recorded before SQLite returns the busy code, so a later note() of the same failure changes
    // nothing: the first trouble stands. Returning 0 ends the wait, 1 makes SQLite try the lock
    // again.
    record(Trouble{SQLITE_BUSY, file, "database is locked"});
    return 0;
  }
  // Counts 0 to 4 sleep 1, 2, 4, 8 and 16 ms; from 5 on the shift gives 32, cut to 20. Capping the
  // count also keeps the shift from overflowing.
  std::int64_t pause =
      std::chrono::nanoseconds(std::chrono::milliseconds(std::min(20, 1 << std::min(count, 5)))).count();
  // Never sleeps past the deadline: with 3 ms left, a 20 ms pause becomes 3 ms.
  std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(pause, deadline - now)));
  return 1;
}

}  // namespace

bool isTrouble(int code) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, or 10 + 256,
  // and is matched here as 10, SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS: return true;
    case SQLITE_READONLY:
      // Plain SQLITE_READONLY is a statement that tried to write; these are
      // reads that needed a write first.
      return code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_RECOVERY || code == SQLITE_READONLY_CANTINIT ||
             code == SQLITE_READONLY_CANTLOCK || code == SQLITE_READONLY_DBMOVED;
    default: return false;
  }
}

// The connection is handed over as the handler's argument so that it can look up its files. A
// connection has one busy handler, so this replaces an earlier one or a busy timeout.
void waitForLocks(sqlite3* db) { sqlite3_busy_handler(db, waitOrGiveUp, db); }

// The state is process-wide, so this also drops what other threads have noted and the deadline
// they wait by.
void beginStatement() {
  Current& statement = running();
  statement.deadline.store(0);
  std::lock_guard guard(statement.lock);
  statement.first.reset();
}

std::optional<Trouble> trouble() {
  Current& statement = running();
  std::lock_guard guard(statement.lock);
  return statement.first;
}

int note(sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE || db == nullptr) return code;
  // Results are primary codes unless asked otherwise; the connection keeps
  // the extended one.
  int extended = sqlite3_extended_errcode(db);
  // The extended code is used only if it belongs to the same error: code 10 with 266 keeps 266,
  // but code 11 with 266 falls back to 11.
  if ((extended & 0xFF) != (code & 0xFF)) extended = code;
  if (!isTrouble(extended) || sqlite3_db_readonly(db, "main") != 1) return code;
  // Only a busy result takes the refused lock's name; other errors have nothing to do with that
  // lock.
  std::string file = (extended & 0xFF) == SQLITE_BUSY ? std::exchange(refusedLock, {}) : "";
  if (file.empty()) file = onlyFile(db);
  record(Trouble{extended, file, errorMessage(db)});
  return code;
}

int step(sqlite3_stmt* statement) { return note(sqlite3_db_handle(statement), sqlite3_step(statement)); }

// Thread-local because SQLite runs the busy handler on the thread whose lock was refused.
void lockRefused(const char* path) { refusedLock = path ? path : ""; }

void setError(sqlite3_vtab* table, const std::string& message) {
  if (!table) return;
  sqlite3_free(table->zErrMsg);
  // SQLite frees zErrMsg with sqlite3_free(), so the text must come from its own allocator, with
  // one byte more for the closing zero.
  table->zErrMsg = static_cast<char*>(sqlite3_malloc64(message.size() + 1));
  if (table->zErrMsg) std::memcpy(table->zErrMsg, message.c_str(), message.size() + 1);
}

}  // namespace sql
