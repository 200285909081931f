// The `screen_text` virtual table: every sighting of every line of text the
// recorder saw, one row each, sealed and open recordings alike:
//
//   CREATE TABLE x(segment_id INTEGER, start REAL, "end" REAL, text TEXT,
//                  x REAL, y REAL, w REAL, h REAL, line INTEGER, query HIDDEN)
//
// The hidden `query` column takes a full-text expression and narrows the rows
// to the lines that match it; `screen_text('...')` is the same as
// `WHERE query = '...'`. The table is eponymous only (no xCreate): it exists
// under the module's name on the connection the handle registers it on, with
// the `Index` as client data, which owns the connection.
//
// How constraints, ordering and used columns become the plan number is
// described in PlanNumber.h. The rowid of a row is (segment << 32) | sighting.
//
// Threads: SQLite calls every callback on the thread that steps the
// statement; a cursor's batches may fan out to the search's workers inside
// xFilter or xNext, and are done before the callback returns.
#pragma once

#include <sqlite3.h>

namespace ScreenTextTable {

// The module record, built once for the process.
const sqlite3_module& module();

}  // namespace ScreenTextTable
