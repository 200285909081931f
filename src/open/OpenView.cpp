// AgentIndex::openRecordings() and AgentIndex::open(): which recordings are
// still open, and their lines and sightings, cached per state of their frames.
#include "open/OpenView.h"

#include <atomic>

#include "base/ParallelLoop.h"
#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/Placement.h"

namespace {

// A recording missing from main.segments counts as open: the recorder seals
// it there only when it moves it into the index.
const std::string kOpenSql =
    "SELECT DISTINCT r.segment_id FROM recent.frames r\n"
    "WHERE NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1)";

std::shared_ptr<AgentIndex::Open> placed(const PackStore::OpenFrames& frames) {
  auto view = std::make_shared<AgentIndex::Open>();
  view->stamp = frames.stamp;
  view->frames = frames.count;
  view->times = frames.times;
  auto lines = PackStore::placedSightings(frames.times, frames.boxes, frames.texts.texts, frames.links, frames.fast);
  view->lines.reserve(lines.size());
  for (PackStore::PlacedLine& line : lines) {
    auto number = static_cast<std::int64_t>(view->lines.size());
    view->lines.push_back(std::move(line.text));
    for (PackStore::Sighting sighting : line.sightings) {
      sighting.line = number;
      view->sightings.push_back(sighting);
    }
    view->rects.insert(view->rects.end(), line.rects.begin(), line.rects.end());
  }
  return view;
}

}  // namespace

std::vector<std::int64_t> AgentIndex::openRecordings() {
  std::vector<std::int64_t> segments;
  if (!hasRecent) return segments;
  auto statement = prepared(kOpenSql);
  if (!statement) return segments;
  while (statement->next()) segments.push_back(statement->int64(0));
  return segments;
}

std::shared_ptr<const AgentIndex::Open> AgentIndex::open(std::int64_t segment) {
  // frames() also drops a view placed from frames that have since changed.
  auto frames = this->frames(segment);
  if (!frames) return nullptr;
  if (auto kept = opened.find(segment); kept != opened.end()) return kept->second;
  auto view = placed(*frames);
  opened[segment] = view;
  return view;
}

void AgentIndex::prepareOpen(const std::vector<std::int64_t>& segments, bool place) {
  // Gathered here, on the handle's thread: what each recording needs.
  struct Work {
    std::int64_t segment = 0;
    std::optional<PackStore::FrameRows> rows;             // to decode
    std::shared_ptr<const PackStore::OpenFrames> frames;  // current, or decoded
    bool toPlace = false;
    std::shared_ptr<const Open> view;
  };
  std::vector<Work> work;
  for (std::int64_t segment : segments) {
    auto load = PackStore::framesToLoad(*this, segment);
    if (!load) continue;
    bool toDecode = load->rows.has_value();
    bool toPlace = place && (toDecode || !opened.contains(segment));
    if (!toDecode && !toPlace) continue;
    Work& item = work.emplace_back();
    item.segment = segment;
    item.frames = load->current;
    item.toPlace = toPlace;
    if (toDecode) item.rows.emplace(std::move(*load->rows));
  }
  if (work.empty()) return;

  std::atomic<std::size_t> next{0};
  auto body = [&](std::size_t) {
    for (std::size_t i; (i = next.fetch_add(1)) < work.size();) {
      Work& item = work[i];
      if (item.rows) {
        item.frames = PackStore::decodeFrames(*item.rows);
        item.rows.reset();
      }
      if (item.toPlace) item.view = placed(*item.frames);
    }
  };
  // With one thread the loop runs on this one.
  parallelLoop(std::min(activeProcessors(), work.size()), body);

  for (Work& item : work) {
    openFrames[item.segment] = item.frames;
    if (item.view) opened[item.segment] = item.view;
  }
}
