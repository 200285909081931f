// Fuzzes frame times: the first two bytes are the frame count, the rest the
// seg_times.times BLOB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pack/Times.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int64_t frames = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  auto times = pack::times(std::span<const std::uint8_t>(data + 2, size - 2), frames);
  if (static_cast<std::int64_t>(times.size()) > (frames < 0 ? 0 : frames)) std::abort();
  return 0;
}
