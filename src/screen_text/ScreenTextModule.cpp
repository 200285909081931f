#include "screen_text/ScreenTextModule.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "base/GuardedCallback.h"
#include "base/Unicode.h"
#include "index/Index.h"
#include "screen_text/PlanNumber.h"
#include "screen_text/Reading.h"

namespace ScreenTextTable {
namespace {

const char* const declaration =
    "CREATE TABLE x(segment_id INTEGER, start REAL, \"end\" REAL, text TEXT, x REAL, y REAL, w REAL, h REAL, "
    "line INTEGER, query HIDDEN)";

struct Table {
  sqlite3_vtab base{};
  Index* index = nullptr;  // the client data; not owned
};

struct Cursor {
  sqlite3_vtab_cursor base{};
  std::shared_ptr<Reading> reading;
};

Cursor* cursorOf(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<Cursor*>(cursor); }

// The scan's result code: a failure set while planning becomes the
// statement's error message.
int failed(sqlite3_vtab_cursor* cursor, const Reading& reading) {
  if (!reading.failure || !cursor || !cursor->pVtab) return SQLITE_OK;
  sql::setError(cursor->pVtab, *reading.failure);
  return SQLITE_ERROR;
}

int connectTable(sqlite3* db, void* clientData, int, const char* const*, sqlite3_vtab** out, char**) {
  if (sqlite3_declare_vtab(db, declaration) != SQLITE_OK) return SQLITE_ERROR;
  auto* table = static_cast<Table*>(sqlite3_malloc64(sizeof(Table)));
  if (!table) return SQLITE_NOMEM;
  new (table) Table{};
  table->index = static_cast<Index*>(clientData);
  if (out) {
    *out = &table->base;
  } else {
    sqlite3_free(table);
  }
  return SQLITE_OK;
}

int disconnectTable(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

Operator operatorOf(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return Operator::equal;
    case SQLITE_INDEX_CONSTRAINT_LT: return Operator::less;
    case SQLITE_INDEX_CONSTRAINT_LE: return Operator::lessOrEqual;
    case SQLITE_INDEX_CONSTRAINT_GT: return Operator::greater;
    case SQLITE_INDEX_CONSTRAINT_GE: return Operator::greaterOrEqual;
    default: return Operator::other;
  }
}

int bestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
  if (!info) return SQLITE_ERROR;
  return sql::guarded(table, [&] {
    std::vector<Constraint> constraints;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      constraints.push_back({c.iColumn, operatorOf(c.op), c.usable != 0});
    }
    std::vector<OrderTerm> order;
    for (int i = 0; i < info->nOrderBy; ++i) order.push_back({info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});

    PlanChoice choice = choosePlan(constraints, order, info->colUsed);
    for (int i = 0; i < info->nConstraint; ++i) {
      info->aConstraintUsage[i].argvIndex = choice.argument[static_cast<std::size_t>(i)];
      info->aConstraintUsage[i].omit = choice.omit[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    if (choice.orderConsumed) info->orderByConsumed = 1;
    info->idxNum = choice.number;
    info->estimatedCost = choice.cost;
    info->estimatedRows = choice.rows;
    return SQLITE_OK;
  });
}

int openCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  auto* table = reinterpret_cast<Table*>(vtab);
  if (!table || !table->index) return SQLITE_ERROR;
  return sql::guarded(vtab, [&] {
    // The cursor keeps the handle alive for as long as it reads.
    std::shared_ptr<Index> owner = table->index->shared_from_this();
    auto cursor = std::make_unique<Cursor>();
    cursor->reading = std::make_shared<Reading>(std::move(owner));
    *out = &cursor.release()->base;
    return SQLITE_OK;
  });
}

int closeCursor(sqlite3_vtab_cursor* cursor) {
  delete cursorOf(cursor);
  return SQLITE_OK;
}

// A time bound from the filter's argument. A plain conversion to double would
// make `start <= 'abc'` a bound of 0.0 and drop rows that SQLite's own
// comparison keeps (a number is less than any text). A value that is not a
// number after SQLite's numeric conversion leaves the bound open instead; the
// constraint is not omitted, so SQLite still tests it on every row and the
// answer stays exact.
void readBound(sqlite3_value* value, double& bound) {
  int type = sqlite3_value_numeric_type(value);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) bound = sqlite3_value_double(value);
}

// The expression as text, up to a first NUL like any C string; SQL NULL
// reads as the empty expression.
std::string queryText(sqlite3_value* value) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!bytes) return "";
  auto length = static_cast<std::size_t>(sqlite3_value_bytes(value));
  return unicode::validUtf8(std::string_view(bytes, strnlen(bytes, length)));
}

