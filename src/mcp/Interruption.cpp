#include "mcp/Interruption.h"

#include <sqlite3.h>

#include <atomic>

namespace Interruption {
namespace {

// Virtual-machine instructions between two looks: a look is one load, and
// a statement takes well under a millisecond for this many.
constexpr int kInstructionsPerLook = 1000;

std::atomic<bool> stopped{false};

int look(void*) { return stopped.load(std::memory_order_relaxed) ? 1 : 0; }

int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, kInstructionsPerLook, look, nullptr);
  return SQLITE_OK;
}

}  // namespace

bool install() { return sqlite3_auto_extension(reinterpret_cast<void (*)()>(onOpen)) == SQLITE_OK; }

void stop() { stopped.store(true, std::memory_order_relaxed); }

void resume() { stopped.store(false, std::memory_order_relaxed); }

}  // namespace Interruption
