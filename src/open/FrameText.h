// The two layouts of an open recording's frame text (after decompression).
// Both are built from varints and little-endian f64s and end with the new
// boxes' rectangles as four columns: all x, then all y, all widths, all
// heights.
//
//   self-contained   varint m; m x (varint length, UTF-8 text); 4m f64
//   against a base   varint m; m varint references (0 = a new box, r >= 1 =
//                    a copy of box r - 1 of the base frame); for the q new
//                    boxes, q x (varint length, UTF-8 text); 4q f64
//
// The bytes are untrusted: a text that runs past its end, declares more boxes
// than it can hold or refers beyond the base's boxes decodes to nothing, and
// numbers no text. Texts are numbered in box order once the whole text has
// been found well formed.
//
// Pure functions apart from the `Texts` they number into; one thread at a
// time per `Texts`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "open/NumberedBox.h"
#include "open/Texts.h"

namespace open_recordings {

// A self-contained frame text.
std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> bytes, Texts& texts);

// A frame text written against the boxes of its base frame.
std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> numbered,
                                               std::span<const NumberedBox> against, Texts& texts);

// The same two, with each new box's text numbered by `number` (called in box
// order, and only once the whole text has been found well formed).
using TextNumbering = std::function<std::int64_t(std::string_view)>;
std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> bytes, const TextNumbering& number);
std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> numbered,
                                               std::span<const NumberedBox> against, const TextNumbering& number);

// The same two into `boxes`, which they reuse: false, and no boxes, for a
// malformed text.
bool decode(std::span<const std::uint8_t> bytes, const TextNumbering& number, std::vector<NumberedBox>& boxes);
bool decode(std::span<const std::uint8_t> numbered, std::span<const NumberedBox> against, const TextNumbering& number,
            std::vector<NumberedBox>& boxes);

}  // namespace open_recordings
