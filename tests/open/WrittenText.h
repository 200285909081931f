// Test helper: frame texts as the recorder writes them, before compression.
#pragma once

#include <cstdint>
#include <vector>

#include "FrameText.h"
#include "Model.h"

namespace opentest {

using Written = std::vector<recorder::TextBox>;

inline std::vector<std::uint8_t> selfContained(const Written& boxes) { return recorder::encodeSelfContained(boxes); }
// Boxes equal to one of `base` become references to it.
inline std::vector<std::uint8_t> againstBase(const Written& boxes, const Written& base) {
  return recorder::encodeAgainst(boxes, base);
}

}  // namespace opentest
