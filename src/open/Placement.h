// placedSightings: turns an open recording's per-frame boxes into what a
// sealed recording stores instead, its distinct lines of text and each line's
// sightings.
//
// A text is followed from frame to frame. A run of frames is broken by a cut
// (link 1 on the frame or on a frame without text just before it), by a
// change of the `fast` flag, or by a gap of more than 25 time units between
// frames with text; a join (link 2) bridges any gap. Within a run, a box
// continues a sighting of its text when it lies strictly within 0.003 (x) and
// 0.005 (y) of the sighting's first box; two sightings that one box continues
// together are merged into the earlier one.
//
// Pure: it reads only its arguments, so both the query tool (for open
// recordings) and the recorder (when it seals one) can call it, from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "open/NumberedBox.h"
#include "open/Rect.h"
#include "open/Sighting.h"

namespace open_recordings {

// One line of the result: its trimmed text, its sightings ascending by `f0`
// (their `line` left 0 for the caller to set) and, parallel to them, the
// rectangle of each sighting's first box.
struct PlacedLine {
  std::string text;
  std::vector<Sighting> sightings;
  std::vector<Rect> rects;
};

// The lines laid out flat instead, as the open view keeps them.
struct PlacedLines {
  std::vector<std::string> lines;  // each line's trimmed text
  // Line by line, each line's ascending by `f0`; `line` is the position in
  // `lines`.
  std::vector<Sighting> sightings;
  std::vector<Rect> rects;  // parallel to `sightings`
};

// The lines of a recording, ordered by their first sighting. All five lists
// have one entry per frame; `frames` holds nothing for a frame without a text
// row, and `texts` is the recording's Texts::texts. A box whose number is
// negative or has no text in `texts` never becomes a line. Missing entries of
// the other lists (a caller's mistake) read as NaN, 0 and false.
std::vector<PlacedLine> placedSightings(const std::vector<double>& times,
                                        const std::vector<std::optional<std::vector<NumberedBox>>>& frames,
                                        const std::vector<std::string>& texts, const std::vector<std::int64_t>& links,
                                        const std::vector<bool>& fast);
// The same, laid out flat.
PlacedLines placedLines(const std::vector<double>& times,
                        const std::vector<std::optional<std::vector<NumberedBox>>>& frames,
                        const std::vector<std::string>& texts, const std::vector<std::int64_t>& links,
                        const std::vector<bool>& fast);

// The same placement fed one frame at a time, in frame order, so that a
// recording can be placed as its frames are decoded without keeping them.
// One thread at a time.
class Placer {
 public:
  // Boxes numbered `textLimit` or above never become lines, as negative ones
  // never do.
  explicit Placer(std::size_t textLimit = std::numeric_limits<std::size_t>::max());
  ~Placer();
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;

  // The next frame: its time, link and `fast` flag, and its boxes; null for
  // a frame without a text row. `boxes` is read during the call only.
  void add(double time, std::int64_t link, bool fast, const std::vector<NumberedBox>* boxes);
  // The lines of every frame added, `texts[number]` being the text of each
  // number the boxes carried.
  PlacedLines finish(std::vector<std::string> texts) const;

 private:
  class Placement;
  struct Previous {
    double time;
    bool fast;
  };
  bool continuesPrevious(double time, bool fast) const;

  std::unique_ptr<Placement> placement_;
  std::size_t frames_ = 0;
  std::optional<Previous> previous_;  // the last frame with a text row
  // The links gathered since that frame.
  bool cut_ = false;
  bool join_ = false;
};

}  // namespace open_recordings
