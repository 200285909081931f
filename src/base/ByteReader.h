// Reader: a forward, bounds-checked reader of the number encodings that every
// stored BLOB is built from (sealed runs, times, boxes and text chunks,
// passages, open recordings' frame texts).
//
//   varint  unsigned 64-bit, 7 bits per byte, least significant group first,
//           high bit set on every byte but the last. Groups beyond bit 64 are
//           dropped but their bytes are still consumed.
//   zigzag  a signed difference stored as a varint: 0, -1, 1, -2, 2 -> 0, 1, 2,
//           3, 4.
//   f64     an IEEE-754 double, 8 bytes, little-endian.
//
// Stored bytes are untrusted. A read that would run past the end of the span
// returns 0, leaves the position at the end and sets `failed()`; every later
// read does the same. Decoders read freely and check `failed()` where a value
// matters, so the hot path (a one-byte varint) is one compare and one load.
//
// The reader borrows its span: the bytes must outlive it. One thread at a
// time, like the bytes it reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {
    if (at_ > bytes_.size()) fail();
  }

  // The zigzag decoding of a stored unsigned value.
  static constexpr std::int64_t unzigzag(std::uint64_t u) {
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
  }

  std::uint64_t varint64() {
    if (at_ < bytes_.size() && bytes_[at_] < 0x80) return bytes_[at_++];
    return longVarint();
  }
  // A varint read where a signed count or length is expected.
  std::int64_t signedVarint() { return static_cast<std::int64_t>(varint64()); }
  std::int64_t zigzag() { return unzigzag(varint64()); }

  double f64() {
    if (bytes_.size() - at_ < 8) {
      fail();
      return 0;
    }
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, bytes_.data() + at_, 8);
    } else {
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes_[at_ + static_cast<std::size_t>(i)];
    }
    at_ += 8;
    return std::bit_cast<double>(bits);
  }

  // The next `count` bytes, or an empty span (and failure) when fewer remain.
  std::span<const std::uint8_t> bytes(std::uint64_t count) {
    if (count > bytes_.size() - at_) {
      fail();
      return {};
    }
    auto taken = bytes_.subspan(at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return taken;
  }

  // Moves past `count` varints without decoding them.
  void skipVarints(std::uint64_t count) {
    while (count > 0 && at_ < bytes_.size()) {
      if (bytes_[at_++] < 0x80) --count;
    }
    if (count > 0) fail();
  }

  // Moves to an absolute position; past the end is a failure.
  void seek(std::size_t at) {
    if (at > bytes_.size()) {
      fail();
      return;
    }
    at_ = at;
  }

  std::size_t position() const { return at_; }
  std::size_t remaining() const { return bytes_.size() - at_; }
  bool atEnd() const { return at_ >= bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  std::uint64_t longVarint() {
    std::uint64_t value = 0;
    unsigned shift = 0;
    while (at_ < bytes_.size()) {
      std::uint8_t byte = bytes_[at_++];
      if (shift < 64) {
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        shift += 7;
      }
      if (byte < 0x80) return value;
    }
    fail();
    return 0;
  }

  void fail() {
    failed_ = true;
    at_ = bytes_.size();
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};
