// Fuzzes the plain wrapper and text chunks: any bytes as a seg_text.chunk BLOB.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pack/Plain.h"
#include "pack/TextChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> blob(data, size);
  pack::plain(blob);
  if (auto chunk = pack::TextChunks::Chunk::decode(blob)) {
    for (std::size_t i = 0; i <= chunk->count(); ++i) chunk->text(i);
  }
  return 0;
}
