#include "open/OpenRecordings.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "base/ParallelLoop.h"
#include "open/DecodeFrames.h"
#include "open/Placement.h"
#include "open/StreamedPlacement.h"
#include "open/TextCheck.h"

namespace open_recordings {

namespace {

// A recording missing from main.segments counts as open: the recorder seals
// it there only when it moves it into the index. The recordings are found
// first and looked up in the index once each, not once per frame: with hours
// open that was most of listing them.
const std::string kOpenSql =
    "SELECT r.segment_id FROM (SELECT DISTINCT segment_id FROM recent.frames) r\n"
    "WHERE NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1)";

std::shared_ptr<OpenView> viewOf(const OpenFrames& frames, PlacedLines lines) {
  auto view = std::make_shared<OpenView>();
  view->stamp = frames.stamp;
  view->frames = frames.count;
  view->times = frames.times;
  view->lines = std::move(lines.lines);
  view->sightings = std::move(lines.sightings);
  view->rects = std::move(lines.rects);
  view->indexLines();
  return view;
}

std::shared_ptr<OpenView> placed(const OpenFrames& frames) {
  return viewOf(frames, placedLines(frames.times, frames.boxes, frames.texts.texts, frames.links, frames.fast));
}

}  // namespace

OpenRecordings::OpenRecordings(sql::StatementCache& statements, std::string recentPath)
    : statements_(statements), recentPath_(std::move(recentPath)) {}

OpenRecordings::~OpenRecordings() = default;

std::vector<std::int64_t> OpenRecordings::list() {
  std::vector<std::int64_t> segments;
  if (!attached()) return segments;
  // The list looks up every open frame's recording in the index; a handle
  // that answers statement after statement reads it again only once either
  // database has been written by another connection.
  std::optional<std::int64_t> sealedVersion = dataVersion("main");
  std::optional<std::int64_t> openVersion = dataVersion("recent");
  if (listed_ && sealedVersion && openVersion && listed_->versions == std::pair{*sealedVersion, *openVersion}) {
    return listed_->segments;
  }
  listed_.reset();
  auto statement = statements_.use(kOpenSql);
  if (!statement) return segments;
  while (statement->next()) segments.push_back(statement->int64(0));
  // A list cut short keeps everything and isn't remembered: forgetting too
  // much would only cost a read. Otherwise what was kept for recordings
  // sealed or gone since goes with them, so a handle that lives long holds
  // only the open ones.
  if (sql::trouble()) return segments;
  forgetAllBut(segments);
  if (sealedVersion && openVersion) listed_ = Listed{{*sealedVersion, *openVersion}, segments};
  return segments;
}

std::optional<std::int64_t> OpenRecordings::dataVersion(std::string_view schema) {
  auto pragma = statements_.use("PRAGMA " + std::string(schema) + ".data_version");
  if (!pragma || !pragma->next()) return std::nullopt;
  return pragma->int64(0);
}

void OpenRecordings::forgetAllBut(const std::vector<std::int64_t>& open) {
  std::unordered_set<std::int64_t> keep(open.begin(), open.end());
  auto forget = [&](auto& kept) {
    std::erase_if(kept, [&](const auto& entry) { return !keep.contains(entry.first); });
  };
  forget(views_);
  forget(frames_);
  forget(growing_);
}

std::shared_ptr<const OpenView> OpenRecordings::open(std::int64_t segment) {
  // Preparing also drops a view placed from frames that have since changed.
  if (!prepare({segment}, true).front()) return nullptr;
  auto kept = views_.find(segment);
  return kept != views_.end() ? kept->second : nullptr;
}

std::shared_ptr<const OpenView> OpenRecordings::currentView(std::int64_t segment) {
  // Frames that are no longer current take their lines with them.
  auto load = toLoad(segment, false);
  if (!load || !load->current) return nullptr;
  auto kept = views_.find(segment);
  return kept != views_.end() ? kept->second : nullptr;
}

void OpenRecordings::openReaders(std::size_t count) {
  while (readers_.size() < count && attached()) {
    auto reader = RecentReader::open(recentPath_);
    if (!reader) break;
    readers_.push_back(std::move(reader));
  }
}

// One call of prepare(): what each recording needs, taken through its steps.
class OpenRecordings::Preparation {
 public:
  Preparation(OpenRecordings& recordings, bool place, const std::function<bool(std::string_view)>* check)
      : recordings_(recordings), place_(place), check_(check) {}

  std::vector<bool> run(const std::vector<std::int64_t>& segments) {
    plan(segments);
    spread();
    placeGrown();
    readLeftOvers();
    return keep();
  }

