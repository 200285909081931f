// The stream decoder: walks the blocks from magic to magic until the
// end-of-stream block, handing each to the decoder of its kind.
#include <cstring>
#include <memory>

#include "base/lzfse/BlockDecoders.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/Lzfse.h"

namespace lzfse {

std::optional<std::size_t> decodeUncompressedBlock(std::span<const std::uint8_t> block, DecodeOutput& out) {
  if (block.size() < format::kUncompressedHeaderSize) return std::nullopt;
  const std::uint32_t rawBytes = loadLe32(block.data() + 4);
  if (rawBytes > block.size() - format::kUncompressedHeaderSize || rawBytes > out.room()) return std::nullopt;
  if (rawBytes > 0) std::memcpy(out.pos, block.data() + format::kUncompressedHeaderSize, rawBytes);
  out.pos += rawBytes;
  return format::kUncompressedHeaderSize + rawBytes;
}

std::optional<std::size_t> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  DecodeOutput output{out.data(), out.data(), out.data() + out.size()};
  // Only streams with LZFSE blocks pay for the literal pool and tables.
  std::unique_ptr<LzfseBlockDecoder> lzfse;
  std::size_t at = 0;
  for (;;) {
    if (in.size() - at < 4) return std::nullopt;  // truncated: no end-of-stream block
    const auto block = in.subspan(at);
    std::optional<std::size_t> used;
    switch (loadLe32(block.data())) {
      case format::kEndOfStreamMagic:
        // The stream is all of `in`: bytes after its end mean the caller
        // handed over something else than one stream.
        if (block.size() != 4) return std::nullopt;
        return output.produced();
      case format::kUncompressedMagic:
        used = decodeUncompressedBlock(block, output);
        break;
      case format::kLzvnMagic:
        used = decodeLzvnBlock(block, output);
        break;
      case format::kLzfseV1Magic:
      case format::kLzfseV2Magic:
        if (!lzfse) lzfse.reset(new LzfseBlockDecoder);
        used = lzfse->decode(block, loadLe32(block.data()) == format::kLzfseV2Magic, output);
        break;
      default:
        return std::nullopt;
    }
    if (!used) return std::nullopt;
    at += *used;
  }
}

std::optional<std::vector<std::uint8_t>> decodeExactly(std::span<const std::uint8_t> in, std::size_t length) {
  std::vector<std::uint8_t> out(length);
  const auto produced = decode(in, out);
  if (!produced || *produced != length) return std::nullopt;
  return out;
}

}  // namespace lzfse
