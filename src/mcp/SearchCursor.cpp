/*
 * Turns a place in the search order into text and back, and tells which sightings lie beyond it.
 * read() takes the whole text or nothing, so leftovers such as "4a-7x" are refused.
 */
#include "mcp/SearchCursor.h"

#include <bit>
#include <charconv>
#include <cmath>

std::string SearchCursor::text() const {
  // At most 16 hexadecimal digits, a dash and 20 characters of rowid: 37 in all.
  char buffer[48];
  auto bits = std::bit_cast<std::uint64_t>(start);
  char* end = std::to_chars(buffer, buffer + sizeof buffer, bits, 16).ptr;
  *end++ = '-';
  end = std::to_chars(end, buffer + sizeof buffer, rowid).ptr;
  return std::string(buffer, end);
}

std::optional<SearchCursor> SearchCursor::read(const std::string& text) {
  // The first dash is the separator, so a negative rowid keeps its own minus sign.
  auto dash = text.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  std::uint64_t bits = 0;
  const char* first = text.data();
  auto [bitsEnd, bitsError] = std::from_chars(first, first + dash, bits, 16);
  std::int64_t rowid = 0;
  auto [rowidEnd, rowidError] = std::from_chars(first + dash + 1, first + text.size(), rowid);
  if (bitsError != std::errc() || bitsEnd != first + dash || rowidError != std::errc() ||
      rowidEnd != first + text.size() || dash + 1 == text.size()) {
    return std::nullopt;
  }
  double start = std::bit_cast<double>(bits);
  // NaN compares false with everything, so no sighting would come after it.
  if (std::isnan(start)) return std::nullopt;
  return SearchCursor{start, rowid};
}

bool SearchCursor::before(double otherStart, std::int64_t otherRowid) const {
  return otherStart < start || (otherStart == start && otherRowid < rowid);
}
