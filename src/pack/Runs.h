// Runs of frames: which frames each line of a sealed recording was seen in
// (seg_sight.runs).
//
// A sighting is one unbroken run of frames, f0 ... f0 + n - 1, in which a line
// stays at one place. The BLOB holds:
//   varint  lines
//   group index, one entry per 16 lines: two varint differences from the
//           previous entry, the record position of line 16g (counted from the
//           end of the index) and the number of sightings before line 16g
//   one record per line: varint k, then
//     k >= 1  k - 1 runs, each (f0 minus the previous run's f0 in this line,
//             n - 1) as varints; k = 1 is a line without sightings
//     k = 0   the same runs as the line before (never at a group's first line)
// Sightings are numbered from 0 line by line; a repeated line (k = 0) has its
// own sightings, numbered after the previous line's. That number indexes the
// boxes and is the screen text table's `sighting`.
//
// `Table` keeps the BLOB whole with its group index, so one line is reached by
// skipping at most 15 records; `Cursor` does that reading. `all()` decodes
// everything at once, for the boxes.
//
// Stored bytes are untrusted: a table whose index is malformed (a negative or
// out-of-range value, a position outside the BLOB, k = 0 at a group's first
// line) is decoded with no lines at all. Records are checked as they are read:
// a cursor that meets a malformed record stops for good, and `all()` of such a
// table is empty.
//
// A table is a value, read-only once built and safe to share between threads;
// a cursor belongs to one thread and borrows its table, which must outlive it.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/ByteReader.h"

namespace pack::Runs {

// One sighting's frames: f0 ... f0 + n - 1 (n >= 1).
struct Run {
  std::int32_t f0 = 0;
  std::int32_t n = 0;

  bool operator==(const Run&) const = default;
};

struct All {
  std::vector<std::int32_t> counts;  // sightings per line
  std::vector<Run> runs;             // every sighting, in sighting order
};

class Table {
 public:
  Table() = default;
  explicit Table(std::span<const std::uint8_t> blob);

  All all() const;

  std::vector<std::uint8_t> bytes;    // the whole BLOB
  std::int64_t lines = 0;             // 0 when malformed
  std::vector<std::int32_t> offsets;  // per group: position of line 16g's record
  std::vector<std::int32_t> before;   // per group: sightings before line 16g
  bool malformed = false;

 private:
  bool readIndex();
};

// Reads one line's sightings at a time, straight from the table's bytes.
//
//   Runs::Cursor cursor(table);
//   if (cursor.seek(line))
//     for (Runs::Run run; cursor.next(run);) ... sighting cursor.firstSighting() + k ...
//
// `seek` starts over at the line's 16-line checkpoint when the line is in
// another group or behind the current one; otherwise it walks forward from
// where it is, so reading lines in ascending order skips each record once.
class Cursor {
 public:
  explicit Cursor(const Table& table) : table_(&table) {}

  // Moves to `line` and rewinds its runs. False when the line is out of range
  // or a malformed record lies on the way (then every later seek fails too).
  bool seek(std::int64_t line);

  // The current line's number of sightings, and the number of its first one.
  std::int64_t count() const { return count_; }
  std::int64_t firstSighting() const { return first_; }

  // The current line's next sighting, in record order; false after the last
  // one, or when its record turns out malformed.
  bool next(Run& run) {
    if (yielded_ >= count_) return false;
    std::uint64_t delta = runs_.varint64();
    std::uint64_t length = runs_.varint64();
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    if (runs_.failed() || delta > largest - static_cast<std::uint64_t>(f0_) || length >= largest) return fail();
    f0_ += static_cast<std::int32_t>(delta);
    run = {f0_, static_cast<std::int32_t>(length + 1)};
    if (++yielded_ == count_ && recordEnd_ == unknown) recordEnd_ = runs_.position();
    return true;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t unknown = static_cast<std::size_t>(-1);

  bool restart(std::int64_t group);
  bool step();
  bool ownRuns(std::int64_t k, const Reader& reader);
  bool fail();

  const Table* table_;
  std::int64_t line_ = -1;           // the current line; -1 before the first seek
  std::int64_t first_ = 0;           // sightings before the current line
  std::int64_t count_ = 0;           // the current line's sightings
  std::size_t runsAt_ = 0;           // where its runs are (a repeated line's are its source's)
  std::size_t recordEnd_ = unknown;  // where the next line's record starts, once known
  Reader runs_;                      // reads the current line's runs
  std::int64_t yielded_ = 0;
  std::int32_t f0_ = 0;
  bool failed_ = false;
};

}  // namespace pack::Runs
