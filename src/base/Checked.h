// Checked arithmetic on integers read from storage.
//
// Stored numbers are untrusted: a line count, a first line, a frame number
// or a length may hold any 64-bit value. Where such a number feeds a range,
// a size or an index, it is combined through these functions, which answer
// nothing instead of wrapping or overflowing (signed overflow is undefined
// behaviour, and a wrapped range is a quietly wrong answer). The caller then
// treats the recording as not available, the way it treats a damaged BLOB.
//
//   auto end = checked::add(place.first, place.lines);
//   if (!end) return std::nullopt;
//
// Pure functions; any thread.
#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace checked {

// a + b, when it fits in T.
template <std::integral T>
constexpr std::optional<T> add(T a, T b) {
  T sum;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// a - b, when it fits in T.
template <std::integral T>
constexpr std::optional<T> subtract(T a, T b) {
  T difference;
  if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
  return difference;
}

// a * b, when it fits in T.
template <std::integral T>
constexpr std::optional<T> multiply(T a, T b) {
  T product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// `value` as a To, when it is one (a size from a signed count, a narrower
// position from a wider one).
template <std::integral To, std::integral From>
constexpr std::optional<To> narrow(From value) {
  if (!std::in_range<To>(value)) return std::nullopt;
  return static_cast<To>(value);
}

}  // namespace checked
