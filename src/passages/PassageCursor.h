// PassageCursor: a forward walk over one recording's `seg_passages` BLOB,
// finding a passage by its first line and where each of its lines ends in
// token positions.
//
// The BLOB, all unsigned varints:
//   lines     lines in the recording; its first line is last - lines + 1
//   passages  passage entries that follow, in line order, each:
//     gap     lines between the previous passage's end (or the recording's
//             first line) and this passage's first line
//     size    2 x lines in the passage, + 1 when the word counts are varints
//     counts  per line, the words it adds to the passage document: one byte
//             each, or one varint each when size is odd
//
// Passages are asked for in ascending first line, so the cursor keeps its
// place and moves on; an earlier line sends it back to the first entry.
//
// The BLOB is untrusted: `open` checks it whole, and one that runs past its
// end, overflows a line number or a token position, or puts a passage outside
// the recording gives a cursor that finds nothing, so a malformed BLOB yields
// no lines for its recording rather than wrong ones.
//
// The cursor borrows the bytes (from a statement's current row): they must
// stay put while it is used. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace passages {

class PassageCursor {
 public:
  // A cursor that finds nothing.
  PassageCursor() = default;
  // The cursor over the BLOB of the recording whose last line is `last`.
  static PassageCursor open(std::span<const std::uint8_t> blob, std::int64_t last);

  // Whether a well-formed BLOB is behind the cursor.
  bool usable() const { return !bytes_.empty(); }
  // The recording's first line (meaningful only when usable).
  std::int64_t first() const { return first_; }

  // The number of lines of the passage whose first line is `line`, or 0 when
  // no passage begins there. When found, `ends` holds the running sums of its
  // lines' word counts: ends[k] is the first token position after line k.
  std::size_t find(std::int64_t line, std::vector<std::int32_t>& ends);

 private:
  std::span<const std::uint8_t> bytes_;
  std::int64_t first_ = 0;
  std::size_t begin_ = 0;  // offset of the first entry
  std::size_t total_ = 0;  // entries in the BLOB
  std::size_t at_ = 0;     // offset of the next entry
  std::int64_t next_ = 0;  // the line from which the next entry's gap counts
  std::size_t left_ = 0;   // entries from `at_` on
};

}  // namespace passages
