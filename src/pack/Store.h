// Store: the way into sealed recordings. One SQLite connection on the index
// database, a cache of prepared statements keyed by their exact SQL text, the
// readability test of the pack format, and the reading operations on sealed
// recordings.
//
// Ownership: a store opened by path owns its connection and closes it when the
// last reference goes; an adopted store (the index handle's) never closes the
// connection it was given. Cached statements are finalized at teardown or by
// forgetStatements(), always before an owned connection closes.
//
// Reading operations answer "not available" (nothing, an empty list) instead
// of failing: a missing table, a missing row, an undecodable BLOB or a row
// whose numbers can't be (Place::possible) all read as an empty store. Only
// opening, exec() and prepared() throw Failure. A read cut short (the file
// busy past the wait, damaged, unreadable) reads as empty too, but is noted
// as the statement's trouble (see sql::trouble), so that the statement is
// refused rather than answered from part of the store.
//
// Threads: a store, its connection and its statements are used by one thread
// at a time. Parallel searches give each worker a store of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Failure.h"
#include "base/Result.h"
#include "base/Sqlite.h"
#include "pack/Numbering.h"
#include "pack/PassageSink.h"
#include "pack/Place.h"
#include "pack/Runs.h"
#include "pack/TextChunks.h"

namespace pack {

// The oldest and newest format versions among the sealed recordings.
struct Versions {
  std::int64_t oldest = 0;
  std::int64_t newest = 0;

  bool operator==(const Versions&) const = default;
};

class Store {
 public:
  // Opens `path` (read-only when asked; otherwise read-write, creating the
  // file). Runs no statement. Throws Failure "can't open <path>".
  static std::shared_ptr<Store> open(const std::string& path, int perPart, bool readOnly);
  // A store on a connection someone else owns and closes. With `create`
  // false nothing runs; with `create` true the pack schema is made (throws
  // Failure like exec()).
  static std::shared_ptr<Store> adopting(sqlite3* db, const std::string& path, int perPart, bool create);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs a script of one or more statements. Throws Failure with SQLite's
  // message, " in " and the script's first 120 characters.
  void exec(const std::string& sql);
  // The cached statement for exactly this text, reset; the returned use
  // resets it again when it ends. Throws Failure with SQLite's message,
  // " in " and the text's first 120 characters; nothing is cached then.
  sql::Use prepared(const std::string& sql);
  // Finalizes every cached statement; the connection stays open.
  void forgetStatements();

  // The format versions present among sealed recordings; nothing when there
  // are none (or no seg_times). Recordings sealed before versions were kept
  // count as version 1.
  std::optional<Versions> versions();
  // Why this build can't read the sealed recordings; nothing when it can.
  // Asked afresh each time.
  std::optional<std::string> unreadable();

  // --- Reading sealed recordings; each reads afresh. ---
  // Every seg_lines row, ascending by first line.
  Numbering numbering();
  // The places whose [start, end] meets [endingFrom, beginningBy], in no
  // particular order, when fewer than `most` seg_lines rows do; nothing when
  // `most` or more do (the caller then takes the numbering).
  std::optional<std::vector<Place>> placesBelow(double beginningBy, double endingFrom, std::int64_t most);
  // One recording's place; nothing when it has no text.
  std::optional<Place> lines(std::int64_t segment);
  // The place whose first line is the greatest at or before `line`; nothing
  // when there is none or it is not possible (the line then lies in no place).
  std::optional<Place> placeAtOrBefore(std::int64_t line);
  // One time per frame; nothing when the row, the BLOB or every time is missing.
  std::optional<std::vector<double>> times(std::int64_t segment);
  // Nothing for a missing row or a NULL or empty BLOB.
  std::optional<Runs::Table> runs(std::int64_t segment);
  // The chunk holding a line; nothing when the line falls in a gap.
  std::optional<TextChunks::Stored> chunk(std::int64_t holding);

  // Which of `texts` the full-text expression matches, each text alone, on
  // this store's connection (defined with the passage judging).
  Result<std::vector<bool>> judge(const std::string& expression, const std::vector<std::string_view>& texts);

  const std::string path;
  sqlite3* const db;
  const int perPart;            // recordings per part of the full-text index
  const bool owned;             // closes db at teardown
  bool offersPassages = false;  // passage_each is registered on db
  const std::shared_ptr<PassageSink> sink;
  bool judges = false;  // temp.passage_judge exists on db

 private:
  Store(sql::Connection connection, const std::string& path, int perPart, bool owned);
  // prepared() for the reading operations, whose callers take a failure to
  // prepare as no result.
  std::optional<sql::Use> reading(const std::string& sql);

  // Declared in this order so that the statements are finalized before an
  // owned connection closes.
  sql::Connection connection_;
  sql::StatementCache statements_;
};

}  // namespace pack
