// AgentIndex::openRecordings() and AgentIndex::open(): which recordings are
// still open, and their lines and sightings, cached per state of their frames.
#include "open/OpenView.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "base/ParallelLoop.h"
#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/Placement.h"
#include "open/RecentReader.h"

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
// The frames and lines of a recording placed in one pass.
Loaded loadedFrom(std::pair<std::shared_ptr<PackStore::OpenFrames>, PackStore::PlacedLines> streamed) {
  auto view = viewOf(*streamed.first, std::move(streamed.second));
  return {std::move(streamed.first), std::move(view)};
}
Loaded decodedAndPlaced(const PackStore::FrameRows& rows) {
  if (auto streamed = PackStore::decodeAndPlace(rows)) return loadedFrom(std::move(*streamed));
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
  // What one recording needs.
  struct Work {
    std::int64_t segment = 0;
    std::optional<PackStore::FrameRows> rows;             // to read (no rows yet) or, once read, to decode
    std::shared_ptr<const PackStore::OpenFrames> frames;  // current, or decoded
    bool toPlace = false;
    bool passes = true;
    bool unread = false;    // `rows` holds only the state to read them in
    bool byHandle = false;  // to read on the handle's connection after the others
    std::shared_ptr<const Open> view;
  };
  std::vector<Work> work(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Work& item = work[i];
    item.segment = segments[i];
    // Frames placed as they were decoded have no boxes to place again, and
    // need none while their lines are kept.
    bool withBoxes = !place || !opened.contains(segments[i]);
    if (auto load = PackStore::framesToRead(*this, segments[i], withBoxes)) {
      item.frames = load->current;
      item.rows = std::move(load->rows);
      item.toPlace = place && (item.rows || !opened.contains(segments[i]));
      // Rows only decoded are read as a whole, on this thread.
      item.unread = item.rows.has_value();
      item.byHandle = item.rows && !place;
    }
  }

  // Decoding, checking and placing what was read, or is kept.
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
  // A recording to read, read and placed row by row as the rows come from
  // `source`. With `check`, its texts are tested first, in a read of their
  // own that stops at the first text that passes: most recordings a rare
  // word is looked for in have none, and rows are then never kept or
  // placed; those that have one mostly have it early, and only the rows up
  // to it are read twice. When the rows can't be read (or not in the
  // handle's state), or placed in one pass, the handle reads them again
  // afterwards.
  auto readAndPlace = [&](Work& item, const std::function<bool(const PackStore::RowSink&)>& source) {
    if (check) {
      PackStore::TextCheck scan(*check);
      bool passed = false;
      bool read = source([&](const PackStore::FrameRowView& row) { return !(passed = scan.add(row)); });
      if (!passed && !read) {
        item.byHandle = true;
        return;
      }
      // Else a text of a frame whose base came later may pass.
      if (!passed && !scan.finish()) {
        item.passes = false;
        item.rows.reset();
        return;
      }
    }
    PackStore::StreamedPlacement placement(item.rows->stamp, item.rows->count);
    bool placeable = true;
    bool read = source([&](const PackStore::FrameRowView& row) { return placeable = placement.add(row); });
    auto streamed = read && placeable ? placement.finish() : std::nullopt;
    if (!streamed) {
      item.byHandle = true;
      return;
    }
    Loaded loaded = loadedFrom(std::move(*streamed));
    item.frames = std::move(loaded.frames);
    item.view = std::move(loaded.view);
    item.rows.reset();
  };

  // Recordings are taken one at a time, in order, by this thread, reading on
  // the handle's connection, and by helpers, each reading on a connection of
  // its own (a helper without one takes only recordings not to read).
  std::vector<bool> taken(work.size());
  std::size_t toRead = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    taken[i] = work[i].byHandle;
    if (work[i].unread && !work[i].byHandle) ++toRead;
  }
  std::size_t helpers = work.size() > 1 ? std::min(activeProcessors(), work.size()) - 1 : 0;
  while (recentReaders.size() < std::min(helpers, toRead > 0 ? toRead - 1 : 0) && !recentPath.empty()) {
    auto reader = PackStore::RecentReader::open(recentPath);
    if (!reader) break;
    recentReaders.push_back(std::move(reader));
  }
  std::mutex lock;
  auto takeNext = [&](bool canRead) -> Work* {
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (taken[i] || (work[i].unread && !canRead)) continue;
      taken[i] = true;
      return &work[i];
    }
    return nullptr;
  };
  // The first failure of any thread (memory running out), thrown again on
  // this one once every thread is done; a thread that fails goes on.
  std::exception_ptr failure;
  auto worker = [&](bool onHandle, PackStore::RecentReader* reader) {
    while (Work* item = takeNext(onHandle || reader)) {
      try {
        if (!item->unread) {
          decodeAndPlace(*item);
        } else if (onHandle) {
          readAndPlace(*item, [&](const PackStore::RowSink& sink) {
            return PackStore::readRows(*this, item->segment, sink);
          });
        } else {
          readAndPlace(*item, [&](const PackStore::RowSink& sink) {
            return reader->read(item->segment, item->rows->count, item->rows->stamp, sink);
          });
        }
      } catch (...) {
        std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t h = 0; h < helpers; ++h)
      threads.emplace_back(worker, false, h < recentReaders.size() ? recentReaders[h].get() : nullptr);
    worker(true, nullptr);
  }
  if (failure) std::rethrow_exception(failure);

  // What the others couldn't do, the old way: the rows read whole on this
  // thread's connection, then decoded.
  for (Work& item : work) {
    if (!item.byHandle) continue;
    item.rows->rows.clear();
    item.passes = true;
    if (PackStore::readRows(*this, item.segment, *item.rows)) {
      decodeAndPlace(item);
    } else {
      item.rows.reset();
    }
  }

  std::vector<bool> prepared;
  for (Work& item : work) {
    prepared.push_back(item.frames && item.passes);
    if (!item.frames) continue;  // no frames, unreadable, or not worth decoding
    openFrames[item.segment] = item.frames;
    if (item.view) opened[item.segment] = item.view;
  }
  return prepared;
}
