// FrameText: the two layouts of an open recording's frame text, before
// compression. Both list the boxes' texts and end with the new boxes'
// rectangles as four columns of doubles (all x, all y, all widths, all
// heights):
//
//   self-contained   varint m; m x (varint length, UTF-8 text); 4m f64
//   against a base   varint m; m varint references (0 = a new box, r >= 1 =
//                    the same text and rectangle as box r - 1 of the base
//                    frame); the q new boxes' texts; 4q f64
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Model.h"

namespace recorder {

std::vector<std::uint8_t> encodeSelfContained(std::span<const TextBox> boxes);

// `base` is the boxes of the earlier self-contained frame written against.
std::vector<std::uint8_t> encodeAgainst(std::span<const TextBox> boxes, std::span<const TextBox> base);

}  // namespace recorder
