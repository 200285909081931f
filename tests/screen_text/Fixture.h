// Shared pieces of the screen text tests: a storage folder written through the
// recorder library and opened as the query tool opens it, statements run on
// the handle's connection, and the table's rows in the recorder model's shape
// so they compare with what the model says a reader must find.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Model.h"
#include "Store.h"
#include "console/AgentIndex.h"
#include "support/TempFolder.h"

namespace recorder {
void PrintTo(const ScreenTextRow& row, std::ostream* out);
}

namespace screen_text_test {

using recorder::ScreenTextRow;
using Rows = std::vector<ScreenTextRow>;

// One value of a result row, copied out of SQLite.
struct Value {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};

struct Outcome {
  std::vector<std::vector<Value>> rows;
  std::optional<std::string> error;  // the statement's error message, when it failed
};

// Prepares and steps `sql` on `db` to the end.
Outcome run(sqlite3* db, const std::string& sql);

// The full-text engine's own message for an expression, from a scratch
// table; "" when the expression is well formed.
std::string engineMessage(const std::string& expression);

// The full rows of `SELECT ... FROM <from>`: `from` is the table and what
// follows it ("screen_text WHERE start > 3"). The sighting comes from the
// rowid. Fails the test when the statement fails.
Rows tableRows(AgentIndex& index, const std::string& from);

// A storage folder with its recorder store; `open()` writes what was added
// and opens the handle on it.
class Folder {
 public:
  Folder();
  explicit Folder(recorder::Store::Options options);

  recorder::Store& store() { return *store_; }
  AgentIndex& open();
  AgentIndex& index() { return *index_; }
  std::shared_ptr<AgentIndex> handle() { return index_; }

  // The model's rows of every recording given, ascending by recording id, in
  // the order a reader finds them within each.
  Rows modelRows() const;
  Rows modelRows(const std::function<bool(const ScreenTextRow&)>& keep) const;
  std::vector<std::int64_t> ids;  // every recording added through add()

  // Adds a recording (sealed or open) and remembers its id.
  recorder::Recording& add(recorder::Recording recording);

 private:
  testing_support::TempFolder folder_;
  std::unique_ptr<recorder::Store> store_;
  std::shared_ptr<AgentIndex> index_;
};

// A sealed recording of `frames` frames from `start`, one apart (or `step`).
recorder::Recording sealedRecording(std::int64_t id, double start, int frames, double step = 1);

// The small sealed sample most tests read: four recordings whose spans
// overlap, a line whose sightings repeat the line before it, a sighting that
// runs past the recording's frames, and a recording of 40 lines (more than
// two checkpoints of the runs table).
void addSample(Folder& folder);

}  // namespace screen_text_test
