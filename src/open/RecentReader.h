// Reading an open recording's rows from the recent database, row by row,
// on the handle's connection or on a connection of a helper thread's own.
//
// Rows are read where they are decoded: a thread reads a recording and
// decodes each row straight from SQLite's copy of it, and two threads read
// two recordings at once. A helper's connection may see a later state of
// the file than the handle's (the recorder writes all the while), so it
// reads a recording only when its (count, largest stamp) there is the one
// the handle saw; otherwise the handle reads it itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Sqlite.h"
#include "open/FrameRows.h"

namespace open_recordings {

// A recording's (count, largest stamp) changes whenever the recorder adds or
// rewrites a frame.
inline const std::string kOpenStateSql =
    "SELECT count(*), coalesce(max(stamp), 0) FROM recent.frames WHERE segment_id = ?1";
inline const std::string kOpenRowsSql =
    "SELECT f.id, f.time, f.link, t.fast, t.raw, t.text, t.base\n"
    "FROM recent.frames f LEFT JOIN recent.frame_text t ON t.frame_id = f.id\n"
    "WHERE f.segment_id = ?1 ORDER BY f.frame_index";

// One row of kOpenRowsSql's statement.
FrameRowView frameRow(sqlite3_stmt* row);

// Given each row in turn; false to stop reading.
using RowSink = std::function<bool(const FrameRowView&)>;

// Steps a bound kOpenRowsSql statement to its end, giving each row to
// `sink`; true when every row was given.
bool readRows(sqlite3_stmt* rows, const RowSink& sink);

class RecentReader {
 public:
  // A read-only connection to the recent database at `path`, attached as
  // `recent` (so that the statements are the handle's); nothing when it
  // can't be opened.
  static std::unique_ptr<RecentReader> open(const std::string& path);

  // Gives the recording's rows to `sink`, within one read of the file,
  // when its state in that read is (`count`, `stamp`). False when it is
  // not, when reading fails, or when `sink` stopped; rows may have been
  // given by then.
  bool read(std::int64_t segment, std::int64_t count, std::int64_t stamp, const RowSink& sink);

 private:
  explicit RecentReader(sql::Connection connection) : connection_(std::move(connection)) {}
  sql::Connection connection_;
  sql::StatementCache statements_;
};

}  // namespace open_recordings
