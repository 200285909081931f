// Our LZFSE codec: a strict, bounds-safe decoder of the LZFSE stream format
// and an encoder that writes streams any conforming decoder accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lzfse {

// Decodes a whole stream into `out`. Returns the number of bytes decoded, or
// nothing when the stream is malformed, truncated, or decodes to more than
// out.size() bytes. Never reads outside `in` or writes outside `out`.
std::optional<std::size_t> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// Decodes a stream that must produce exactly `length` bytes; anything else
// (including a shorter output) is nothing.
std::optional<std::vector<std::uint8_t>> decodeExactly(std::span<const std::uint8_t> in, std::size_t length);

// Encodes `in` as a complete stream (blocks and end-of-stream marker).
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> in);

}  // namespace lzfse
