/*
 * Appends encoded numbers and raw bytes to one growing buffer; zigzag builds on varint, so small
 * differences of either sign stay short.
 */
#include "ByteWriter.h"

#include <bit>
#include <cstring>

namespace recorder {

// 300 becomes AC 02: its low seven bits, 2C, with the high bit set, then the remaining 2.
void ByteWriter::varint(std::uint64_t value) {
  while (value >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(value));
}

void ByteWriter::zigzag(std::int64_t value) {
  // Shifting the unsigned form avoids the undefined left shift of a negative.
  auto bits = static_cast<std::uint64_t>(value);
  // The signed shift gives all ones for a negative value, which flips the doubled bits: -3 doubles
  // to -6 and becomes 5.
  varint((bits << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void ByteWriter::f64(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ByteWriter::bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

void ByteWriter::text(std::string_view data) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(data.data());
  bytes_.insert(bytes_.end(), first, first + data.size());
}

std::size_t varintSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

}  // namespace recorder
