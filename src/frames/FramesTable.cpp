#include "frames/FramesTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "base/GuardedCallback.h"
#include "base/Sqlite.h"

namespace FramesTable {
namespace {

struct Operator {
  unsigned char constraint;
  const char* sql;
  char code;
};

constexpr Operator kOperators[] = {
    {SQLITE_INDEX_CONSTRAINT_EQ, "=", 'e'},  {SQLITE_INDEX_CONSTRAINT_GT, ">", 'g'},
    {SQLITE_INDEX_CONSTRAINT_GE, ">=", 'h'}, {SQLITE_INDEX_CONSTRAINT_LT, "<", 'l'},
    {SQLITE_INDEX_CONSTRAINT_LE, "<=", 'm'},
};

constexpr int kPushedColumns = 6;  // id … ocr_state
constexpr std::uint64_t kAllColumns = ~std::uint64_t{0};
constexpr int kMostArguments = 12;
enum Column { kId = 0, kSegment = 1, kFrameIndex = 2, kTime = 3, kContext = 4, kOcrState = 5 };

const Operator* operatorFor(unsigned char constraint) {
  for (const auto& op : kOperators) {
    if (op.constraint == constraint) return &op;
  }
  return nullptr;
}

const Operator* operatorFor(char code) {
  for (const auto& op : kOperators) {
    if (op.code == code) return &op;
  }
  return nullptr;
}

struct Table {
  sqlite3_vtab base{};
  sqlite3* db = nullptr;
  bool hasRecent = false;
  // Per index string, every column that a plan made with it may read: the
  // union of SQLite's colUsed over those plans. The generated statement
  // selects only these (and id, which the rowid reads), so that counting
  // rows or reading two columns does not decode all twelve of every row.
  // Two scans with the same index string share the union, which is always
  // enough for either.
  std::unordered_map<std::string, std::uint64_t> columnsUsed;

  std::uint64_t columnsFor(const std::string& indexString) const {
    auto it = columnsUsed.find(indexString);
    return it == columnsUsed.end() ? kAllColumns : it->second;
  }
};

// A cursor's state: its statements and the one being stepped. Each cursor
// has a cache of its own: two cursors of one statement (a self-join) step
// two statements of the same text at once.
struct Reading {
  explicit Reading(const Table* table) : table(table), statements(table->db) {}

  const Table* table;
  sql::StatementCache statements;
  std::unordered_map<std::string, std::string> texts;  // by index string and columns used
  std::optional<sql::Use> current;                     // reset when replaced or the cursor closes
  bool atEnd = true;

