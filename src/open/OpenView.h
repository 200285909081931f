// OpenView: an open recording's lines and sightings, placed once from one
// state of its frames (OpenFrames) and kept by OpenRecordings until those
// frames change. The screen text table makes its rows of open recordings
// from it.
//
// An immutable value once made, but for `matched`, which remembers what was
// asked of it; shared (shared_ptr to const) on the handle's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "open/QueryMemo.h"
#include "open/Rect.h"
#include "open/Sighting.h"

namespace open_recordings {

struct OpenView {
  // The OpenFrames state it was placed from.
  std::int64_t stamp = 0;
  std::int64_t frames = 0;
  // Every frame's time, in frame order (frames with and without text).
  std::vector<double> times;
  // Trimmed texts, in placement order.
  std::vector<std::string> lines;
  // Line by line in `lines` order, each line's ascending by f0; `line` is the
  // position in `lines`.
  std::vector<Sighting> sightings;
  // Parallel to `sightings`: each sighting's first box as fractions of the
  // screen.
  std::vector<Rect> rects;
  // Where each line's sightings begin in `sightings`, and after the last
  // one where they end (lines + 1 entries), when the sightings are in line
  // order; empty otherwise (indexLines() makes it). A query wants the
  // sightings of a few matched lines among tens of thousands.
  std::vector<std::size_t> lineStarts;
  // The lines recent query expressions matched in `lines`.
  mutable QueryMemo matched;

  void indexLines() {
    lineStarts.assign(lines.size() + 1, 0);
    std::size_t line = 0;
    for (std::size_t p = 0; p < sightings.size(); ++p) {
      auto at = sightings[p].line;
      if (at < static_cast<std::int64_t>(line) || at >= static_cast<std::int64_t>(lines.size())) {
        lineStarts.clear();  // out of order, or not a line: no index
        return;
      }
      while (line < static_cast<std::size_t>(at)) lineStarts[++line] = p;
    }
    while (line < lines.size()) lineStarts[++line] = sightings.size();
  }
};

}  // namespace open_recordings