 private:
  // Where a recording stands. Its rows, once read, are checked, decoded and
  // placed at once, so it ends up ready, rejected or with nothing.
  enum class Stage {
    nothing,      // no frames, or they can't be read: not prepared
    current,      // its kept frames (and lines, when asked) are current: only to check
    toPlace,      // its kept frames are current, its lines are to place from them
    toRead,       // its rows are to read, on any connection, and placed as they come
    grown,        // it has more rows than when it was placed: the new ones to place, on the handle's connection
    toReadWhole,  // its rows are to read whole on the handle's connection, after the others
    rejected,     // no text of it passes the check: not decoded, not prepared
    ready,        // prepared
  };
  struct Work {
    std::int64_t segment = 0;
    Stage stage = Stage::nothing;
    std::optional<FrameRows> rows;                 // its state to read in, or once read, the rows
    std::shared_ptr<const OpenFrames> frames;      // current, or decoded
    std::shared_ptr<const OpenView> view;          // placed
    std::shared_ptr<StreamedPlacement> placement;  // what placed it, to go on with when it grows
    std::vector<FrameRow> placed;                  // the rows it placed
  };

  // Each recording's stage from what is kept. Frames placed as they were
  // decoded have no boxes to place again, and need none while their lines
  // are kept. Rows only decoded are read as a whole, on this thread.
  void plan(const std::vector<std::int64_t>& segments) {
    work_.resize(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      Work& item = work_[i];
      item.segment = segments[i];
      bool linesKept = recordings_.views_.contains(item.segment);
      auto load = recordings_.toLoad(item.segment, !place_ || !linesKept);
      if (!load) continue;
      item.frames = load->current;
      item.rows = std::move(load->rows);
      auto growing = recordings_.growing_.find(item.segment);
      if (item.rows && place_ && growing != recordings_.growing_.end() &&
          growing->second.rows.size() < expectedRows(item.rows->count)) {
        item.stage = Stage::grown;
      } else if (item.rows) {
        item.stage = place_ ? Stage::toRead : Stage::toReadWhole;
      } else {
        item.stage = place_ && !linesKept ? Stage::toPlace : Stage::current;
      }
    }
  }

  // Recordings are taken one at a time, in order, by this thread, reading on
  // the handle's connection, and by helpers, each reading on a connection of
  // its own (a helper without one takes only recordings not to read).
  void spread() {
    std::size_t toRead = 0;
    for (const Work& item : work_) toRead += item.stage == Stage::toRead ? 1 : 0;
    std::size_t helpers = work_.size() > 1 ? std::min(activeProcessors(), work_.size()) - 1 : 0;
    recordings_.openReaders(std::min(helpers, toRead > 0 ? toRead - 1 : 0));
    taken_.assign(work_.size(), false);
    parallelLoop(helpers + 1, [&](std::size_t w) {
      RecentReader* reader = w > 0 && w - 1 < recordings_.readers_.size() ? recordings_.readers_[w - 1].get() : nullptr;
      work(w == 0, reader);
    });
  }

  void work(bool onHandle, RecentReader* reader) {
    while (Work* item = takeNext(onHandle || reader)) {
      if (item->stage != Stage::toRead) {
        checkAndPlace(*item);
      } else if (onHandle) {
        readAndPlace(*item, [&](const RowSink& sink) { return recordings_.readRows(item->segment, sink); });
      } else {
        readAndPlace(*item, [&](const RowSink& sink) {
          return reader->read(item->segment, item->rows->count, item->rows->stamp, sink);
        });
      }
    }
  }

  Work* takeNext(bool canRead) {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < work_.size(); ++i) {
      // A taken recording's stage belongs to the worker that took it.
      if (taken_[i]) continue;
      Stage stage = work_[i].stage;
      bool takes = stage == Stage::current || stage == Stage::toPlace || (stage == Stage::toRead && canRead);
      if (!takes) continue;
      taken_[i] = true;
      return &work_[i];
    }
    return nullptr;
  }

  // A recording whose rows were read whole, or whose frames are kept:
  // checked, then decoded and placed as its stage asks.
  void checkAndPlace(Work& item) {
    if (!passes(item)) {
      item.rows.reset();  // not decoded, so not kept either
      item.stage = Stage::rejected;
      return;
    }
    if (item.rows && place_) {
      if (auto placement = decodeAndPlace(*item.rows)) {
        loaded(item, std::move(*placement->finish()));
        item.placement = std::move(placement);
        item.placed = std::move(item.rows->rows);
      } else {
        item.frames = decodeFrames(*item.rows);
        item.view = placed(*item.frames);
      }
    } else if (item.rows) {
      item.frames = decodeFrames(*item.rows);
    } else if (item.stage == Stage::toPlace) {
      item.view = placed(*item.frames);
    }
    item.rows.reset();
    item.stage = Stage::ready;
  }

