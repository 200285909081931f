// Fuzzes the two frame text layouts of open recordings. The first byte picks
// the layout and, for a text written against a base, how many boxes the base
// frame has; the rest is the decompressed frame text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "open/FrameText.h"

namespace {

// A decoded frame must only hold numbers that Texts gave out, or -1.
void checkNumbers(const std::vector<PackStore::NumberedBox>& boxes, const PackStore::Texts& texts) {
  for (const PackStore::NumberedBox& box : boxes) {
    if (box.text < -1 || box.text >= static_cast<std::int64_t>(texts.texts.size())) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> text(data + 1, size - 1);
  PackStore::Texts texts;
  if ((data[0] & 1) == 0) {
    if (auto boxes = PackStore::decode(text, texts)) checkNumbers(*boxes, texts);
    return 0;
  }
  std::vector<PackStore::NumberedBox> base;
  for (int i = 0; i < (data[0] >> 1); ++i) base.push_back({texts.number(i % 3 ? "base" : " "), {0.1 * i, 0.2, 0.3, 0.04}});
  if (auto boxes = PackStore::decode(text, base, texts)) checkNumbers(*boxes, texts);
  return 0;
}
