// Unaligned little-endian loads and stores. The callers check bounds; these
// only fix the byte order and keep the compiler free to use single moves.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace lzfse {

static_assert(std::endian::native == std::endian::little, "the codec assumes a little-endian host");

inline std::uint16_t loadLe16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t loadLe32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t loadLe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storeLe16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeLe32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeLe64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace lzfse
