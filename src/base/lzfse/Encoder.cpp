// The stream encoder: picks the block kinds for an input and closes the
// stream with the end-of-stream block.
#include <algorithm>

#include "base/lzfse/BlockEncoders.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/Lzfse.h"
#include "base/lzfse/StreamFormat.h"

namespace lzfse {

namespace {

using namespace format;

// Below this, no block kind beats storing the bytes.
constexpr std::size_t kSmallestCompressible = 8;
// Below this, LZVN's byte-sized opcodes beat LZFSE's tables.
constexpr std::size_t kSmallestLzfseInput = 4096;
// Inputs are coded in independent pieces of at most this size, which keeps
// the match finder's positions in 32 bits. Matches do not cross pieces.
constexpr std::size_t kPieceSize = std::size_t{1} << 30;

void appendMagic(std::vector<std::uint8_t>& out, std::uint32_t magic) {
  out.resize(out.size() + 4);
  storeLe32(out.data() + out.size() - 4, magic);
}

}  // namespace

void appendUncompressedBlocks(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  do {
    const std::size_t n = std::min<std::size_t>(in.size(), 0xFFFFFFFF);
    appendMagic(out, kUncompressedMagic);
    appendMagic(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
    in = in.subspan(n);
  } while (!in.empty());
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size() / 2 + 64);
  if (in.size() < kSmallestCompressible) {
    appendUncompressedBlocks(in, out);
  } else if (in.size() < kSmallestLzfseInput) {
    if (!appendLzvnBlock(in, out)) appendUncompressedBlocks(in, out);
  } else {
    for (std::size_t at = 0; at < in.size(); at += kPieceSize) {
      appendLzfseBlocks(in.subspan(at, std::min(kPieceSize, in.size() - at)), out);
    }
  }
  appendMagic(out, kEndOfStreamMagic);
  return out;
}

}  // namespace lzfse
