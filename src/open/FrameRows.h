// An open recording's frame rows as read from the recent database, before
// they are decoded. OpenRecordings::frames() reads all the rows on the
// handle's connection, then decodes them (DecodeFrames.h); prepare() reads,
// decodes and places several recordings on parallel threads, each row as it
// comes (StreamedPlacement.h, TextCheck.h, RecentReader.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace open_recordings {

// One row of "frames LEFT JOIN frame_text", its text BLOB borrowed from
// whoever read it (valid until that reader moves on).
struct FrameRowView {
  std::int64_t id = 0;
  double time = 0;
  std::int64_t link = 0;
  bool fast = false;
  bool hasText = false;  // the frame has a text row
  std::int64_t raw = 0;
  std::span<const std::uint8_t> text;
  std::optional<std::int64_t> base;
};

// The same row, its text BLOB copied.
struct FrameRow {
  std::int64_t id = 0;
  double time = 0;
  std::int64_t link = 0;
  bool fast = false;
  bool hasText = false;
  std::int64_t raw = 0;
  std::vector<std::uint8_t> text;
  std::optional<std::int64_t> base;

  static FrameRow copyOf(const FrameRowView& row) {
    return {row.id, row.time, row.link, row.fast, row.hasText, row.raw, {row.text.begin(), row.text.end()}, row.base};
  }
  FrameRowView view() const { return {id, time, link, fast, hasText, raw, text, base}; }
  // The same row, bytes for bytes (a NaN time is never the same).
  bool operator==(const FrameRowView& row) const {
    return id == row.id && time == row.time && link == row.link && fast == row.fast && hasText == row.hasText &&
           raw == row.raw && base == row.base && std::equal(text.begin(), text.end(), row.text.begin(), row.text.end());
  }
};

// Room to make for a recording of `count` frames: its count as read, bounded
// so that a corrupt count can't ask for an allocation of any size.
inline std::size_t expectedRows(std::int64_t count) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 1 << 20));
}

// A recording's rows in frame order, and its state when they were read.
struct FrameRows {
  std::int64_t stamp = 0;
  std::int64_t count = 0;
  std::vector<FrameRow> rows;
};

}  // namespace open_recordings