  // The statement of a plan, reset; nothing when it can't be made.
  std::optional<sql::Use> statement(const std::string& indexString) {
    std::uint64_t used = table->columnsFor(indexString);
    std::string key = indexString + '/' + std::to_string(used);
    auto known = texts.find(key);
    if (known == texts.end()) {
      auto text = statementText(indexString, table->hasRecent, used);
      if (!text) return std::nullopt;
      known = texts.emplace(std::move(key), std::move(*text)).first;
    }
    return statements.use(known->second);
  }
};

struct Cursor {
  sqlite3_vtab_cursor base{};
  std::unique_ptr<Reading> reading;
};

const char* kDeclaration =
    "CREATE TABLE x(id INTEGER, segment_id INTEGER, frame_index INTEGER, time REAL, context_id INTEGER, "
    "ocr_state INTEGER, input,\n"
    "               win_x REAL, win_y REAL, win_w REAL, win_h REAL, display_id INTEGER)";

bool recentAttached(sqlite3* db) {
  sql::Statement check = sql::Statement::prepare(db, "SELECT 1 FROM pragma_database_list WHERE name = 'recent'");
  return check && sqlite3_step(check.get()) == SQLITE_ROW;
}

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  if (sqlite3_declare_vtab(db, kDeclaration) != SQLITE_OK) return SQLITE_ERROR;
  try {
    auto table = std::make_unique<Table>();
    table->db = db;
    table->hasRecent = recentAttached(db);
    *out = &table.release()->base;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

int disconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<Table*>(vtab);
  return SQLITE_OK;
}

// Rough row counts that steer SQLite towards id, segment_id with frame_index,
// or time, where the real tables have their indexes.
double estimatedRows(const std::vector<int>& equal, const std::vector<int>& ranged) {
  auto has = [](const std::vector<int>& set, int column) {
    return std::find(set.begin(), set.end(), column) != set.end();
  };
  if (has(equal, kSegment) && (has(ranged, kTime) || has(equal, kTime))) return 20;
  if (has(equal, kSegment)) return 300;
  if (has(equal, kContext) && has(ranged, kTime)) return 200;
  if (has(equal, kContext)) return 2000;
  if (has(equal, kTime)) return 2;
  if (has(ranged, kTime)) return 200000;
  if (has(ranged, kId)) return 500000;
  if (has(equal, kOcrState)) return 100000;
  return 3000000;
}

int plan(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  std::string indexString;
  std::vector<int> equal, ranged;
  int arguments = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    int column = constraint.iColumn < 0 ? kId : constraint.iColumn;
    const Operator* op = operatorFor(constraint.op);
    if (!constraint.usable || column >= kPushedColumns || op == nullptr || arguments == kMostArguments) continue;
    ++arguments;
    info->aConstraintUsage[i].argvIndex = arguments;
    info->aConstraintUsage[i].omit = 1;
    indexString += static_cast<char>('0' + column);
    indexString += op->code;
    (op->code == 'e' ? equal : ranged).push_back(column);
  }
  if (info->nOrderBy == 1) {
    int column = info->aOrderBy[0].iColumn < 0 ? kId : info->aOrderBy[0].iColumn;
    if (column == kId || column == kTime) {
      indexString += 'o';
      indexString += static_cast<char>('0' + column);
      indexString += info->aOrderBy[0].desc ? 'd' : 'a';
      info->orderByConsumed = 1;
    }
  }
  auto has = [](const std::vector<int>& set, int column) {
    return std::find(set.begin(), set.end(), column) != set.end();
  };
  if (has(equal, kId) || (has(equal, kSegment) && has(equal, kFrameIndex))) {
    info->estimatedRows = 1;
    info->estimatedCost = 12;
    info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
  } else {
    double rows = estimatedRows(equal, ranged);
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    info->estimatedCost = 2 * rows + 10;
  }
  // Bit 63 stands for every column from the 64th on; there are twelve.
  reinterpret_cast<Table*>(vtab)->columnsUsed[indexString] |= static_cast<std::uint64_t>(info->colUsed);
  char* copy = static_cast<char*>(sqlite3_malloc64(indexString.size() + 1));
  if (copy == nullptr) return SQLITE_NOMEM;
  std::memcpy(copy, indexString.c_str(), indexString.size() + 1);
  info->idxStr = copy;
  info->needToFreeIdxStr = 1;
  info->idxNum = 0;
  return SQLITE_OK;
}

int bestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  return sql::guarded(vtab, [&] { return plan(vtab, info); });
}

int open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  return sql::guarded(vtab, [&] {
    auto cursor = std::make_unique<Cursor>();
    cursor->reading = std::make_unique<Reading>(reinterpret_cast<Table*>(vtab));
    *out = &cursor.release()->base;
    return SQLITE_OK;
  });
}

int close(sqlite3_vtab_cursor* base) {
  delete reinterpret_cast<Cursor*>(base);
  return SQLITE_OK;
}

Reading& readingOf(sqlite3_vtab_cursor* base) { return *reinterpret_cast<Cursor*>(base)->reading; }

// A failed step becomes the statement's error, with the engine's message.
int stepCurrent(sqlite3_vtab_cursor* base, Reading& reading) {
  int rc = reading.current->step();
  reading.atEnd = rc != SQLITE_ROW;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return SQLITE_OK;
  sql::setError(base->pVtab, sql::errorMessage(reading.table->db));
  return SQLITE_ERROR;
}

