#include "pack/Runs.h"

namespace pack::Runs {

namespace {

constexpr std::int64_t largest32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t linesPerGroup = 16;

}  // namespace

Table::Table(std::span<const std::uint8_t> blob) : bytes(blob.begin(), blob.end()) {
  if (bytes.empty()) return;
  if (!readIndex()) {
    lines = 0;
    offsets.clear();
    before.clear();
    malformed = true;
  }
}

bool Table::readIndex() {
  Reader reader(bytes);
  lines = reader.signedVarint();
  // Every group takes two bytes of index and every line a byte of record, so
  // these bounds also keep hostile counts from sizing the vectors.
  if (reader.failed() || lines < 0 || static_cast<std::uint64_t>(lines) > bytes.size()) return false;
  auto groups = static_cast<std::size_t>((lines + linesPerGroup - 1) / linesPerGroup);
  if (groups > reader.remaining() / 2) return false;
  offsets.reserve(groups);
  before.reserve(groups);
  std::int64_t at = 0;
  std::int64_t seen = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    std::int64_t moved = reader.signedVarint();
    std::int64_t sightings = reader.signedVarint();
    if (reader.failed() || moved < 0 || sightings < 0 || moved > largest32 - at || sightings > largest32 - seen) {
      return false;
    }
    at += moved;
    seen += sightings;
    offsets.push_back(static_cast<std::int32_t>(at));
    before.push_back(static_cast<std::int32_t>(seen));
  }
  auto records = static_cast<std::int64_t>(reader.position());
  if (static_cast<std::uint64_t>(lines) > reader.remaining()) return false;
  for (std::int32_t& offset : offsets) {
    if (offset > largest32 - records) return false;
    offset += static_cast<std::int32_t>(records);
    // Each group must open with a record of its own: k = 0 there would point
    // at runs in the group before, which a reader starting here can't see.
    Reader first(bytes, static_cast<std::size_t>(offset));
    if (first.varint64() == 0 || first.failed()) return false;
  }
  return true;
}

All Table::all() const {
  All result;
  if (lines <= 0) return result;
  result.counts.reserve(static_cast<std::size_t>(lines));
  Cursor cursor(*this);
  Run run;
  for (std::int64_t line = 0; line < lines; ++line) {
    if (!cursor.seek(line)) return {};
    result.counts.push_back(static_cast<std::int32_t>(cursor.count()));
    while (cursor.next(run)) result.runs.push_back(run);
    if (cursor.failed()) return {};
  }
  return result;
}

bool Cursor::seek(std::int64_t line) {
  if (failed_ || line < 0 || line >= table_->lines) return false;
  if (line_ < 0 || line < line_ || line / linesPerGroup != line_ / linesPerGroup) {
    if (!restart(line / linesPerGroup)) return false;
  }
  while (line_ < line) {
    if (!step()) return false;
  }
  runs_ = Reader(table_->bytes, runsAt_);
  yielded_ = 0;
  f0_ = 0;
  return true;
}

bool Cursor::restart(std::int64_t group) {
  auto g = static_cast<std::size_t>(group);
  Reader reader(table_->bytes, static_cast<std::size_t>(table_->offsets[g]));
  std::int64_t k = reader.signedVarint();
  if (reader.failed() || k <= 0) return fail();
  line_ = group * linesPerGroup;
  first_ = table_->before[g];
  count_ = 0;
  return ownRuns(k, reader);
}

// Moves from the current line to the next one.
bool Cursor::step() {
  if (recordEnd_ == unknown) {
    Reader skipping(table_->bytes, runsAt_);
    skipping.skipVarints(2 * static_cast<std::uint64_t>(count_));
    if (skipping.failed()) return fail();
    recordEnd_ = skipping.position();
  }
  Reader reader(table_->bytes, recordEnd_);
  std::int64_t k = reader.signedVarint();
  if (reader.failed() || k < 0) return fail();
  first_ += count_;
  ++line_;
  if (k > 0) return ownRuns(k, reader);
  // A repeated line: the same runs as the line before, new sighting numbers.
  if (first_ + count_ > largest32) return fail();
  recordEnd_ = reader.position();
  return true;
}

// The current line's record says k: its k - 1 runs start where `reader` is.
bool Cursor::ownRuns(std::int64_t k, const Reader& reader) {
  std::int64_t count = k - 1;
  // Each run takes at least two bytes; more than that can't be in the BLOB.
  if (static_cast<std::uint64_t>(count) > reader.remaining() / 2 || first_ + count > largest32) return fail();
  count_ = count;
  runsAt_ = reader.position();
  recordEnd_ = count == 0 ? runsAt_ : unknown;
  return true;
}

bool Cursor::fail() {
  failed_ = true;
  line_ = -1;
  count_ = 0;
  yielded_ = 0;
  return false;
}

}  // namespace pack::Runs
