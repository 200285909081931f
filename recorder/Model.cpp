/*
 * Converts rectangles between screen fractions and box coordinates, fills a recording, and
 * flattens a sealed recording's lines into the rows a reader should find.
 */
#include "Model.h"

#include <cmath>

namespace recorder {

Box boxOf(const Rect& rect) {
  using pack::boxOrigin, pack::boxUnits;
  // Only positions are shifted by the origin; sizes are converted as they are.
  return {boxUnits(rect.x + boxOrigin), boxUnits(rect.y + boxOrigin), boxUnits(rect.width), boxUnits(rect.height)};
}

Rect rectOf(const Box& box) {
  using pack::boxPosition, pack::boxSize;
  return {boxPosition(box.x), boxPosition(box.y), boxSize(box.w), boxSize(box.h)};
}

// The reference points into `lines`, so a later addLine may invalidate it: finish with one line
// before adding the next.
Line& Recording::addLine(std::string text, bool readsOn) {
  lines.push_back(Line{std::move(text), {}, readsOn});
  return lines.back();
}

Frame& Recording::addFrame(double time) {
  frames.push_back(Frame{});
  frames.back().time = time;
  return frames.back();
}

std::int64_t Recording::sightingCount() const {
  std::int64_t count = 0;
  for (const Line& line : lines) count += static_cast<std::int64_t>(line.sightings.size());
  return count;
}

std::vector<ScreenTextRow> screenTextRows(const Recording& recording) {
  std::vector<ScreenTextRow> rows;
  const auto frames = static_cast<std::int64_t>(recording.frames.size());
  std::int64_t sighting = 0;
  for (std::size_t line = 0; line < recording.lines.size(); ++line) {
    const Line& entry = recording.lines[line];
    for (const Sighting& s : entry.sightings) {
      // Numbered before the range check, so a sighting that is left out still uses up its number.
      std::int64_t number = sighting++;
      if (s.f0 < 0 || s.n < 1 || s.f0 + s.n > frames) continue;
      Rect rect = rectOf(s.box);
      // The end is the last frame covered: f0 = 3 with n = 2 takes its times from frames 3 and 4.
      rows.push_back({recording.id, static_cast<std::int64_t>(line), number, recording.frames[s.f0].time,
                      recording.frames[s.f0 + s.n - 1].time, entry.text, rect.x, rect.y, rect.width, rect.height});
    }
  }
  return rows;
}

}  // namespace recorder
