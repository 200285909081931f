// SQLite is C: nothing may unwind through it. A virtual table's callback
// runs its body through guarded(), so that whatever the body throws ends the
// statement with the exception's message (or SQLITE_NOMEM when memory ran
// out) instead of crossing SQLite's frames.
#pragma once

#include <sqlite3.h>

#include <new>
#include <stdexcept>
#include <string>

namespace sql {

// Replaces the table's error message with `message`, allocated the way
// SQLite frees it; the statement fails with it.
void setError(sqlite3_vtab* table, const std::string& message);

// body()'s result code, or the failure it threw.
template <typename Body>
int guarded(sqlite3_vtab* table, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& exception) {
    setError(table, exception.what());
  } catch (...) {
  }
  return SQLITE_ERROR;
}

}  // namespace sql
