// NumberedBox: one recognised box of an open recording's frame, its text
// replaced by the text's number in the recording's `Texts` so that frames
// compare texts as integers. A plain value; any thread.
#pragma once

#include <cstdint>

#include "open/Rect.h"

namespace open_recordings {

struct NumberedBox {
  // The trimmed text's number in the recording's Texts; -1 for a text that
  // is blank once trimmed.
  std::int64_t text = -1;
  Rect rect;

  bool operator==(const NumberedBox&) const = default;
};

}  // namespace open_recordings