// Fills the reading from the plan number and the arguments, which arrive in
// the order of the plan's bits, each only when its bit is set.
std::optional<std::int64_t> readArguments(Reading& reading, int plan, int argc, sqlite3_value** argv) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  reading.query.reset();
  reading.failure.reset();
  reading.startAtMost = infinity;
  reading.endAtLeast = -infinity;
  reading.startAtLeast = -infinity;
  reading.endAtMost = infinity;

  std::optional<std::int64_t> only;
  int taken = 0;
  for (int bit : argumentBits) {
    if (!(plan & bit) || taken >= argc) continue;
    sqlite3_value* value = argv[taken++];
    switch (bit) {
      case Plan::query: reading.query = queryText(value); break;
      case Plan::segment: only = sqlite3_value_int64(value); break;
      case Plan::startAtMost: readBound(value, reading.startAtMost); break;
      case Plan::endAtLeast: readBound(value, reading.endAtLeast); break;
      case Plan::startAtLeast: readBound(value, reading.startAtLeast); break;
      case Plan::endAtMost: readBound(value, reading.endAtMost); break;
    }
  }
  reading.order = (plan & Plan::descending)  ? Order::descending
                  : (plan & Plan::ascending) ? Order::ascending
                                             : Order::any;
  reading.wantsText = plan & Plan::text;
  reading.wantsBoxes = plan & Plan::boxes;
  reading.wantsTimes = plan & Plan::times;
  return only;
}

int filterRows(sqlite3_vtab_cursor* cursor, int plan, const char*, int argc, sqlite3_value** argv) {
  if (!cursor) return SQLITE_ERROR;
  return sql::guarded(cursor->pVtab, [&] {
    Reading& reading = *cursorOf(cursor)->reading;
    auto only = readArguments(reading, plan, argc, argv);
    reading.plan(only);
    if (!reading.failure) {
      reading.at = -1;
      reading.advance();
    }
    return failed(cursor, reading);
  });
}

int nextRow(sqlite3_vtab_cursor* cursor) {
  if (!cursor) return SQLITE_ERROR;
  return sql::guarded(cursor->pVtab, [&] {
    Reading& reading = *cursorOf(cursor)->reading;
    reading.advance();
    return failed(cursor, reading);
  });
}

int atEnd(sqlite3_vtab_cursor* cursor) {
  if (!cursor) return 1;
  const Reading& reading = *cursorOf(cursor)->reading;
  return reading.at >= static_cast<std::int64_t>(reading.rows.size()) ? 1 : 0;
}

// The current row, or null past the end (which a correct caller never asks).
Row* currentRow(Reading& reading) {
  if (reading.at < 0 || reading.at >= static_cast<std::int64_t>(reading.rows.size())) return nullptr;
  return &reading.rows[static_cast<std::size_t>(reading.at)];
}

// A row served without a part that this column shows is completed once and
// stored back, so the row's later columns find it complete.
bool lacks(const Reading& reading, const Row& row, int column) {
  switch (column) {
    case Columns::text: return !row.text;
    case Columns::x:
    case Columns::y:
    case Columns::w:
    case Columns::h: return !row.rect;
    case Columns::start:
    case Columns::end: return !reading.wantsTimes;
    default: return false;
  }
}

void resultText(sqlite3_context* context, const std::string& text) {
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void resultRect(sqlite3_context* context, const Row& row, int column) {
  if (!row.rect) {
    sqlite3_result_null(context);
    return;
  }
  const open_recordings::Rect& rect = *row.rect;
  double value = column == Columns::x   ? rect.x
                 : column == Columns::y ? rect.y
                 : column == Columns::w ? rect.width
                                        : rect.height;
  sqlite3_result_double(context, value);
}

int columnValue(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  if (!cursor) return SQLITE_ERROR;
  return sql::guarded(cursor->pVtab, [&] {
    Reading& reading = *cursorOf(cursor)->reading;
    Row* row = currentRow(reading);
    if (!row) return SQLITE_ERROR;
    if (!reading.completed && lacks(reading, *row, column)) {
      *row = reading.late(*row);
      reading.completed = true;
    }
    switch (column) {
      case Columns::segmentId: sqlite3_result_int64(context, row->segment); break;
      case Columns::start: sqlite3_result_double(context, row->start); break;
      case Columns::end: sqlite3_result_double(context, row->end); break;
      case Columns::text:
        if (row->text) {
          resultText(context, *row->text);
        } else {
          sqlite3_result_null(context);
        }
        break;
      case Columns::x:
      case Columns::y:
      case Columns::w:
      case Columns::h: resultRect(context, *row, column); break;
      case Columns::line: sqlite3_result_int64(context, row->line); break;
      case Columns::query:
        if (reading.query) {
          resultText(context, *reading.query);
        } else {
          sqlite3_result_null(context);
        }
        break;
      default: sqlite3_result_null(context); break;
    }
    return SQLITE_OK;
  });
}

int rowidOf(sqlite3_vtab_cursor* cursor, sqlite_int64* out) {
  if (!cursor) return SQLITE_ERROR;
  const Row* row = currentRow(*cursorOf(cursor)->reading);
  if (!row) return SQLITE_ERROR;
  // Unsigned, so that the shift of a negative id is defined.
  auto id = (static_cast<std::uint64_t>(row->segment) << 32) | static_cast<std::uint64_t>(row->sighting);
  if (out) *out = static_cast<sqlite_int64>(id);
  return SQLITE_OK;
}

}  // namespace

const sqlite3_module& module() {
  static const sqlite3_module record = [] {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xConnect = connectTable;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnectTable;
    m.xOpen = openCursor;
    m.xClose = closeCursor;
    m.xFilter = filterRows;
    m.xNext = nextRow;
    m.xEof = atEnd;
    m.xColumn = columnValue;
    m.xRowid = rowidOf;
    return m;
  }();
  return record;
}

}  // namespace ScreenTextTable
