// Test helper: frame texts in the two layouts, as the recorder writes them
// (before compression).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ByteWriter.h"
#include "open/Rect.h"

namespace opentest {

struct NewBox {
  std::string text;
  PackStore::Rect rect;
};

inline void writeNewBoxes(recorder::ByteWriter& out, const std::vector<NewBox>& boxes) {
  for (const NewBox& box : boxes) {
    out.varint(box.text.size());
    out.text(box.text);
  }
  for (double PackStore::Rect::*column :
       {&PackStore::Rect::x, &PackStore::Rect::y, &PackStore::Rect::width, &PackStore::Rect::height}) {
    for (const NewBox& box : boxes) out.f64(box.rect.*column);
  }
}

inline std::vector<std::uint8_t> selfContained(const std::vector<NewBox>& boxes) {
  recorder::ByteWriter out;
  out.varint(boxes.size());
  writeNewBoxes(out, boxes);
  return out.take();
}

// `references`: 0 for the next of `fresh`, r >= 1 for box r - 1 of the base.
inline std::vector<std::uint8_t> againstBase(const std::vector<std::uint64_t>& references,
                                             const std::vector<NewBox>& fresh) {
  recorder::ByteWriter out;
  out.varint(references.size());
  for (std::uint64_t reference : references) out.varint(reference);
  writeNewBoxes(out, fresh);
  return out.take();
}

}  // namespace opentest
