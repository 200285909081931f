// The `frames` virtual table (module `kestrin_frames`): every captured frame
// once, sealed (main.frames) or still open (recent.frames), as one read-only
// table.
//
// Planning contract. Constraints with =, >, >=, < and <= on the first six
// columns (id, segment_id, frame_index, time, context_id, ocr_state; the
// rowid counts as id) are pushed down, at most twelve, and marked omitted:
// each becomes a token "<column digit><operator code>" of the index string,
// codes e = , g > , h >= , l < , m <=. A single ORDER BY on id or time is
// consumed as "o<digit>a" or "o<digit>d". The cursor turns the index string
// into one SQL statement over the real tables (a UNION ALL with the open
// recordings when the recent database is attached), cached per cursor.
//
// Threads: all callbacks run on the thread that steps the agent's statement;
// the generated statements run nested on the same connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FramesTable {

// The module record, built once for the process.
const sqlite3_module& module();

// The twelve column names, in declared order.
const std::vector<std::string>& columns();

// The SQL for an index string, or nothing when the string is malformed.
// `used` has bit c set for each column c the scan may read; the others are
// selected as NULL (id and an ordering column always stay).
// Exposed for tests: the generated text is part of the table's contract.
std::optional<std::string> statementText(std::string_view indexString, bool hasRecent,
                                         std::uint64_t used = ~std::uint64_t{0});

}  // namespace FramesTable
