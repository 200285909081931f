// Decoding an open recording's frames and placing its lines in one pass,
// over all its rows at once or row by row as they are read. Pure, on any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/Placement.h"

namespace open_recordings {

// The frames of the rows without their boxes, and the lines placedLines()
// places from them, in one pass that keeps no boxes but those of the last
// few self-contained frames. Nothing when a frame comes before its base, or
// after it by more than those few self-contained frames, which a single pass
// can't decode; decodeFrames() and placedLines() are for that. They come
// from the placement's finish(); it can go on with rows added later.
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

}  // namespace open_recordings
