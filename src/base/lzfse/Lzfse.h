// Our LZFSE codec: a strict, bounds-safe decoder of the LZFSE stream format
// and an encoder that writes streams any conforming decoder accepts.
//
// Strict means: every block must be well formed and produce exactly the size
// its header states, matches may not reach before the start of the output or
// use a distance the block never set, and the stream ends with its
// end-of-stream block and nothing after it. The functions keep no shared
// state; any thread may call them at any time. A thread that decodes LZFSE
// blocks keeps 55 KB of scratch for them until it exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lzfse {

// Decodes a whole stream into `out`. Returns the number of bytes decoded, or
// nothing when the stream is malformed, truncated, followed by other bytes,
// or decodes to more than out.size() bytes. Never reads outside `in` or
// writes outside `out`; after a failure `out` holds unspecified bytes, after
// a success nothing past the decoded bytes was touched.
std::optional<std::size_t> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// Decodes a stream that must produce exactly `length` bytes; anything else
// (including a shorter output) is nothing.
std::optional<std::vector<std::uint8_t>> decodeExactly(std::span<const std::uint8_t> in, std::size_t length);

// Encodes `in` as a complete stream (blocks and end-of-stream marker): LZVN
// for small inputs, LZFSE blocks for larger ones, stored bytes wherever
// compression would not make them smaller.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> in);

}  // namespace lzfse
