// bench_flat_tables: writes the baseline of the full-text benchmark, every
// row of screen_text of a storage folder laid out flat in one plain SQLite
// file, read through our own readers (sealed recordings decoded from the
// pack, open ones placed from their frames), so that both sides hold the
// same rows and texts byte for byte.
//
//   bench_flat_tables STORAGE_FOLDER OUT.sqlite
//
// OUT holds
//   sightings(line_key, segment_id, line, sighting, start, "end", text)
//       one row per sighting, clustered by (line_key, sighting)
//   line_fts(text)
//       one document per line under rowid line_key, contentless, with the
//       tokenizer of the index's own full-text tables
// so that a MATCH on line_fts joined to sightings on line_key answers what
// `screen_text WHERE query = ...` answers. Sealed lines are keyed by their
// global line number, open ones after the last of those.
//
// Without arguments it prints this usage and exits 0: `scripts/bench` runs
// every bench_* program bare.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Schema.h"
#include "base/Sqlite.h"
#include "console/AgentIndex.h"
#include "open/OpenView.h"
#include "pack/Recording.h"
#include "pack/Store.h"

namespace {

const char* kUsage =
    "usage: bench_flat_tables STORAGE_FOLDER OUT.sqlite\n"
    "  writes OUT with sightings(line_key, segment_id, line, sighting, start, \"end\", text) and an FTS5 table\n"
    "  line_fts(text) keyed by line_key: the rows of screen_text, flat, for the full-text benchmark\n";

struct Failed {
  std::string message;
};

void run(sqlite3* db, const std::string& sql) {
  if (auto error = sql::exec(db, sql)) throw Failed{*error + " in " + sql.substr(0, 120)};
}

sql::Statement prepare(sqlite3* db, const std::string& sql) {
  sql::Statement statement = sql::Statement::prepare(db, sql);
  if (!statement) throw Failed{sql::errorMessage(db) + " in " + sql};
  return statement;
}

// The flat file being written: its connection and its two inserts.
class FlatFile {
 public:
  explicit FlatFile(const std::filesystem::path& path) {
    db_ = sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db_) throw Failed{"can't create " + path.string()};
    // A scratch file made once: no journal, no syncing.
    run(db_.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -200000;");
    run(db_.get(),
        "CREATE TABLE sightings(line_key INTEGER, segment_id INTEGER, line INTEGER, sighting INTEGER, start REAL,"
        " \"end\" REAL, text TEXT, PRIMARY KEY(line_key, sighting)) WITHOUT ROWID;"
        "CREATE VIRTUAL TABLE line_fts USING fts5(text, content='', tokenize='" +
            std::string(recorder::schema::tokenizer) + "');");
    run(db_.get(), "BEGIN");
    sighting_ = prepare(db_.get(), "INSERT INTO sightings VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    line_ = prepare(db_.get(), "INSERT INTO line_fts(rowid, text) VALUES(?1, ?2)");
  }

  void addLine(std::int64_t key, const std::string& text) {
    sql::Use use(line_.get());
    use.bind(1, key).bindText(2, text);
    check(use.step());
    ++lines;
  }

  void addSighting(std::int64_t key, std::int64_t segment, std::int64_t line, std::int64_t sighting, double start,
                   double end, const std::string& text) {
    sql::Use use(sighting_.get());
    use.bind(1, key).bind(2, segment).bind(3, line).bind(4, sighting).bind(5, start).bind(6, end).bindText(7, text);
    check(use.step());
    ++sightings;
  }

  void finish() {
    sighting_ = {};
    line_ = {};
    run(db_.get(), "COMMIT; INSERT INTO line_fts(line_fts) VALUES('optimize'); ANALYZE;");
  }

  std::int64_t lines = 0;
  std::int64_t sightings = 0;

 private:
  void check(int rc) {
    if (rc != SQLITE_DONE) throw Failed{sql::errorMessage(db_.get())};
  }

  sql::Connection db_;
  sql::Statement sighting_;
  sql::Statement line_;
};

// Every sealed line under its global number, its sightings numbered as the
// runs number them; sightings past the recording's frames are left out, as
// screen_text leaves them out. Returns the key after the last line.
std::int64_t addSealed(AgentIndex& handle, FlatFile& flat) {
  pack::Store& store = *handle.core().store();
  std::int64_t next = 0;
  for (const pack::Place& place : store.numbering().places) {
    next = std::max(next, place.first + place.lines);
    auto recording = pack::Recording::make(place, store);
    auto times = store.times(place.segment);
    if (!recording || !times) continue;
    pack::Runs::All all = recording->runs.all();
    std::size_t sighting = 0;
    for (std::size_t line = 0; line < all.counts.size(); ++line) {
      const std::int64_t key = place.first + static_cast<std::int64_t>(line);
      const std::string text = recording->text(static_cast<std::int64_t>(line), store);
      flat.addLine(key, text);
      for (std::int32_t k = 0; k < all.counts[line]; ++k, ++sighting) {
        const pack::Runs::Run& run = all.runs[sighting];
        auto last = static_cast<std::size_t>(run.f0) + static_cast<std::size_t>(run.n) - 1;
        if (last >= times->size()) continue;
        flat.addSighting(key, place.segment, static_cast<std::int64_t>(line), static_cast<std::int64_t>(sighting),
                         (*times)[static_cast<std::size_t>(run.f0)], (*times)[last], text);
      }
    }
  }
  return next;
}

void addOpen(AgentIndex& handle, FlatFile& flat, std::int64_t next) {
  for (std::int64_t segment : handle.core().openRecordings().list()) {
    auto view = handle.core().openRecordings().open(segment);
    if (!view) continue;
    const std::int64_t first = next;
    for (const std::string& text : view->lines) flat.addLine(next++, text);
    for (std::size_t p = 0; p < view->sightings.size(); ++p) {
      const open_recordings::Sighting& s = view->sightings[p];
      if (s.f0 < 0 || s.n < 1 || s.f0 + s.n > static_cast<std::int64_t>(view->times.size())) continue;
      flat.addSighting(
          first + s.line, segment, s.line, static_cast<std::int64_t>(p), view->times[static_cast<std::size_t>(s.f0)],
          view->times[static_cast<std::size_t>(s.f0 + s.n - 1)], view->lines[static_cast<std::size_t>(s.line)]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(kUsage, argc == 1 ? stdout : stderr);
    return argc == 1 ? 0 : 2;
  }
  const std::filesystem::path out = argv[2];
  const std::filesystem::path partial = out.string() + ".part";
  try {
    auto handle = AgentIndex::open(argv[1]);
    if (!handle || !handle->core().store()) throw Failed{std::string("no sealed index in ") + argv[1]};
    std::filesystem::remove(partial);
    {
      FlatFile flat(partial);
      addOpen(*handle, flat, addSealed(*handle, flat));
      flat.finish();
      std::printf("%lld lines, %lld sightings\n", static_cast<long long>(flat.lines),
                  static_cast<long long>(flat.sightings));
    }
    std::filesystem::rename(partial, out);
  } catch (const Failed& failed) {
    std::fprintf(stderr, "bench_flat_tables: %s\n", failed.message.c_str());
    return 1;
  }
  return 0;
}
