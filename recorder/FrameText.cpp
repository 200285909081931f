/*
 * Turns a frame's text boxes into bytes, whole or as references into a base frame's boxes. Both
 * encoders collect pointers to the boxes to write out and share the helpers for texts and
 * rectangles.
 */
#include "FrameText.h"

#include <algorithm>

#include "ByteWriter.h"

namespace recorder {

namespace {

void writeTexts(ByteWriter& out, std::span<const TextBox* const> boxes) {
  for (const TextBox* box : boxes) {
    out.varint(box->text.size());
    out.text(box->text);
  }
}

void writeRects(ByteWriter& out, std::span<const TextBox* const> boxes) {
  for (const TextBox* box : boxes) out.f64(box->rect.x);
  for (const TextBox* box : boxes) out.f64(box->rect.y);
  for (const TextBox* box : boxes) out.f64(box->rect.width);
  for (const TextBox* box : boxes) out.f64(box->rect.height);
}

}  // namespace

std::vector<std::uint8_t> encodeSelfContained(std::span<const TextBox> boxes) {
  std::vector<const TextBox*> all;
  for (const TextBox& box : boxes) all.push_back(&box);
  ByteWriter out;
  out.varint(all.size());
  writeTexts(out, all);
  writeRects(out, all);
  return out.take();
}

std::vector<std::uint8_t> encodeAgainst(std::span<const TextBox> boxes, std::span<const TextBox> base) {
  ByteWriter out;
  out.varint(boxes.size());
  // Has to keep the order of the zero references, since nothing else ties a 0 to its text and
  // rectangle.
  std::vector<const TextBox*> added;
  for (const TextBox& box : boxes) {
    auto same = std::find(base.begin(), base.end(), box);
    if (same == base.end()) {
      out.varint(0);
      added.push_back(&box);
    } else {
      // Adding one keeps 0 free for new boxes: a match at base index 2 is written as 3. Among
      // equal base boxes the first is taken.
      out.varint(static_cast<std::uint64_t>(same - base.begin()) + 1);
    }
  }
  writeTexts(out, added);
  writeRects(out, added);
  return out.take();
}

}  // namespace recorder
