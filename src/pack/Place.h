// Place: one sealed recording's row of seg_lines, the entry point to
// everything stored about it. A plain value, read afresh whenever asked for.
#pragma once

#include <cstdint>

#include "base/Checked.h"

namespace pack {

struct Place {
  std::int64_t segment = 0;  // the recording's id
  std::int64_t first = 0;    // its lines are first ... first + lines - 1
  std::int64_t lines = 0;
  std::int64_t frames = 0;
  std::int64_t part = 0;  // its part of the full-text index
  double start = 0;       // time of its first frame
  double end = 0;         // time of its last frame

  // Whether the stored numbers can describe a recording's lines: no negative
  // count, and first + lines within 64 bits. The store hands out only such
  // places (any other is not available, like a damaged BLOB), so sums of a
  // place's first line and its line count can't overflow.
  bool possible() const { return lines >= 0 && frames >= 0 && checked::add(first, lines).has_value(); }

  bool operator==(const Place&) const = default;
};

}  // namespace pack
