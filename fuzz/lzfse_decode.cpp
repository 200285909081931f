// Fuzzes the LZFSE decoder with arbitrary streams and output sizes, and the
// encoder with arbitrary data through a round trip.
//
// Input: 3 bytes giving the output buffer's size (little-endian, at most
// 2^18 - 1), then the stream. The whole input is also decoded as a stream
// into a buffer with room for any vector, so the reference vectors make
// useful seeds as they are; and the whole input is encoded and must decode
// back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/lzfse/Lzfse.h"

namespace {

constexpr std::size_t kRoomyOutput = 1 << 19;
constexpr std::size_t kMaxRoundTrip = 1 << 16;

void check(bool condition) {
  if (!condition) std::abort();
}

void decodeInto(std::span<const std::uint8_t> stream, std::size_t capacity) {
  // Exactly the capacity, on the heap, so the address sanitizer sees any
  // write past it.
  std::vector<std::uint8_t> out(capacity);
  const auto produced = lzfse::decode(stream, out);
  if (!produced) return;
  check(*produced <= capacity);
  // Whatever decodes into a roomy buffer decodes the same at its exact size.
  const auto exact = lzfse::decodeExactly(stream, *produced);
  check(exact.has_value());
  check(std::memcmp(exact->data(), out.data(), *produced) == 0);
}

void roundTrip(std::span<const std::uint8_t> data) {
  const std::vector<std::uint8_t> stream = lzfse::encode(data);
  const auto back = lzfse::decodeExactly(stream, data.size());
  check(back.has_value() && back->size() == data.size());
  check(data.empty() || std::memcmp(back->data(), data.data(), data.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (size >= 3) {
    const std::size_t capacity = (data[0] | data[1] << 8 | data[2] << 16) & ((1 << 18) - 1);
    decodeInto(input.subspan(3), capacity);
  }
  decodeInto(input, kRoomyOutput);
  roundTrip(input.first(std::min(size, kMaxRoundTrip)));
  return 0;
}
