#include "pack/TextChunks.h"

#include <limits>
#include <string_view>

#include "base/ByteReader.h"
#include "base/Unicode.h"
#include "pack/Plain.h"

namespace pack::TextChunks {

std::optional<Chunk> Chunk::decode(std::span<const std::uint8_t> blob) {
  auto content = pack::plain(blob);
  if (!content || content->empty()) return std::nullopt;
  // Positions are 32-bit; a content beyond that range is not one we wrote.
  if (content->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  Chunk chunk{std::move(*content), {}};
  Reader reader(chunk.plain);
  std::int64_t n = reader.signedVarint();
  // Every length takes at least a byte, which bounds the allocation.
  if (reader.failed() || n < 0 || static_cast<std::uint64_t>(n) > reader.remaining()) return std::nullopt;
  chunk.starts.reserve(static_cast<std::size_t>(n) + 1);
  chunk.starts.push_back(0);
  std::uint64_t end = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint64_t length = reader.varint64();
    if (reader.failed() || length > chunk.plain.size() - end) return std::nullopt;
    end += length;
    chunk.starts.push_back(static_cast<std::int32_t>(end));
  }
  // The lengths were summed from 0; the texts begin after the last length.
  auto texts = static_cast<std::int32_t>(reader.position());
  if (end > reader.remaining()) return std::nullopt;
  for (std::int32_t& start : chunk.starts) start += texts;
  return chunk;
}

std::string Chunk::text(std::size_t i) const {
  if (i >= count()) return "";
  auto from = static_cast<std::size_t>(starts[i]);
  auto to = static_cast<std::size_t>(starts[i + 1]);
  return unicode::validUtf8(std::string_view(reinterpret_cast<const char*>(plain.data()) + from, to - from));
}

}  // namespace pack::TextChunks
