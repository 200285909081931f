// Sighting: one run of consecutive frames of an open recording in which one
// line of text stays at one place on screen. A plain value; any thread.
#pragma once

#include <cstdint>

namespace open_recordings {

struct Sighting {
  // The line's position in the recording's list of lines.
  std::int64_t line = 0;
  // The first frame, as a position in the recording's frame list (every
  // frame counts, with or without text).
  std::int64_t f0 = 0;
  // Frames spanned, first and last included (>= 1); frames without text
  // inside the span count.
  std::int64_t n = 1;
  // The first frame's box in box coordinates (52428 units per screen width or
  // height, positions offset by 0.125), multiples of 8.
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t w = 0;
  std::uint16_t h = 0;

  bool operator==(const Sighting&) const = default;
};

}  // namespace open_recordings
