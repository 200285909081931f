// ByteWriter: the writing side of the number encodings every stored BLOB is
// built from (varints, zigzag differences, little-endian doubles). The
// readers live with the decoders in src/; this is the only writer.
//
// Owns its growing byte buffer; `take()` hands it over. One thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace recorder {

class ByteWriter {
 public:
  // 7 bits a byte, least significant group first; the high bit marks "more".
  void varint(std::uint64_t value);
  // A signed difference as a varint of 2d (d >= 0) or -2d - 1 (d < 0).
  void zigzag(std::int64_t value);
  // An IEEE-754 double, 8 bytes little-endian.
  void f64(double value);
  void bytes(std::span<const std::uint8_t> data);
  void text(std::string_view data);
  void byte(std::uint8_t value) { bytes_.push_back(value); }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& view() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The number of bytes `varint(value)` writes.
std::size_t varintSize(std::uint64_t value);

}  // namespace recorder
