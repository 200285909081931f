// AgentIndex::openRecordings() and AgentIndex::open(): which recordings are
// still open, and their lines and sightings, cached per state of their frames.
#include "open/OpenView.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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

std::shared_ptr<AgentIndex::Open> viewOf(const PackStore::OpenFrames& frames, PackStore::PlacedLines lines) {
  auto view = std::make_shared<AgentIndex::Open>();
  view->stamp = frames.stamp;
  view->frames = frames.count;
  view->times = frames.times;
  view->lines = std::move(lines.lines);
  view->sightings = std::move(lines.sightings);
  view->rects = std::move(lines.rects);
  return view;
}

std::shared_ptr<AgentIndex::Open> placed(const PackStore::OpenFrames& frames) {
  return viewOf(frames,
                PackStore::placedLines(frames.times, frames.boxes, frames.texts.texts, frames.links, frames.fast));
}

// Rows read for a recording decoded into its frames and its lines, in one
// pass when it can be made (keeping no boxes), else in two.
struct Loaded {
  std::shared_ptr<const PackStore::OpenFrames> frames;
  std::shared_ptr<const AgentIndex::Open> view;
};
Loaded decodedAndPlaced(const PackStore::FrameRows& rows) {
  if (auto streamed = PackStore::decodeAndPlace(rows)) {
    auto view = viewOf(*streamed->first, std::move(streamed->second));
    return {std::move(streamed->first), std::move(view)};
  }
  auto frames = PackStore::decodeFrames(rows);
  return {frames, placed(*frames)};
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
  // Preparing also drops a view placed from frames that have since changed.
  if (!prepareOpen({segment}, true).front()) return nullptr;
  auto kept = opened.find(segment);
  return kept != opened.end() ? kept->second : nullptr;
}

std::vector<bool> AgentIndex::prepareOpen(const std::vector<std::int64_t>& segments, bool place,
                                          const std::function<bool(std::string_view)>* check) {
  // What one recording needs. The handle's thread fills `rows` (reading the
  // database stays on it); any thread then decodes and places.
  struct Work {
    std::int64_t segment = 0;
    std::optional<PackStore::FrameRows> rows;             // to decode
    std::shared_ptr<const PackStore::OpenFrames> frames;  // current, or decoded
    bool toPlace = false;
    bool passes = true;
    std::shared_ptr<const Open> view;
  };
  // Recordings are handed to the other threads as soon as their rows are
  // read, so decoding one overlaps reading the next; a recording's rows are
  // let go as soon as it is decoded.
  std::vector<Work> work(segments.size());
  std::mutex lock;
  std::condition_variable readMore;
  std::size_t read = 0;      // work[0 .. read) is ready to be taken
  bool readingDone = false;
  std::size_t taken = 0;     // work[0 .. taken) is taken
  auto decodeAndPlace = [&](Work& item) {
    if (check && item.rows) {
      item.passes = PackStore::someTextPasses(*item.rows, *check);
    } else if (check && item.frames) {
      const std::vector<std::string>& texts = item.frames->texts.texts;
      item.passes = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return (*check)(text); });
    }
    if (!item.passes) {
      item.rows.reset();  // not decoded, so not kept either
      return;
    }
    if (item.rows && item.toPlace) {
      Loaded loaded = decodedAndPlaced(*item.rows);
      item.frames = std::move(loaded.frames);
      item.view = std::move(loaded.view);
    } else if (item.rows) {
      item.frames = PackStore::decodeFrames(*item.rows);
    } else if (item.toPlace) {
      item.view = placed(*item.frames);
    }
    item.rows.reset();
  };
  // The first failure of any thread (memory running out), thrown again on
  // this one once every thread is done; a thread that fails goes on.
  std::exception_ptr failure;
  auto helper = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock guard(lock);
        readMore.wait(guard, [&] { return taken < read || readingDone; });
        if (taken == read) return;  // reading is done and nothing is left
        i = taken++;
      }
      try {
        decodeAndPlace(work[i]);
      } catch (...) {
        std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::size_t helpers = segments.size() > 1 ? std::min(activeProcessors(), segments.size()) - 1 : 0;
  auto endReading = [&] {
    {
      std::lock_guard guard(lock);
      readingDone = true;
    }
    readMore.notify_all();
  };
  std::vector<std::jthread> threads;
  for (std::size_t h = 0; h < helpers; ++h) threads.emplace_back(helper);
  // However this thread leaves the reading, an exception included, the
  // helpers learn that nothing more is coming, so that they end and the
  // threads can be joined.
  struct EndOfReading {
    decltype(endReading)& end;
    ~EndOfReading() { end(); }
  } endOfReading{endReading};

  for (std::size_t i = 0; i < segments.size(); ++i) {
    Work& item = work[i];
    item.segment = segments[i];
    // Frames placed as they were decoded have no boxes to place again, and
    // need none while their lines are kept.
    bool withBoxes = !place || !opened.contains(segments[i]);
    if (auto load = PackStore::framesToLoad(*this, segments[i], withBoxes)) {
      bool toDecode = load->rows.has_value();
      item.frames = load->current;
      item.toPlace = place && (toDecode || !opened.contains(segments[i]));
      if (toDecode) item.rows.emplace(std::move(*load->rows));
    }
    std::lock_guard guard(lock);
    read = i + 1;
    readMore.notify_one();
  }
  endReading();
  // This thread helps with what is left, then waits for the others.
  helper();
  threads.clear();
  if (failure) std::rethrow_exception(failure);

  std::vector<bool> prepared;
  for (Work& item : work) {
    prepared.push_back(item.frames && item.passes);
    if (!item.frames) continue;  // no frames, unreadable, or not worth decoding
    openFrames[item.segment] = item.frames;
    if (item.view) opened[item.segment] = item.view;
  }
  return prepared;
}
