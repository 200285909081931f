// Numbering: every sealed recording with text, in line order, with a map from
// recording id, so that a search can turn matching line numbers back into
// recordings.
//
// Line numbers are handed out in sealing order without overlap, so the
// places' line ranges are disjoint and ascending. A numbering is immutable
// once read and may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "pack/Place.h"

namespace pack {

struct Numbering {
  // Positions begin ..< end of a list of line numbers that lie in
  // places[recording].
  struct Group {
    std::size_t recording = 0;
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const Group&) const = default;
  };

  // Groups an ascending list of line numbers by the recording holding them,
  // ascending; lines before every place or in a gap between places are left
  // out. Ascending input lets the search for places only move forward.
  std::vector<Group> recordings(std::span<const std::int64_t> lines) const;

  std::vector<Place> places;                         // ascending by first
  std::unordered_map<std::int64_t, std::size_t> at;  // recording id -> position in places
};

}  // namespace pack
