#include "pack/Store.h"

#include <utility>

#include "pack/Schema.h"
#include "pack/Times.h"

namespace pack {

namespace {

constexpr int writerBusyTimeoutMs = 5000;

// Failure messages quote the start of the SQL, cut between characters so the
// message stays valid UTF-8.
std::string opening(const std::string& sql) {
  constexpr std::size_t characters = 120;
  std::size_t cut = 0;
  for (std::size_t seen = 0; cut < sql.size() && seen < characters; ++seen) {
    ++cut;
    while (cut < sql.size() && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) ++cut;
  }
  return sql.substr(0, cut);
}

const std::string placeColumns = "segment_id, first, lines, frames, part, start, \"end\"";

// A seg_lines row; nothing when its numbers can't describe a recording.
std::optional<Place> placeOf(const sql::Use& row) {
  Place place{row.int64(0), row.int64(1), row.int64(2), row.int64(3), row.int64(4), row.real(5), row.real(6)};
  if (!place.possible()) return std::nullopt;
  return place;
}

}  // namespace

Store::Store(sql::Connection connection, const std::string& path, int perPart, bool owned)
    : path(path),
      db(connection.get()),
      perPart(perPart),
      owned(owned),
      sink(std::make_shared<PassageSink>()),
      connection_(std::move(connection)),
      statements_(db) {}

Store::~Store() = default;

std::shared_ptr<Store> Store::open(const std::string& path, int perPart, bool readOnly) {
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  auto connection = sql::Connection::open(path, flags);
  if (!connection) throw Failure{"can't open " + path};
  // A reader waits as every reader of the process does, within the
  // statement's one deadline.
  if (readOnly) {
    sql::waitForLocks(connection.get());
  } else {
    sqlite3_busy_timeout(connection.get(), writerBusyTimeoutMs);
  }
  return std::shared_ptr<Store>(new Store(std::move(connection), path, perPart, true));
}

std::shared_ptr<Store> Store::adopting(sqlite3* db, const std::string& path, int perPart, bool create) {
  std::shared_ptr<Store> store(new Store(sql::Connection::borrow(db), path, perPart, false));
  if (create) {
    for (const auto& statement : schema::packTables) store->exec(statement);
    for (const auto& statement : schema::furtherTables) store->exec(statement);
  }
  return store;
}

void Store::exec(const std::string& sql) {
  if (auto message = sql::exec(db, sql)) {
    throw Failure{(message->empty() ? "?" : *message) + " in " + opening(sql)};
  }
}

sql::Use Store::prepared(const std::string& sql) {
  sqlite3_stmt* statement = statements_.find(sql);
  if (statement == nullptr) throw Failure{sql::errorMessage(db) + " in " + opening(sql)};
  return sql::Use(statement);
}

std::optional<sql::Use> Store::reading(const std::string& sql) {
  try {
    return prepared(sql);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

void Store::forgetStatements() { statements_.clear(); }

namespace {

// Shrinks the connection's page cache for the length of one scan that reads
// every page of a table once. Such a scan gains nothing from caching, while
// filling a full-sized cache touches megabytes of fresh memory, and touching
// fresh memory is most of what the scan costs. The size in force before is
// restored afterwards, so later statements cache as usual.
class SmallPageCache {
 public:
  explicit SmallPageCache(sqlite3* db) : db_(db) {
    if (sql::Statement size = sql::Statement::prepare(db_, "PRAGMA main.cache_size");
        size && sqlite3_step(size.get()) == SQLITE_ROW) {
      before_ = sqlite3_column_int64(size.get(), 0);
      known_ = true;
    }
    if (known_) sql::exec(db_, "PRAGMA main.cache_size = 16");
  }
  ~SmallPageCache() {
    if (known_) sql::exec(db_, "PRAGMA main.cache_size = " + std::to_string(before_));
  }
  SmallPageCache(const SmallPageCache&) = delete;
  SmallPageCache& operator=(const SmallPageCache&) = delete;

 private:
  sqlite3* db_;
  std::int64_t before_ = 0;
  bool known_ = false;
};

}  // namespace

std::optional<Versions> Store::versions() {
  SmallPageCache scanning(db);
  static const std::string hasColumn = "SELECT count(*) FROM pragma_table_info('seg_times') WHERE name = 'version'";
  static const std::string range = "SELECT min(version), max(version) FROM seg_times";
  static const std::string anyRow = "SELECT count(*) FROM (SELECT 1 FROM seg_times LIMIT 1)";

  bool versioned = false;
  if (auto column = reading(hasColumn); column && column->next()) versioned = column->int64(0) > 0;
  if (versioned) {
    auto rows = reading(range);
    if (!rows || !rows->next() || rows->isNull(0)) return std::nullopt;
    return Versions{rows->int64(0), rows->int64(1)};
  }
  // Recordings sealed before versions were kept are version 1.
  auto rows = reading(anyRow);
  if (!rows || !rows->next() || rows->int64(0) == 0) return std::nullopt;
  return Versions{1, 1};
}

std::optional<std::string> Store::unreadable() {
  auto present = versions();
  if (!present) return std::nullopt;
  // Newer first: an index holding both too old and too new recordings is
  // reported as newer.
  if (present->newest > newestReadableVersion) {
    return "recordings in this index were sealed by a newer Kestrin (format " + std::to_string(present->newest) +
           "; this one knows up to " + std::to_string(newestReadableVersion) + ")";
  }
  if (present->oldest >= oldestReadableVersion) return std::nullopt;
  return "recordings in this index were sealed in format " + std::to_string(present->oldest) +
         ", which this Kestrin no longer reads (it reads from " + std::to_string(oldestReadableVersion) + ")";
}

Numbering Store::numbering() {
  static const std::string sql = "SELECT " + placeColumns + " FROM seg_lines ORDER BY first";
  Numbering numbering;
  auto rows = reading(sql);
  if (!rows) return numbering;
  while (rows->next()) {
    auto place = placeOf(*rows);
    if (!place) continue;
    numbering.at[place->segment] = numbering.places.size();
    numbering.places.push_back(*place);
  }
  return numbering;
}

std::optional<std::vector<Place>> Store::placesBelow(double beginningBy, double endingFrom, std::int64_t most) {
  static const std::string sql =
      std::string("SELECT ") + placeColumns + " FROM seg_lines WHERE start <= ?1 AND \"end\" >= ?2 LIMIT ?3";
  std::vector<Place> places;
  auto rows = reading(sql);
  if (!rows) return places;
  rows->bind(1, beginningBy).bind(2, endingFrom).bind(3, most);
  // Rows are counted, not places: a row left out as impossible must not
  // make a full list look like all there is.
  std::int64_t read = 0;
  for (; rows->next(); ++read) {
    if (auto place = placeOf(*rows)) places.push_back(*place);
  }
  if (read >= most) return std::nullopt;
  return places;
}

std::optional<Place> Store::lines(std::int64_t segment) {
  static const std::string sql = "SELECT " + placeColumns + " FROM seg_lines WHERE segment_id = ?1";
  auto row = reading(sql);
  if (!row) return std::nullopt;
  row->bind(1, segment);
  if (!row->next()) return std::nullopt;
  return placeOf(*row);
}

std::optional<Place> Store::placeAtOrBefore(std::int64_t line) {
  static const std::string sql =
      "SELECT " + placeColumns + " FROM seg_lines WHERE first <= ?1 ORDER BY first DESC LIMIT 1";
  auto row = reading(sql);
  if (!row) return std::nullopt;
  row->bind(1, line);
  if (!row->next()) return std::nullopt;
  return placeOf(*row);
}

std::optional<std::vector<double>> Store::times(std::int64_t segment) {
  static const std::string sql = "SELECT frames, times FROM seg_times WHERE segment_id = ?1";
  auto row = reading(sql);
  if (!row) return std::nullopt;
  row->bind(1, segment);
  if (!row->next()) return std::nullopt;
  auto decoded = pack::times(row->blob(1), row->int64(0));
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

std::optional<Runs::Table> Store::runs(std::int64_t segment) {
  static const std::string sql = "SELECT runs FROM seg_sight WHERE segment_id = ?1";
  auto row = reading(sql);
  if (!row) return std::nullopt;
  row->bind(1, segment);
  if (!row->next()) return std::nullopt;
  auto blob = row->blob(0);
  // SQLite gives no bytes for NULL nor for a zero-length BLOB: neither has runs.
  if (blob.empty()) return std::nullopt;
  return Runs::Table(blob);
}

std::optional<TextChunks::Stored> Store::chunk(std::int64_t holding) {
  static const std::string sql = "SELECT id, chunk FROM seg_text WHERE id <= ?1 ORDER BY id DESC LIMIT 1";
  auto row = reading(sql);
  if (!row) return std::nullopt;
  row->bind(1, holding);
  if (!row->next()) return std::nullopt;
  auto chunk = TextChunks::Chunk::decode(row->blob(1));
  if (!chunk) return std::nullopt;
  TextChunks::Stored stored{row->int64(0), std::move(*chunk)};
  if (!stored.holds(holding)) return std::nullopt;  // the line falls in a gap after this chunk
  return stored;
}

}  // namespace pack
