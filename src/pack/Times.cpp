#include "pack/Times.h"

#include <algorithm>
#include <bit>

#include "base/ByteReader.h"

namespace pack {

std::vector<double> times(std::span<const std::uint8_t> blob, std::int64_t frames) {
  std::vector<double> result;
  if (blob.size() < 8 || frames <= 0) return result;
  Reader reader(blob);
  double first = reader.f64();
  // Every further time takes at least one byte, which bounds the allocation.
  result.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), blob.size() - 7)));
  result.push_back(first);
  auto bits = std::bit_cast<std::uint64_t>(first);
  while (static_cast<std::int64_t>(result.size()) < frames && !reader.atEnd()) {
    std::int64_t difference = reader.zigzag();
    if (reader.failed()) break;
    bits += static_cast<std::uint64_t>(difference);  // wraps, as the writer's subtraction did
    result.push_back(std::bit_cast<double>(bits));
  }
  return result;
}

}  // namespace pack
