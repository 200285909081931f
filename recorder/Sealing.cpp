/*
 * Turns an open recording into its sealed form. The frames are first split into parallel lists,
 * the placement code turns those into lines with sightings, and these are copied into a recording
 * that keeps the frames without their boxes.
 */
#include "Sealing.h"

#include "open/Placement.h"
#include "open/Texts.h"

namespace recorder {

namespace {

struct Placing {
  std::vector<double> times;
  std::vector<std::optional<std::vector<open_recordings::NumberedBox>>> frames;
  std::vector<std::int64_t> links;
  std::vector<bool> fast;
  open_recordings::Texts texts;
};

Placing placingOf(const Recording& open) {
  Placing placing;
  for (const Frame& frame : open.frames) {
    placing.times.push_back(frame.time);
    placing.links.push_back(frame.link);
    placing.fast.push_back(frame.fast);
    if (!frame.boxes) {
      // An empty entry keeps the lists in step, so that index i means the same frame in each, and
      // keeps an unread frame distinct from one read with no boxes.
      placing.frames.emplace_back();
      continue;
    }
    std::vector<open_recordings::NumberedBox> boxes;
    for (const TextBox& box : *frame.boxes) boxes.push_back({placing.texts.number(box.text), box.rect});
    placing.frames.emplace_back(std::move(boxes));
  }
  return placing;
}

bool readsOn(const open_recordings::PlacedLine& line, const open_recordings::PlacedLine& before) {
  if (line.sightings.empty() || before.sightings.empty()) return false;
  const Rect& a = before.rects.front();
  const Rect& b = line.rects.front();
  // x is compared in box coordinates, y in screen fractions. If the line before has its top at
  // 0.10 and height 0.02, this one's top must lie below 0.10 but less than 0.03 further down.
  return line.sightings.front().f0 == before.sightings.front().f0 &&
         line.sightings.front().x == before.sightings.front().x && b.y > a.y && b.y - a.y < 1.5 * a.height;
}

}  // namespace

Recording sealedForm(const Recording& open) {
  Placing placing = placingOf(open);
  std::vector<open_recordings::PlacedLine> placed =
      open_recordings::placedSightings(placing.times, placing.frames, placing.texts.texts, placing.links, placing.fast);
  // The copy carries over the id and the frames' other columns; the argument is left unchanged.
  Recording sealed = open;
  sealed.sealed = true;
  sealed.lines.clear();
  for (Frame& frame : sealed.frames) frame.boxes.reset();
  for (std::size_t i = 0; i < placed.size(); ++i) {
    Line& line = sealed.addLine(placed[i].text, i > 0 && readsOn(placed[i], placed[i - 1]));
    for (const open_recordings::Sighting& s : placed[i].sightings)
      line.sightings.push_back({s.f0, s.n, {s.x, s.y, s.w, s.h}});
  }
  return sealed;
}

}  // namespace recorder
