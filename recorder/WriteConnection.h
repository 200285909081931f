// WriteConnection: a connection opened (or created) for writing one of the
// recorder's databases, with a statement cache whose failures throw. Writing
// a fixture either works or stops with the reason; there is nothing useful
// to do with half a database.
//
// Owns the connection and its cached statements. One thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/Sqlite.h"

namespace recorder {

class WriteConnection {
 public:
  // Opens or creates `path` (read-write); throws Failure when it can't.
  explicit WriteConnection(const std::filesystem::path& path);

  sqlite3* get() const { return db_.get(); }
  // Runs one or more statements; throws Failure with SQLite's message.
  void exec(std::string_view text);
  // The cached statement for `text`, reset; throws Failure when it won't prepare.
  sql::Use statement(const std::string& text);
  // Steps a statement that returns no rows; throws Failure unless it is done.
  void run(sql::Use& use);
  // The value of the first column of the first row, or `otherwise`.
  std::int64_t integer(const std::string& text, std::int64_t otherwise);

  // A transaction that rolls back unless committed. BEGIN IMMEDIATE takes the
  // write lock at once, so a concurrent writer waits (busy timeout) instead of
  // failing half-way.
  class Transaction {
   public:
    explicit Transaction(WriteConnection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    WriteConnection& db_;
    bool open_ = true;
  };

 private:
  [[noreturn]] void fail(std::string_view text) const;
  sql::Connection db_;
  sql::StatementCache statements_;
};

// Binds a BLOB that is never NULL: an empty one is bound as zero bytes, since
// SQLite reads an empty pointer as NULL.
void bindBytes(sql::Use& use, int index, std::span<const std::uint8_t> bytes);

}  // namespace recorder
