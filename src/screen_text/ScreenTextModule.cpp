#include "screen_text/ScreenTextModule.h"

namespace ScreenTextTable {
namespace {

int unavailable(sqlite3*, void*, int, const char* const*, sqlite3_vtab**, char** error) {
  *error = sqlite3_mprintf("screen_text is not available in this build");
  return SQLITE_ERROR;
}

}  // namespace

// Placeholder until the table's callbacks land: connecting fails with a message.
const sqlite3_module& module() {
  static const sqlite3_module record = [] {
    sqlite3_module m{};
    m.xConnect = unavailable;
    return m;
  }();
  return record;
}

}  // namespace ScreenTextTable
