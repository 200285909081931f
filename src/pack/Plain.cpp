#include "pack/Plain.h"

#include "base/ByteReader.h"
#include "base/lzfse/Lzfse.h"

namespace pack {

namespace {

// An LZFSE stream can't expand by much more than 1 700 to 1: its longest
// match, 2 359 bytes, still costs 11 bits of extra value. A declared length
// beyond this ratio can't be met, and refusing it early keeps a few hostile
// bytes from making us allocate gigabytes for the decoder's output.
constexpr std::uint64_t largestExpansion = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> plain(std::span<const std::uint8_t> blob) {
  if (blob.empty()) return std::nullopt;
  Reader reader(blob);
  std::uint64_t length = reader.varint64();
  if (reader.failed()) return std::nullopt;
  auto rest = blob.subspan(reader.position());
  // A writer stores raw whenever compressing doesn't shrink the content, so
  // equal lengths mean raw even if the bytes happen to look like a stream.
  if (length == rest.size()) return std::vector<std::uint8_t>(rest.begin(), rest.end());
  if (length == 0) return std::vector<std::uint8_t>();
  if (static_cast<std::int64_t>(length) < 0 || length / largestExpansion > rest.size()) return std::nullopt;
  return lzfse::decodeExactly(rest, static_cast<std::size_t>(length));
}

}  // namespace pack
