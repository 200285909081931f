// The plain wrapper around text chunks and boxes: a varint L (the content's
// length) followed by either the content itself or an LZFSE stream of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pack {

// The unwrapped content. Nothing for no bytes, a truncated length, or a stream
// that does not decompress to exactly L bytes; a declared L of 0 is always
// the empty content, whatever follows it.
std::optional<std::vector<std::uint8_t>> plain(std::span<const std::uint8_t> blob);

}  // namespace pack
