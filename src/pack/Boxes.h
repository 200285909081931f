// The boxes of a sealed recording's sightings (seg_boxes.boxes, unwrapped).
//
// The content is four columns, all x values, then y, w and h, each value in
// units of 8 and stored as a zigzag difference: a line's first sighting from
// the first sighting of the nearest earlier line that has any, every further
// sighting from the one before it in the same line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/Box.h"

namespace pack {

// One box per sighting, in sighting order, given each line's sighting count
// (Runs::Table::all().counts). Content that ends early leaves the remaining
// coordinates 0; a negative count counts as 0.
std::vector<BoxCoordinates> boxes(std::span<const std::uint8_t> content, std::span<const std::int32_t> counts);

}  // namespace pack
