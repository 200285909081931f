// The rows of open recordings, from the handle's in-memory view of each. The
// view already holds every text, box and time, so these rows are always
// complete whatever the statement uses; a sighting without a stored
// rectangle keeps no box (NULL x, y, w, h).
#include <algorithm>

#include "index/Index.h"
#include "open/OpenView.h"
#include "screen_text/Reading.h"

namespace ScreenTextTable {

std::vector<Row> Reading::openRows(const Job& job) const {
  auto view = owner->openRecordings().open(job.segment);
  if (!view) return {};
  const std::size_t lineCount = view->lines.size();
  std::vector<Text> texts(lineCount);  // made on first use, shared by the line's rows
  std::vector<Row> rows;
  const auto& times = view->times;
  auto add = [&](std::size_t p) {
    const open_recordings::Sighting& sighting = view->sightings[p];
    if (sighting.f0 < 0 || sighting.n < 1 || sighting.n > static_cast<std::int64_t>(times.size()) ||
        sighting.f0 > static_cast<std::int64_t>(times.size()) - sighting.n)
      return;
    auto line = static_cast<std::size_t>(sighting.line);
    double start = times[static_cast<std::size_t>(sighting.f0)];
    double end = times[static_cast<std::size_t>(sighting.f0 + sighting.n - 1)];
    if (!rowInBounds(start, end)) return;
    if (!texts[line]) texts[line] = std::make_shared<const std::string>(view->lines[line]);
    std::optional<open_recordings::Rect> rect;
    if (p < view->rects.size()) rect = view->rects[p];
    rows.push_back(Row{job.segment, sighting.line, static_cast<std::int64_t>(p), start, end, texts[line], rect});
  };

  // The wanted lines' sightings straight from the view's index of them, in
  // the same order as a pass over all of them.
  if (job.lines && view->lineStarts.size() == lineCount + 1) {
    std::vector<std::int64_t> wanted = *job.lines;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (std::int64_t line : wanted) {
      if (line < 0 || static_cast<std::size_t>(line) >= lineCount) continue;
      auto at = static_cast<std::size_t>(line);
      for (std::size_t p = view->lineStarts[at]; p < view->lineStarts[at + 1]; ++p) add(p);
    }
    return rows;
  }
  std::vector<bool> wanted(lineCount, !job.lines);
  if (job.lines) {
    for (std::int64_t line : *job.lines)
      if (line >= 0 && static_cast<std::size_t>(line) < lineCount) wanted[static_cast<std::size_t>(line)] = true;
  }
  for (std::size_t p = 0; p < view->sightings.size(); ++p) {
    const open_recordings::Sighting& sighting = view->sightings[p];
    if (sighting.line < 0 || static_cast<std::size_t>(sighting.line) >= lineCount) continue;
    if (wanted[static_cast<std::size_t>(sighting.line)]) add(p);
  }
  return rows;
}

}  // namespace ScreenTextTable
