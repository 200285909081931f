// The stream decoder: walks the blocks from magic to magic until the
// end-of-stream block, handing each to the decoder of its kind.
#include <cstring>
#include <memory>
#include <new>

#include "base/lzfse/BlockDecoders.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/Lzfse.h"

namespace lzfse {

std::size_t decodeUncompressedBlock(std::span<const std::uint8_t> block, DecodeOutput& out) {
  if (block.size() < format::kUncompressedHeaderSize) return kDamagedBlock;
  const std::uint32_t rawBytes = loadLe32(block.data() + 4);
  if (rawBytes > block.size() - format::kUncompressedHeaderSize || rawBytes > out.room()) return kDamagedBlock;
  if (rawBytes > 0) std::memcpy(out.pos, block.data() + format::kUncompressedHeaderSize, rawBytes);
  out.pos += rawBytes;
  return format::kUncompressedHeaderSize + rawBytes;
}

namespace {

// One per thread, made when the thread meets its first LZFSE block: the
// literal pool and tables are too big for the stack, and allocating them per
// call costs more than decoding a small block.
LzfseBlockDecoder& threadLzfseDecoder() {
  thread_local const std::unique_ptr<LzfseBlockDecoder> decoder(new LzfseBlockDecoder);
  return *decoder;
}

// The bytes a whole stream decodes to, or kDamagedStream; decode() makes
// the optional, once, where the compiler builds it in registers.
constexpr std::size_t kDamagedStream = ~std::size_t{0};

std::size_t decodeStream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  DecodeOutput output{out.data(), out.data(), out.data() + out.size()};
  std::size_t at = 0;
  for (;;) {
    if (in.size() - at < 4) return kDamagedStream;  // truncated: no end-of-stream block
    const auto block = in.subspan(at);
    std::size_t used = kDamagedBlock;
    switch (loadLe32(block.data())) {
      case format::kEndOfStreamMagic:
        // The stream is all of `in`: bytes after its end mean the caller
        // handed over something other than one stream.
        if (block.size() != 4) return kDamagedStream;
        return output.produced();
      case format::kUncompressedMagic: used = decodeUncompressedBlock(block, output); break;
      case format::kLzvnMagic: used = decodeLzvnBlock(block, output); break;
      case format::kLzfseV1Magic:
      case format::kLzfseV2Magic:
        used = threadLzfseDecoder().decode(block, loadLe32(block.data()) == format::kLzfseV2Magic, output);
        break;
      default: return kDamagedStream;
    }
    if (used == kDamagedBlock) return kDamagedStream;
    at += used;
  }
}

}  // namespace

std::optional<std::size_t> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const std::size_t produced = decodeStream(in, out);
  if (produced == kDamagedStream) return std::nullopt;
  return produced;
}

namespace {

// The output a stream's block headers add up to, found by hopping from
// header to header without decoding; nothing when the hops leave the stream.
std::optional<std::uint64_t> declaredOutput(std::span<const std::uint8_t> in) {
  std::uint64_t total = 0;
  std::size_t at = 0;
  for (;;) {
    const auto block = in.subspan(at);
    if (block.size() < 4) return std::nullopt;
    const std::uint32_t magic = loadLe32(block.data());
    if (magic == format::kEndOfStreamMagic) return total;
    if (block.size() < format::kLzvnHeaderSize) return std::nullopt;
    const std::uint32_t rawBytes = loadLe32(block.data() + 4);
    std::optional<std::size_t> blockBytes;
    switch (magic) {
      case format::kUncompressedMagic: blockBytes = format::kUncompressedHeaderSize + std::size_t{rawBytes}; break;
      case format::kLzvnMagic: blockBytes = format::kLzvnHeaderSize + std::size_t{loadLe32(block.data() + 8)}; break;
      case format::kLzfseV1Magic: blockBytes = lzfseBlockBytes(block, false); break;
      case format::kLzfseV2Magic: blockBytes = lzfseBlockBytes(block, true); break;
      default: return std::nullopt;
    }
    // Every block takes at least its magic: the walk always moves on.
    if (!blockBytes || *blockBytes < 4 || *blockBytes > block.size()) return std::nullopt;
    total += rawBytes;
    at += *blockBytes;
  }
}

// The output the first block of a stream declares (0 for the end of the
// stream), from the field every block kind has after its magic.
std::optional<std::uint64_t> firstBlockOutput(std::span<const std::uint8_t> in) {
  if (in.size() < 4) return std::nullopt;
  switch (loadLe32(in.data())) {
    case format::kEndOfStreamMagic: return 0;
    case format::kUncompressedMagic:
    case format::kLzvnMagic:
    case format::kLzfseV1Magic:
    case format::kLzfseV2Magic:
      if (in.size() < 8) return std::nullopt;
      return loadLe32(in.data() + 4);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeExactly(std::span<const std::uint8_t> in, std::size_t length) {
  // A length read from damaged metadata can be huge: only allocate it when
  // the stream at least claims that much. Nearly every stream is one block,
  // whose header the decoder reads next anyway; a walk over all the block
  // headers, which reads the end of the stream before decoding it, is left
  // for streams whose first block is not all of it.
  if (firstBlockOutput(in) != length && declaredOutput(in) != length) return std::nullopt;
  std::vector<std::uint8_t> out;
  try {
    out.resize(length);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const auto produced = decode(in, out);
  if (!produced || *produced != length) return std::nullopt;
  return out;
}

}  // namespace lzfse
