// The in-memory model of what a recorder stores: recordings with their frames
// and screen text, before they are written. Tests and the sample tool fill
// it; IndexWriter and RecentWriter turn it into the two databases.
//
// A recording's text comes in one of two forms:
// - sealed recordings carry `lines`, each with its sightings (runs of frames
//   at one place, boxes already in the 16-bit box coordinates);
// - open recordings carry, per frame, the recognised boxes (text and
//   rectangle in fractions of the screen), as the recorder reads them.
// `Sealing.h` turns the second form into the first.
//
// Plain values: copy them, share them, read them from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "open/Rect.h"
#include "pack/Box.h"

namespace recorder {

// A rectangle in fractions of the screen's width and height.
using Rect = open_recordings::Rect;

// A box in box coordinates: 52428 units per screen width or height, positions
// offset by 0.125 of the screen, every value a multiple of 8.
using Box = pack::BoxCoordinates;

// The box coordinates of a rectangle, rounded like the reader's placement
// rounds open recordings (nearest, clamped, low three bits cleared).
Box boxOf(const Rect& rect);
// The rectangle a box stands for: x = X / 52428 - 0.125 and so on.
Rect rectOf(const Box& box);

// One run of consecutive frames during which a line stayed at one place.
struct Sighting {
  std::int64_t f0 = 0;  // first frame, an index into the recording's frames
  std::int64_t n = 1;   // number of frames, at least 1
  Box box;
  bool operator==(const Sighting&) const = default;
};

// One distinct text of a sealed recording.
struct Line {
  std::string text;
  // Sightings in run order (ascending f0); may be empty.
  std::vector<Sighting> sightings;
  // True when this line reads on from the line before it, as the next line of
  // one text block (a paragraph, a message). Blocks of two or more lines are
  // indexed together as one passage.
  bool readsOn = false;
};

// One recognised text box of a frame of an open recording.
struct TextBox {
  std::string text;
  Rect rect;
  bool operator==(const TextBox&) const = default;
};

// One captured frame. The columns besides time, link and stamp are passed
// through to `frames` unchanged; their meaning is the recorder's.
struct Frame {
  double time = 0;
  std::int64_t link = 0;  // 1 breaks continuity with the frame before, 2 joins it
  std::optional<std::int64_t> stamp;
  bool fast = false;
  std::optional<std::int64_t> contextId;
  std::int64_t ocrState = 1;
  std::optional<std::string> input;
  Rect window{0, 0, 1440, 900};
  std::int64_t displayId = 1;
  // Open recordings only: the frame's boxes, or nothing when its text has not
  // been read (no text row). Ignored for sealed recordings.
  std::optional<std::vector<TextBox>> boxes;
};

struct Recording {
  std::int64_t id = 0;
  bool sealed = true;
  std::vector<Frame> frames;
  std::vector<Line> lines;  // sealed recordings only

  // Appends a line and returns it, for filling in its sightings.
  Line& addLine(std::string text, bool readsOn = false);
  // Appends a frame at `time` and returns it.
  Frame& addFrame(double time);
  std::int64_t sightingCount() const;
};

// One row of the screen text table as a sealed recording must produce it.
struct ScreenTextRow {
  std::int64_t segment = 0;
  std::int64_t line = 0;      // index within the recording
  std::int64_t sighting = 0;  // index within the recording, line by line
  double start = 0;           // time of the sighting's first frame
  double end = 0;             // time of its last frame
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenTextRow&) const = default;
};

// The rows a reader must find for a sealed recording, in sighting order:
// line by line, within a line in run order. Sightings whose frames lie beyond
// the recording's frames are left out, as a reader leaves them out.
std::vector<ScreenTextRow> screenTextRows(const Recording& recording);

}  // namespace recorder