  bool passes(const Work& item) const {
    if (!check_) return true;
    if (item.rows) return someTextPasses(*item.rows, *check_);
    const std::vector<std::string>& texts = item.frames->texts.texts;
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return (*check_)(text); });
  }

  // A recording to read, read and placed row by row as the rows come from
  // `source`. With a check, its texts are tested first, in a read of their
  // own that stops at the first text that passes: most recordings a rare
  // word is looked for in have none, and rows are then never kept or
  // placed; those that have one mostly have it early, and only the rows up
  // to it are read twice. When the rows can't be read (or not in the
  // handle's state), or placed in one pass, the handle reads them again
  // afterwards.
  void readAndPlace(Work& item, const std::function<bool(const RowSink&)>& source) {
    if (check_) {
      TextCheck scan(*check_);
      bool passed = false;
      bool read = source([&](const FrameRowView& row) { return !(passed = scan.add(row)); });
      if (!passed && !read) {
        item.stage = Stage::toReadWhole;
        return;
      }
      // Else a text of a frame whose base came later may pass.
      if (!passed && !scan.finish()) {
        item.rows.reset();
        item.stage = Stage::rejected;
        return;
      }
    }
    auto placement = std::make_shared<StreamedPlacement>(item.rows->stamp, item.rows->count);
    bool placeable = true;
    item.placed.reserve(expectedRows(item.rows->count));
    bool read = source([&](const FrameRowView& row) {
      item.placed.push_back(FrameRow::copyOf(row));
      return placeable = placement->add(row);
    });
    auto streamed = read && placeable ? placement->finish() : std::nullopt;
    if (!streamed) {
      item.placed.clear();
      item.stage = Stage::toReadWhole;
      return;
    }
    loaded(item, std::move(*streamed));
    item.placement = std::move(placement);
    item.rows.reset();
    item.stage = Stage::ready;
  }

  static void loaded(Work& item, std::pair<std::shared_ptr<OpenFrames>, PlacedLines> streamed) {
    item.view = viewOf(*streamed.first, std::move(streamed.second));
    item.frames = std::move(streamed.first);
  }

  // The recordings that have only grown, their new rows placed on with what
  // placed the others; any other change, or rows that can't be placed so,
  // sends them to be read whole. With a check, the texts of all their frames
  // are tested.
  void placeGrown() {
    for (Work& item : work_) {
      if (item.stage != Stage::grown) continue;
      auto growing = recordings_.growing_.extract(item.segment);
      auto streamed = recordings_.placeGrown(item.segment, growing.mapped(), *item.rows);
      if (!streamed) {
        item.stage = Stage::toReadWhole;
        continue;
      }
      loaded(item, std::move(*streamed));
      item.placement = std::move(growing.mapped().placement);
      item.placed = std::move(growing.mapped().rows);
      item.rows.reset();
      item.stage = passes(item) ? Stage::ready : Stage::rejected;
    }
  }

  // What the others couldn't do, the old way: the rows read whole on this
  // thread's connection, then decoded.
  void readLeftOvers() {
    for (Work& item : work_) {
      if (item.stage != Stage::toReadWhole) continue;
      item.rows->rows.clear();
      if (recordings_.readRows(item.segment, *item.rows)) {
        checkAndPlace(item);
      } else {
        item.rows.reset();
        item.stage = Stage::nothing;
      }
    }
  }

  // Keeps what was read, decoded or placed, even for a recording that
  // didn't pass: its frames are current all the same.
  std::vector<bool> keep() {
    std::vector<bool> prepared;
    for (Work& item : work_) {
      prepared.push_back(item.frames && item.stage == Stage::ready);
      if (!item.frames) continue;
      recordings_.frames_[item.segment] = item.frames;
      if (item.view) recordings_.views_[item.segment] = item.view;
      if (item.placement) recordings_.growing_[item.segment] = {std::move(item.placement), std::move(item.placed)};
    }
    return prepared;
  }

  OpenRecordings& recordings_;
  const bool place_;
  const std::function<bool(std::string_view)>* check_;
  std::vector<Work> work_;
  std::vector<bool> taken_;  // guarded by lock_ while the workers run
  std::mutex lock_;
};

std::vector<bool> OpenRecordings::prepare(const std::vector<std::int64_t>& segments, bool place,
                                          const std::function<bool(std::string_view)>* check) {
  return Preparation(*this, place, check).run(segments);
}

}  // namespace open_recordings
