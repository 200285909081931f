// The cursor of the search tool: where a page of sightings, newest first,
// ended, as the start time and rowid of its last sighting. Sightings are
// ordered by start, latest first, then by rowid, largest first; the next
// page begins with the first sighting after that one in this order.
//
// Written as an opaque text: the double's bits in hexadecimal, "-", the
// rowid in decimal, so that the start time comes back to the last bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SearchCursor {
  double start = 0;
  std::int64_t rowid = 0;

  std::string text() const;
  // Nothing for a text that no cursor writes.
  static std::optional<SearchCursor> read(const std::string& text);
  // Whether a sighting comes after this one in the order above.
  bool before(double start, std::int64_t rowid) const;
};
