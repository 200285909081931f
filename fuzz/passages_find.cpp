// Walks arbitrary bytes as a recording's seg_passages BLOB: checking it, then
// finding passages at lines in any order. Nothing may be read outside the
// bytes, and every passage found must lie inside the recording with running
// word sums that never go down.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "passages/PassageCursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto last = input.ConsumeIntegral<std::int64_t>();
  std::vector<std::int64_t> lines(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  // Mostly lines of the recording itself, so that passages are found.
  for (auto& line : lines) {
    auto back = input.ConsumeIntegralInRange<std::uint64_t>(0, 80);
    line = static_cast<std::int64_t>(static_cast<std::uint64_t>(last) - back);
  }
  // A buffer of exactly the BLOB's size, so a read past it is caught.
  std::vector<std::uint8_t> blob = input.ConsumeRemainingBytes<std::uint8_t>();

  passages::PassageCursor cursor = passages::PassageCursor::open(blob, last);
  std::vector<std::int32_t> ends;
  for (std::int64_t line : lines) {
    std::size_t found = cursor.find(line, ends);
    if (found == 0) continue;
    if (!cursor.usable() || line < cursor.first() || ends.size() != found) std::abort();
    if (line > last || static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(line) < found - 1) std::abort();
    for (std::size_t k = 0; k < ends.size(); ++k) {
      if (ends[k] < 0 || (k > 0 && ends[k] < ends[k - 1])) std::abort();
    }
  }
  return 0;
}
