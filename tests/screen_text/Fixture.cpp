/*
 * Writes sample recordings to a temporary folder, opens it through AgentIndex, and brings the
 * table's answers and the recorder model's expectations into one row type so that tests can
 * compare them. Recordings go in through Folder::add, and Folder::open writes them and makes the
 * handle. tableRows then queries that handle's connection, while modelRows works from the store
 * alone. Changes made to a recording after open reach the files only with another write.
 */
#include "Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/Sqlite.h"

namespace recorder {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// ScreenTextRow.
void PrintTo(const ScreenTextRow& row, std::ostream* out) {
  *out << "{segment " << row.segment << ", line " << row.line << ", sighting " << row.sighting << ", " << row.start
       << "…" << row.end << ", \"" << row.text << "\", box " << row.x << " " << row.y << " " << row.w << " " << row.h
       << "}";
}
}  // namespace recorder

namespace screen_text_test {

Outcome run(sqlite3* db, const std::string& sql) {
  Outcome outcome;
  sql::Statement statement = sql::Statement::prepare(db, sql);
  if (!statement) {
    outcome.error = sql::errorMessage(db);
    return outcome;
  }
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    auto& row = outcome.rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
      Value value;
      // Read before the conversions below, because SQLite leaves the type undefined once a value
      // has been converted. The integer and real forms are filled for any type, so a REAL 15.0
      // also gives integer 15 and a NULL gives 0.
      value.type = sqlite3_column_type(statement.get(), c);
      value.integer = sqlite3_column_int64(statement.get(), c);
      value.real = sqlite3_column_double(statement.get(), c);
      if (value.type == SQLITE_TEXT) value.text = sql::columnText(statement.get(), c);
      row.push_back(std::move(value));
    }
  }
  if (rc != SQLITE_DONE) outcome.error = sql::errorMessage(db);
  return outcome;
}

std::string engineMessage(const std::string& expression) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(text)", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
  // The table is empty, so a well formed expression ends in SQLITE_DONE and gives "". The message
  // is copied here because its memory belongs to the connection closed below.
  std::string message = sqlite3_step(statement) == SQLITE_ERROR ? sqlite3_errmsg(db) : "";
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return message;
}

Rows tableRows(AgentIndex& index, const std::string& from) {
  Outcome outcome =
      run(index.core().db(), "SELECT segment_id, line, rowid, start, \"end\", text, x, y, w, h FROM " + from);
  EXPECT_FALSE(outcome.error) << from << ": " << outcome.error.value_or("");
  Rows rows;
  for (const auto& v : outcome.rows) {
    // A rowid has the recording id above the low 32 bits and the sighting in them: recording 5,
    // sighting 3 is 5 * 4294967296 + 3 = 21474836483.
    EXPECT_EQ(v[2].integer >> 32, v[0].integer) << "rowid of a row of " << v[0].integer;
    rows.push_back({v[0].integer, v[1].integer, v[2].integer & 0xFFFFFFFF, v[3].real, v[4].real, v[5].text, v[6].real,
                    v[7].real, v[8].real, v[9].real});
  }
  return rows;
}

Folder::Folder() : Folder(recorder::Store::Options{}) {}

// folder_ is declared before store_, so its path exists when the store is built, and it is
// destroyed after the store.
Folder::Folder(recorder::Store::Options options) : store_(std::make_unique<recorder::Store>(folder_.path(), options)) {}

recorder::Recording& Folder::add(recorder::Recording recording) {
  ids.push_back(recording.id);
  return store_->add(std::move(recording));
}

// Each call replaces the handle; a reference from an earlier call stays valid only while someone
// holds the pointer from handle().
AgentIndex& Folder::open() {
  store_->write();
  index_ = AgentIndex::open(folder_.str());
  if (!index_) throw std::runtime_error("the sample folder didn't open");
  return *index_;
}

Rows Folder::modelRows() const {
  return modelRows([](const ScreenTextRow&) { return true; });
}

// Works from the ids given to add(), so a recording put straight into store() is left out, and so
// are open ones.
Rows Folder::modelRows(const std::function<bool(const ScreenTextRow&)>& keep) const {
  std::vector<std::int64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  Rows rows;
  for (std::int64_t id : sorted) {
    const recorder::Recording& recording = store_->recording(id);
    if (!recording.sealed) continue;
    for (auto& row : recorder::screenTextRows(recording))
      if (keep(row)) rows.push_back(row);
  }
  return rows;
}

recorder::Recording sealedRecording(std::int64_t id, double start, int frames, double step) {
  recorder::Recording recording;
  recording.id = id;
  recording.sealed = true;
  for (int i = 0; i < frames; ++i) recording.addFrame(start + i * step);
  return recording;
}

namespace {

recorder::Box box(double x, double y, double w = 0.2, double h = 0.02) { return recorder::boxOf({x, y, w, h}); }

}  // namespace

void addSample(Folder& folder) {
  // Frames 1000 … 1009.
  auto& first = folder.add(sealedRecording(11, 1000, 10));
  first.addLine("Inbox").sightings = {{0, 3, box(0.1, 0.1)}, {5, 2, box(0.1, 0.3)}};
  // Same runs as the line before: stored as a repeat of it.
  first.addLine("Inbox (3 unread)").sightings = {{0, 3, box(0.4, 0.1)}, {5, 2, box(0.4, 0.3)}};
  first.addLine("Quarterly invoice due").sightings = {{1, 4, box(0.2, 0.5)}};
  // The second run reaches past the last frame: only the first is a row.
  first.addLine("Beyond the frames").sightings = {{2, 1, box(0.3, 0.6)}, {8, 3, box(0.3, 0.7)}};
  first.addLine("Zebra crossing ahead").sightings = {{9, 1, box(0.5, 0.8, 0.3, 0.05)}};

  // Frames 1005, 1007 … 1023: overlaps the first.
  auto& second = folder.add(sealedRecording(12, 1005, 10, 2));
  second.addLine("Invoice 42 from Acme").sightings = {{0, 2, box(0.1, 0.2)}, {6, 3, box(0.1, 0.25)}};
  second.addLine("Meeting at noon").sightings = {{3, 5, box(0.6, 0.2)}};
  second.addLine("café au lait").sightings = {{2, 1, box(0.6, 0.4)}};

  // 40 lines over frames 3000 … 3009.5.
  auto& third = folder.add(sealedRecording(13, 3000, 20, 0.5));
  for (int line = 0; line < 40; ++line) {
    auto& added = third.addLine("Row " + std::to_string(line) + " of the long recording");
    added.sightings.push_back({line % 7, 1 + line % 3, box(0.05, 0.02 * (line % 40))});
    if (line % 5 == 0) added.sightings.push_back({10 + line % 9, 2, box(0.5, 0.02 * (line % 40))});
  }

  // Frames 5000 … 5004, far after the others.
  auto& fourth = folder.add(sealedRecording(14, 5000, 5));
  fourth.addLine("Invoice paid").sightings = {{0, 5, box(0.2, 0.2)}};
  fourth.addLine("Thank you").sightings = {{1, 1, box(0.2, 0.3)}, {3, 2, box(0.2, 0.3)}};
}

}  // namespace screen_text_test
