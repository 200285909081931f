#include "pack/Numbering.h"

namespace pack {

namespace {

bool within(const Place& place, std::int64_t line) {
  // Unsigned, so that extreme stored numbers can't overflow the sum.
  return line >= place.first && place.lines > 0 &&
         static_cast<std::uint64_t>(line) - static_cast<std::uint64_t>(place.first) <
             static_cast<std::uint64_t>(place.lines);
}

}  // namespace

std::vector<Numbering::Group> Numbering::recordings(std::span<const std::int64_t> lines) const {
  std::vector<Group> result;
  if (lines.empty() || places.empty()) return result;
  std::size_t lo = 0;
  std::size_t i = 0;
  while (i < lines.size()) {
    // The last place whose first line is at or before lines[i], from lo on.
    std::size_t hi = places.size() - 1;
    while (lo < hi) {
      std::size_t mid = (lo + hi + 1) / 2;
      if (lines[i] < places[mid].first) {
        hi = mid - 1;
      } else {
        lo = mid;
      }
    }
    std::size_t j = i;
    while (j < lines.size() && within(places[lo], lines[j])) ++j;
    if (j == i) {
      ++i;  // before every place, or in a gap
    } else {
      result.push_back({lo, i, j});
      i = j;
    }
  }
  return result;
}

}  // namespace pack
