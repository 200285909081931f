// RAII handles over the SQLite C API: a connection, an owned statement, a
// statement cache keyed by SQL text, and a borrowed use of a cached statement
// that resets itself.
//
// Ownership: `Connection` closes its handle unless it was made with `borrow`.
// `Statement` finalizes. `StatementCache` owns its statements and finalizes
// them only when cleared or destroyed. `Use` never owns: it resets the
// statement when it goes out of scope, so a caller's early return can never
// leave a read open on the connection.
//
// And the reader's side of sharing files with the recorder: one bounded wait
// for its locks per statement, and a note of every read cut short.
//
// Threads: every object here belongs to one thread at a time, like the
// connection it was made on. The waiting and the notes are process-wide and
// thread safe.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sql {

// The connection's current error message ("" when there is no connection).
std::string errorMessage(sqlite3* db);

// A column's bytes, valid until the statement moves; empty for NULL or a
// zero-length blob (SQLite gives no pointer for either).
std::span<const std::uint8_t> columnBlob(sqlite3_stmt* statement, int column);

// Text of a column or value as UTF-8, with ill-formed sequences replaced by
// U+FFFD; "" for NULL.
std::string columnText(sqlite3_stmt* statement, int column);

// An owned connection; closed with sqlite3_close_v2 unless borrowed.
class Connection {
 public:
  Connection() = default;
  // Opens `path` with `flags` through the VFS named `vfs` (null: the
  // default); on failure the half-opened handle is closed and the result is
  // empty (check with `operator bool`).
  static Connection open(const std::string& path, int flags, const char* vfs = nullptr);
  static Connection borrow(sqlite3* db) { return Connection(db, false); }
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // Gives up ownership without closing.
  sqlite3* release();

 private:
  Connection(sqlite3* db, bool owned) : db_(db), owned_(owned) {}
  sqlite3* db_ = nullptr;
  bool owned_ = true;
};

// An owned prepared statement, finalized on destruction.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  // Prepares the first statement of `text`; empty when it will not prepare or
  // holds no statement. `tail`, when given, receives the rest of the text.
  static Statement prepare(sqlite3* db, std::string_view text, std::string_view* tail = nullptr);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// One use of a statement that someone else owns (usually a cache). Binding
// helpers copy texts and blobs (SQLITE_TRANSIENT). The statement is reset when
// the use ends; bindings are left as they are, so callers bind every
// parameter they use.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  ~Use();
  Use(Use&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
  Use& operator=(Use&&) = delete;
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  sqlite3_stmt* get() const { return statement_; }

  Use& bind(int index, std::int64_t value);
  Use& bind(int index, double value);
  Use& bindText(int index, std::string_view value);
  Use& bindBlob(int index, std::span<const std::uint8_t> value);
  Use& bindNull(int index);

  // sqlite3_step's result code.
  int step();
  // Steps once; true on SQLITE_ROW.
  bool next() { return step() == SQLITE_ROW; }
  void reset();

  int type(int column) const { return sqlite3_column_type(statement_, column); }
  bool isNull(int column) const { return type(column) == SQLITE_NULL; }
  std::int64_t int64(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  // UTF-8 text, ill-formed sequences replaced by U+FFFD.
  std::string text(int column) const { return columnText(statement_, column); }
  // The blob's bytes, valid until the statement moves; empty for NULL or a
  // zero-length blob (SQLite gives no pointer for either).
  std::span<const std::uint8_t> blob(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// Prepared statements keyed by their exact SQL text. A statement that fails to
// prepare is never cached.
class StatementCache {
 public:
  StatementCache() = default;
  explicit StatementCache(sqlite3* db) : db_(db) {}
  StatementCache(StatementCache&&) = default;
  StatementCache& operator=(StatementCache&&) = default;

  void attach(sqlite3* db) { db_ = db; }
  sqlite3* connection() const { return db_; }

  // The statement for exactly this text, reset; nullptr when it can't be
  // prepared (an error, or a text without a statement).
  sqlite3_stmt* find(const std::string& text);
  // The same, wrapped in a `Use` that resets it again when done.
  std::optional<Use> use(const std::string& text);
  // Finalizes every statement.
  void clear() { statements_.clear(); }
  std::size_t size() const { return statements_.size(); }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Statement> statements_;
};

// The FTS5 extension API of a connection, reached the documented way:
// "SELECT fts5(?1)" writes its address into a pointer bound under the type
// "fts5_api_ptr". Null when FTS5 is not there.
fts5_api* fts5Api(sqlite3* db);

// Runs `text` (possibly several statements) with sqlite3_exec. Returns the
// error message, or nothing on success.
std::optional<std::string> exec(sqlite3* db, const std::string& text);

// --- Reading while the recorder writes ---
//
// A reader must never answer from part of the files: code that takes a
// failed read for "no rows" would make a short answer look complete. So
// whatever stops a read on a read-only connection (a lock held past the
// wait, an I/O error, a damaged or foreign file, a journal waiting to be
// rolled back) is noted here as the statement's trouble, wherever it is met
// and whatever the code that met it does next; the statement is refused when
// it ends. Every read of this library goes through Use::step, step(),
// StatementCache, Statement::prepare or exec, which note it.
//
// A read-only connection waits for the recorder's locks with waitForLocks:
// all waits of one statement, on every connection and thread, share one
// deadline, set by the first of them kLongestWait ahead. A chain of separate
// timeouts would add up to many times that.
constexpr std::chrono::milliseconds kLongestWait{5000};

// What stopped a read.
struct Trouble {
  int code = SQLITE_OK;  // SQLite's extended result code
  std::string file;      // the database file, "" when the connection can't tell which
  std::string reason;    // SQLite's message
  bool busy() const { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }
};

// Whether a result code means a file that is there could not be read now:
// busy or locked, I/O, damaged, not a database, a rollback or a WAL index
// that a read-only reader can't make, can't open, no permission.
bool isTrouble(int code);

// Installs the shared wait on `db`.
void waitForLocks(sqlite3* db);
// A statement begins: the next wait sets a new deadline, and the troubles
// noted so far are forgotten.
void beginStatement();
// The first trouble noted since beginStatement(), if any.
std::optional<Trouble> trouble();
// Notes `code`, a result of a call on `db`, when it is trouble and `db` is a
// reader's (read-only) connection. Returns `code`.
int note(sqlite3* db, int code);
// sqlite3_step, noting trouble.
int step(sqlite3_stmt* statement);
// Called by the VFS layer when a lock on database file `path` is refused
// because another process holds it: the wait that follows on this thread is
// then known to be a wait for that file.
void lockRefused(const char* path);

}  // namespace sql
