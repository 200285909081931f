// Fuzzes the two frame text layouts of open recordings. The first byte picks
// the layout and, for a text written against a base, how many boxes the base
// frame has; the rest is the decompressed frame text. Whatever decodes is then
// placed, so rectangles of any value (NaN, infinities, huge) reach the
// placement too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "open/FrameText.h"
#include "open/Placement.h"

using open_recordings::decode;
using open_recordings::NumberedBox;
using open_recordings::PlacedLine;
using open_recordings::placedSightings;
using open_recordings::Sighting;
using open_recordings::Texts;

namespace {

using Boxes = std::vector<NumberedBox>;

// A decoded frame must only hold numbers that Texts gave out, or -1.
void checkNumbers(const Boxes& boxes, const Texts& texts) {
  for (const NumberedBox& box : boxes) {
    if (box.text < -1 || box.text >= static_cast<std::int64_t>(texts.texts.size())) __builtin_trap();
  }
}

void place(const Boxes& base, const Boxes& decoded, const Texts& texts) {
  std::vector<std::optional<Boxes>> frames = {base, std::nullopt, decoded, decoded};
  auto lines = placedSightings({0, 1, 2, 3}, frames, texts.texts, {0, 0, 2, 0}, {false, false, false, false});
  for (const PlacedLine& line : lines) {
    if (line.sightings.size() != line.rects.size()) __builtin_trap();
    for (const Sighting& s : line.sightings) {
      if (s.n < 1 || s.f0 + s.n > 4 || (s.x | s.y | s.w | s.h) & 7) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> text(data + 1, size - 1);
  Texts texts;
  Boxes base;
  if ((data[0] & 1) == 0) {
    auto boxes = decode(text, texts);
    if (boxes) checkNumbers(*boxes, texts);
    if (boxes) place(base, *boxes, texts);
    return 0;
  }
  for (int i = 0; i < (data[0] >> 1); ++i)
    base.push_back({texts.number(i % 3 ? "base" : " "), {0.1 * i, 0.2, 0.3, 0.04}});
  auto boxes = decode(text, base, texts);
  if (boxes) checkNumbers(*boxes, texts);
  if (boxes) place(base, *boxes, texts);
  return 0;
}
