#include "passages/PassageCursor.h"

#include <algorithm>
#include <limits>

#include "base/ByteReader.h"

namespace passages {
namespace {

// Line arithmetic is done in 128 bits while checking, so that no varint, however
// large, can wrap a line number before it is compared with the recording's.
using Wide = __int128;

constexpr std::int64_t maxPosition = std::numeric_limits<std::int32_t>::max();

// One passage entry's header, read at the reader's position.
struct Entry {
  Wide start = 0;  // the passage's first line
  std::uint64_t lines = 0;
  bool varints = false;    // word counts are varints, not bytes
  std::size_t counts = 0;  // offset of the word counts
};

Entry readEntry(Reader& reader, Wide next) {
  Entry entry;
  std::uint64_t gap = reader.varint64();
  std::uint64_t size = reader.varint64();
  entry.start = next + gap;
  entry.lines = size / 2;
  entry.varints = size % 2 == 1;
  entry.counts = reader.position();
  return entry;
}

std::uint8_t oneByte(Reader& reader) {
  auto byte = reader.bytes(1);
  return byte.empty() ? 0 : byte[0];
}

// Moves past an entry's word counts while checking them; false when they run
// past the BLOB or their sum leaves the range of token positions.
bool checkCounts(Reader& reader, const Entry& entry) {
  if (!entry.varints) {
    // Byte counts can't reach the limit in fewer lines than this.
    if (entry.lines <= static_cast<std::uint64_t>(maxPosition / 255)) {
      reader.bytes(entry.lines);
      return !reader.failed();
    }
    std::int64_t sum = 0;
    for (std::uint8_t count : reader.bytes(entry.lines)) {
      sum += count;
      if (sum > maxPosition) return false;
    }
    return !reader.failed();
  }
  std::uint64_t sum = 0;
  for (std::uint64_t k = 0; k < entry.lines && !reader.failed(); ++k) {
    std::uint64_t count = reader.varint64();
    if (count > static_cast<std::uint64_t>(maxPosition) - sum) return false;
    sum += count;
  }
  return !reader.failed();
}

// Whether every entry lies inside the recording's lines [first, last], in
// order, with word counts inside the BLOB and within token range.
bool wellFormed(Reader reader, std::uint64_t entries, Wide first, Wide last) {
  Wide next = first;
  for (std::uint64_t k = 0; k < entries; ++k) {
    Entry entry = readEntry(reader, next);
    if (reader.failed() || entry.start + entry.lines > last + 1) return false;
    if (!checkCounts(reader, entry)) return false;
    next = entry.start + entry.lines;
  }
  return true;
}

}  // namespace

PassageCursor PassageCursor::open(std::span<const std::uint8_t> blob, std::int64_t last) {
  Reader reader(blob);
  std::uint64_t lines = reader.varint64();
  std::uint64_t entries = reader.varint64();
  // Every entry takes at least two bytes, which also bounds the check below.
  if (reader.failed() || entries > reader.remaining() / 2) return {};
  Wide first = Wide(last) - lines + 1;
  if (first < std::numeric_limits<std::int64_t>::min()) return {};
  if (!wellFormed(reader, entries, first, last)) return {};
  PassageCursor cursor;
  cursor.bytes_ = blob;
  cursor.first_ = static_cast<std::int64_t>(first);
  cursor.begin_ = cursor.at_ = reader.position();
  cursor.total_ = cursor.left_ = static_cast<std::size_t>(entries);
  cursor.next_ = cursor.first_;
  return cursor;
}

std::size_t PassageCursor::find(std::int64_t line, std::vector<std::int32_t>& ends) {
  if (!usable()) return 0;
  if (line < next_) {
    at_ = begin_;
    next_ = first_;
    left_ = total_;
  }
  // `open` checked every entry, so the reads and sums below stay inside the
  // BLOB and the recording's lines; a failed read still only ends the search.
  Reader reader(bytes_, at_);
  while (left_ > 0) {
    Entry entry = readEntry(reader, next_);
    if (reader.failed() || line < entry.start) return 0;
    if (entry.varints) reader.skipVarints(entry.lines);
    else reader.bytes(entry.lines);
    if (reader.failed()) return 0;
    // A passage may end on the largest line number; nothing can follow it.
    next_ =
        static_cast<std::int64_t>(std::min<Wide>(entry.start + entry.lines, std::numeric_limits<std::int64_t>::max()));
    at_ = reader.position();
    --left_;
    if (entry.start == line) {
      Reader counts(bytes_, entry.counts);
      ends.clear();
      std::int32_t sum = 0;
      for (std::uint64_t k = 0; k < entry.lines; ++k) {
        sum += static_cast<std::int32_t>(entry.varints ? counts.varint64() : oneByte(counts));
        ends.push_back(sum);
      }
      return static_cast<std::size_t>(entry.lines);
    }
  }
  return 0;
}

}  // namespace passages
