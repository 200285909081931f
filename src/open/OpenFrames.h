// OpenFrames: one open recording's frames as read from the recent database,
// with every frame's boxes decoded and their texts numbered. Sighting
// placement turns it into lines; the index handle keeps the latest one of
// each open recording and rebuilds it when (stamp, count) changes.
//
// An immutable value once built; the handle shares it (shared_ptr to const)
// with whoever asked, on the handle's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "open/NumberedBox.h"
#include "open/Texts.h"

namespace open_recordings {

struct OpenFrames {
  // The recording's state when read: the largest frame stamp (0 when all are
  // NULL) and the number of frame rows.
  std::int64_t stamp = 0;
  std::int64_t count = 0;
  // One entry per frame in each list, in frame_index order.
  std::vector<double> times;
  std::vector<std::int64_t> links;
  std::vector<bool> fast;  // false for a frame without a text row
  // Nothing for a frame without a text row; otherwise its boxes, possibly
  // none (an empty or undecodable text).
  std::vector<std::optional<std::vector<NumberedBox>>> boxes;
  // False for a record whose frames were placed as they were decoded and not
  // kept: `boxes` is then empty, `texts` holds only its list of texts, and
  // the handle keeps the lines placed from them beside it
  // (OpenRecordings).
  bool withBoxes = true;
  Texts texts;
};

}  // namespace open_recordings