int filter(sqlite3_vtab_cursor* base, int, const char* idxStr, int argc, sqlite3_value** argv) {
  return sql::guarded(base->pVtab, [&] {
    Reading& reading = readingOf(base);
    reading.current.reset();
    reading.atEnd = true;
    auto statement = reading.statement(idxStr ? idxStr : "");
    if (!statement) {
      sql::setError(base->pVtab, sql::errorMessage(reading.table->db));
      return SQLITE_ERROR;
    }
    reading.current.emplace(std::move(*statement));
    sqlite3_stmt* bound = reading.current->get();
    sqlite3_clear_bindings(bound);
    for (int i = 0; i < argc; ++i) {
      if (argv[i]) sqlite3_bind_value(bound, i + 1, argv[i]);
    }
    return stepCurrent(base, reading);
  });
}

int next(sqlite3_vtab_cursor* base) {
  Reading& reading = readingOf(base);
  if (!reading.current) return SQLITE_ERROR;
  return stepCurrent(base, reading);
}

int eof(sqlite3_vtab_cursor* base) { return readingOf(base).atEnd ? 1 : 0; }

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  Reading& reading = readingOf(base);
  if (!reading.current || reading.atEnd) return SQLITE_ERROR;
  sqlite3_result_value(context, sqlite3_column_value(reading.current->get(), column));
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  Reading& reading = readingOf(base);
  if (!reading.current || reading.atEnd) return SQLITE_ERROR;
  *out = sqlite3_column_int64(reading.current->get(), 0);
  return SQLITE_OK;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

const std::vector<std::string>& columns() {
  static const std::vector<std::string> names = {"id",         "segment_id", "frame_index", "time",
                                                 "context_id", "ocr_state",  "input",       "win_x",
                                                 "win_y",      "win_w",      "win_h",       "display_id"};
  return names;
}

std::optional<std::string> statementText(std::string_view indexString, bool hasRecent, std::uint64_t used) {
  std::vector<std::string> conditions;
  std::string ordering;
  std::optional<std::size_t> orderedColumn;
  std::size_t i = 0;
  while (indexString.size() - i >= 2) {
    char c = indexString[i];
    if (c == 'o' && indexString.size() - i >= 3 && indexString[i + 1] >= '0' && indexString[i + 1] <= '9') {
      int column = indexString[i + 1] - '0';
      ordering = " ORDER BY " + std::to_string(column + 1) + " " + (indexString[i + 2] == 'd' ? "DESC" : "ASC");
      orderedColumn = static_cast<std::size_t>(column);
      i += 3;
      continue;
    }
    const Operator* op = operatorFor(indexString[i + 1]);
    if (c < '0' || c > '9' || op == nullptr || c - '0' >= static_cast<int>(columns().size())) return std::nullopt;
    conditions.push_back(columns()[c - '0'] + " " + op->sql + " ?" + std::to_string(conditions.size() + 1));
    i += 2;
  }
  // Columns nobody reads are NULL in place, so every column keeps its
  // position (ORDER BY refers to it); id is always there for the rowid.
  std::vector<std::string> selected = columns();
  for (std::size_t c = 0; c < selected.size(); ++c) {
    if (c != kId && c != orderedColumn && (used & (std::uint64_t{1} << c)) == 0) selected[c] = "NULL";
  }
  std::string list = joined(selected, ", ");
  std::string text = "SELECT " + list + " FROM main.frames";
  if (!conditions.empty()) text += " WHERE " + joined(conditions, " AND ");
  if (hasRecent) {
    // The recent half names its table "r" so that the sealed test compares
    // with r.segment_id: an unqualified name inside the subquery would bind to
    // main.segments should that table ever gain a segment_id column.
    std::vector<std::string> recent = {
        "NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1)"};
    recent.insert(recent.end(), conditions.begin(), conditions.end());
    text += " UNION ALL SELECT " + list + " FROM recent.frames r WHERE " + joined(recent, " AND ");
  }
  return text + ordering;
}

const sqlite3_module& module() {
  static const sqlite3_module record = [] {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = connect;
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
  }();
  return record;
}

}  // namespace FramesTable
