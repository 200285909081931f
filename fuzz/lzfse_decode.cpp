// Fuzzes the LZFSE decoder with arbitrary streams and output sizes, and the
// encoder with arbitrary data through a round trip.
//
// Input: 3 bytes giving the output buffer's size (little-endian, at most
// 2^18 - 1), then the stream. The whole input is also decoded as a stream
// into a buffer with room for any vector, so the reference vectors make
// useful seeds as they are; and the input (its first 16 KB) is encoded and
// must decode back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/lzfse/Lzfse.h"

namespace {

constexpr std::size_t kRoomyOutput = 1 << 19;
// Round trips stop at 16 KB: inputs from 4 KB on already take the LZFSE
// path, and under the sanitizers the encoder is by far the slower half.
constexpr std::size_t kMaxRoundTrip = 1 << 14;

void check(bool condition) {
  if (!condition) std::abort();
}

void checkDecode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
  const auto produced = lzfse::decode(stream, out);
  if (!produced) return;
  check(*produced <= out.size());
  // Whatever decodes into a roomy buffer decodes the same at its exact size.
  const auto exact = lzfse::decodeExactly(stream, *produced);
  check(exact.has_value());
  check(*produced == 0 || std::memcmp(exact->data(), out.data(), *produced) == 0);
}

// Exactly `capacity` bytes on the heap, left uninitialised (clearing them
// would cost more than decoding), so the address sanitizer sees any write
// past them.
void decodeInto(std::span<const std::uint8_t> stream, std::size_t capacity) {
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
  checkDecode(stream, {out.get(), capacity});
}

// A global has a poisoned zone after it too, and costs nothing per run.
std::uint8_t roomyOutput[kRoomyOutput];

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
  checkDecode(input, roomyOutput);
  roundTrip(input.first(std::min(size, kMaxRoundTrip)));
  return 0;
}
