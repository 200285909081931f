// Text chunks: the lines' texts of sealed recordings, a few lines per BLOB
// (seg_text.chunk, wrapped). The content is a varint n, n varint byte
// lengths, then the n texts' UTF-8 bytes back to back. A chunk stored under
// id N holds lines N ... N + n - 1.
//
// A chunk keeps its unwrapped bytes and slices a text out on demand. It is a
// value, read-only once decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pack::TextChunks {

struct Chunk {
  // Nothing for a BLOB that doesn't unwrap, an empty content, or lengths that
  // run past the content.
  static std::optional<Chunk> decode(std::span<const std::uint8_t> blob);

  // How many lines it holds.
  std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
  // Line i's text, with ill-formed UTF-8 replaced by U+FFFD; "" when i is out
  // of range.
  std::string text(std::size_t i) const;

  std::vector<std::uint8_t> plain;   // the unwrapped content, header included
  std::vector<std::int32_t> starts;  // where each line begins, then where the last ends
};

// A chunk with the id it is stored under.
struct Stored {
  std::int64_t id = 0;
  Chunk chunk;

  bool holds(std::int64_t line) const {
    return line >= id && static_cast<std::uint64_t>(line) - static_cast<std::uint64_t>(id) < chunk.count();
  }
};

}  // namespace pack::TextChunks
