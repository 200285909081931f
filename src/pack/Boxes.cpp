#include "pack/Boxes.h"

#include "base/ByteReader.h"

namespace pack {

namespace {

using Column = std::uint16_t BoxCoordinates::*;

// Decodes one column into `result`; false when the content ended first.
bool readColumn(Reader& reader, std::span<const std::int32_t> counts, Column column,
                std::vector<BoxCoordinates>& result) {
  // Values are kept unsigned so that hostile differences wrap instead of
  // overflowing; only the low 16 bits of value * 8 are stored anyway.
  std::uint64_t base = 0;
  std::size_t sighting = 0;
  for (std::int32_t count : counts) {
    std::uint64_t value = base;
    for (std::int32_t k = 0; k < count; ++k) {
      if (reader.atEnd()) return false;
      value += static_cast<std::uint64_t>(reader.zigzag());
      if (reader.failed()) return false;
      result[sighting++].*column = static_cast<std::uint16_t>(value * boxStep);
      if (k == 0) base = value;
    }
  }
  return true;
}

}  // namespace

std::vector<BoxCoordinates> boxes(std::span<const std::uint8_t> content, std::span<const std::int32_t> counts) {
  std::size_t total = 0;
  for (std::int32_t count : counts) total += count > 0 ? static_cast<std::size_t>(count) : 0;
  std::vector<BoxCoordinates> result(total);
  if (total == 0) return result;
  Reader reader(content);
  for (Column column : {&BoxCoordinates::x, &BoxCoordinates::y, &BoxCoordinates::w, &BoxCoordinates::h}) {
    if (!readColumn(reader, counts, column, result)) break;
  }
  return result;
}

}  // namespace pack
