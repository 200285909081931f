// Fuzzes runs tables: any bytes as a seg_sight.runs BLOB, decoded whole and
// read line by line through a cursor, ascending and then in a jumping order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pack/Runs.h"

namespace {

// Reads one line; checks that what the cursor yields is a sane sighting.
void readLine(pack::Runs::Cursor& cursor, std::int64_t line) {
  if (!cursor.seek(line)) return;
  if (cursor.count() < 0 || cursor.firstSighting() < 0) std::abort();
  for (pack::Runs::Run run; cursor.next(run);) {
    if (run.f0 < 0 || run.n < 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pack::Runs::Table table(std::span<const std::uint8_t>(data, size));
  auto all = table.all();
  if (!all.counts.empty() && static_cast<std::int64_t>(all.counts.size()) != table.lines) std::abort();

  pack::Runs::Cursor ascending(table);
  for (std::int64_t line = 0; line < table.lines; ++line) readLine(ascending, line);
  pack::Runs::Cursor jumping(table);
  for (std::int64_t line = table.lines + 1; line >= -1; line -= 3) {
    readLine(jumping, line);
    readLine(jumping, line + 1);
  }
  return 0;
}
