// Loading an open recording's frames: reading its rows from the recent
// database, then decoding them (pure, any thread), either in two steps or
// row by row as they are read. OpenRecordings::frames() reads all the rows on
// the handle's connection, then decodes them; OpenRecordings::prepare()
// reads, decodes and places several recordings on parallel threads, each
// row as it comes (see RecentReader.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "open/OpenFrames.h"
#include "open/Placement.h"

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

// The frames of the rows, every text decoded and numbered.
std::shared_ptr<OpenFrames> decodeFrames(const FrameRows& rows);

// The same frames without their boxes (`withBoxes` false), and the lines
// placedLines() places from them, in one pass that keeps no boxes but
// those of the last few self-contained frames. Nothing when a frame comes
// before its base, or after it by more than those few self-contained frames,
// which a single pass can't decode; decodeFrames() and placedLines() are for
// that. They come from the placement's finish(); it can go on with rows
// added later.
class StreamedPlacement;
std::shared_ptr<StreamedPlacement> decodeAndPlace(const FrameRows& rows);

// decodeAndPlace() row by row, for rows read one at a time.
class StreamedPlacement {
 public:
  StreamedPlacement(std::int64_t stamp, std::int64_t count);
  ~StreamedPlacement();
  StreamedPlacement(const StreamedPlacement&) = delete;
  StreamedPlacement& operator=(const StreamedPlacement&) = delete;

  // The next row; false once the rows can't be placed in one pass (the
  // rows after it need not be given then).
  bool add(const FrameRowView& row);
  // The frames and lines of every row added so far, or nothing when a frame
  // came before its base. Rows may still be added after.
  std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> finish() const;
  // The recording has only grown since the rows added so far (same rows,
  // more after them), to (`stamp`, `count`): the rows after are added next,
  // and finish() gives what a placement of all the rows would.
  void grownTo(std::int64_t stamp, std::int64_t count);

 private:
  class Decoding;
  std::unique_ptr<Decoding> decoding_;
};

// Whether `test` holds for some text of the rows: one of the texts that
// decodeFrames() would number, trimmed as they are (blank texts are never
// tested); the answer one would find in the decoded frames' Texts, got
// without decoding boxes or numbering texts, and at the first text that
// passes. Texts keeps one spelling of canonically equivalent texts, and this
// tests every spelling met, so `test` must answer them alike (the word
// filter folds them). Pure; any thread.
using TextTest = std::function<bool(std::string_view)>;
bool someTextPasses(const FrameRows& rows, const TextTest& test);

// someTextPasses() row by row, for rows read one at a time.
class TextCheck {
 public:
  explicit TextCheck(const TextTest& test);
  ~TextCheck();
  TextCheck(const TextCheck&) = delete;
  TextCheck& operator=(const TextCheck&) = delete;

  // Tests the texts of the next row; true once a text has passed.
  bool add(const FrameRowView& row);
  // Tests what waited for a later row; whether a text has passed.
  bool finish();

 private:
  class Scan;
  std::unique_ptr<Scan> scan_;
};

}  // namespace open_recordings
