// LineRange: a closed range of global line numbers, the way the sealed index
// numbers every line of every recording once.
#pragma once

#include <cstdint>

namespace pack {

struct LineRange {
  std::int64_t lower;
  std::int64_t upper;
};

}  // namespace pack
