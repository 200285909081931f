// The batch engine and the rows of sealed recordings.
//
// Jobs are read in batches that start small, so that a statement with LIMIT
// stops after little work, and grow fourfold up to 256 jobs, so that a long
// scan pays the per-batch cost rarely. Large batches of sealed recordings are
// read in parallel on the search's worker connections. A batch is read in
// pieces of a bounded number of lines, so the rows held at once stay bounded
// whatever the size of the store. An ordered scan holds back the rows that a
// later job might still precede.
#include <algorithm>
#include <limits>

#include "index/Index.h"
#include "pack/Box.h"
#include "pack/Recording.h"
#include "pack/Runs.h"
#include "pack/Store.h"
#include "screen_text/Reading.h"
#include "search/Search.h"

namespace ScreenTextTable {
namespace {

constexpr std::int64_t largestBatch = 256;
// A batch is read in parallel from this many sealed jobs when the search
// already has several connections, and from `alwaysParallel` otherwise
// (which is worth opening the connections for).
constexpr std::size_t parallelWithConnections = 32;
constexpr std::size_t alwaysParallel = 256;
// Lines read at most at once (beyond a first job that alone has more): some
// 100,000 rows of typical recordings, whatever the batch's size. Halving it
// again saves little memory and costs a full scan a fifth more time.
constexpr std::int64_t linesPerPiece = 1 << 15;
// Served lists kept for reuse: enough for a batch's worth of jobs.
constexpr std::size_t mostSpare = 256;

open_recordings::Rect rectOf(const pack::BoxCoordinates& box) {
  return {pack::boxPosition(box.x), pack::boxPosition(box.y), pack::boxSize(box.w), pack::boxSize(box.h)};
}

// Room for every sighting of the recording: the last line's first sighting
// plus its own. Capped by the size of the runs, so that a hostile count can't
// make a huge reservation before any run has been read.
std::size_t roomFor(const pack::Runs::Table& runs) {
  pack::Runs::Cursor cursor(runs);
  if (!cursor.seek(runs.lines - 1)) return 0;
  auto sightings = static_cast<std::uint64_t>(cursor.firstSighting() + cursor.count());
  return static_cast<std::size_t>(std::min<std::uint64_t>(sightings, runs.bytes.size()));
}

// Restores the wants when late() is done, however it ends.
class WantsSaved {
 public:
  explicit WantsSaved(Reading& reading)
      : reading_(reading), text_(reading.wantsText), boxes_(reading.wantsBoxes), times_(reading.wantsTimes) {}
  ~WantsSaved() {
    reading_.wantsText = text_;
    reading_.wantsBoxes = boxes_;
    reading_.wantsTimes = times_;
  }
  WantsSaved(const WantsSaved&) = delete;
  WantsSaved& operator=(const WantsSaved&) = delete;

 private:
  Reading& reading_;
  bool text_, boxes_, times_;
};

}  // namespace

bool Reading::advance() {
  ++at;
  completed = false;
  while (at >= static_cast<std::int64_t>(rows.size())) {
    if (aheadAt < ahead.size()) {
      recycle(std::move(rows));
      rows = std::move(ahead[aheadAt++]);
      at = 0;
      continue;
    }
    if (failure || (next >= static_cast<std::int64_t>(jobs.size()) && held.empty())) {
      recycle(std::move(rows));
      rows.clear();
      ahead.clear();
      aheadAt = 0;
      at = 0;
      return false;
    }
    fill();
    at = 0;
  }
  return true;
}

void Reading::fill() {
  recycle(std::move(rows));
  ahead.clear();
  aheadAt = 0;
  if (static_cast<std::size_t>(next) >= batchEnd) openBatch();
  auto from = static_cast<std::size_t>(next);
  std::size_t to = pieceEnd();
  next = static_cast<std::int64_t>(to);

  std::vector<std::vector<Row>> results(to - from);
  for (auto& result : results) result = reuse();
  std::vector<std::size_t> sealed;
  for (std::size_t i = from; i < to; ++i)
    if (jobs[i].place) sealed.push_back(i - from);
  readSealed(from, sealed, results);
  // The batch reads every one of its open recordings: their lines are placed
  // together first, in parallel.
  std::vector<std::int64_t> open;
  for (std::size_t i = from; i < to; ++i)
    if (!jobs[i].place) open.push_back(jobs[i].segment);
  if (!open.empty()) owner->openRecordings().prepare(open, true);
  for (std::size_t i = from; i < to; ++i)
    if (!jobs[i].place) results[i - from] = openRows(jobs[i]);
  release(results);
}

void Reading::openBatch() {
  auto from = static_cast<std::size_t>(next);
  batchEnd = std::min(from + static_cast<std::size_t>(batch), jobs.size());
  batch = std::min(4 * batch, largestBatch);
  std::size_t sealed = 0;
  for (std::size_t i = from; i < batchEnd; ++i)
    if (jobs[i].place) ++sealed;
  batchParallel = readsInParallel(sealed);
}

std::size_t Reading::pieceEnd() const {
  auto from = static_cast<std::size_t>(next);
  std::size_t to = from;
  std::int64_t lines = 0;
  // At least one job; then as many as fit. Open recordings are small and
  // count as nothing.
  while (to < batchEnd) {
    const Job& job = jobs[to];
    std::int64_t more = job.lines ? static_cast<std::int64_t>(job.lines->size()) : job.place ? job.place->lines : 0;
    more = std::clamp<std::int64_t>(more, 0, linesPerPiece);
    if (to > from && more > linesPerPiece - lines) break;
    lines += more;
    ++to;
  }
  return to;
}

bool Reading::readsInParallel(std::size_t sealed) const {
  if (sealed >= alwaysParallel) return true;
  return sealed >= parallelWithConnections && owner->searchesInParallel();
}

void Reading::readSealed(std::size_t from, const std::vector<std::size_t>& sealed,
                         std::vector<std::vector<Row>>& results) {
  if (sealed.empty()) return;
  if (batchParallel) {
    if (auto search = owner->search()) {
      // Each job writes its own slot.
      search->perform(sealed.size(), [&](std::size_t k, pack::Store& store) {
        sealedRows(jobs[from + sealed[k]], store, false, results[sealed[k]]);
      });
      return;
    }
  }
  if (!owner->store()) return;
  // A scan of one named recording reads it through the handle's kept
  // recordings, which late() and the next statement reuse.
  for (std::size_t position : sealed) sealedRows(jobs[from + position], *owner->store(), one, results[position]);
}

void Reading::release(std::vector<std::vector<Row>>& results) {
  if (order == Order::any) {
    ahead = std::move(results);
    return;
  }
  releaseInOrder(results);
}

void Reading::releaseInOrder(std::vector<std::vector<Row>>& results) {
  for (auto& result : results) {
    held.insert(held.end(), std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
    recycle(std::move(result));
  }
  bool ascending = order == Order::ascending;
  std::stable_sort(held.begin(), held.end(), [ascending](const Row& a, const Row& b) {
    return ascending ? a.start < b.start : a.start > b.start;
  });
  // No job left: everything goes. Otherwise a row is safe once the next
  // unread job (the earliest to start, or the latest to end) can't come
  // before it.
  auto ready = held.end();
  if (next < static_cast<std::int64_t>(jobs.size())) {
    const Job& waiting = jobs[static_cast<std::size_t>(next)];
    ready = ascending
                ? std::find_if(held.begin(), held.end(), [&](const Row& row) { return row.start > waiting.start; })
                : std::find_if(held.begin(), held.end(), [&](const Row& row) { return row.start < waiting.end; });
  }
  rows = reuse();
  rows.assign(std::make_move_iterator(held.begin()), std::make_move_iterator(ready));
  held.erase(held.begin(), ready);
}

std::vector<Row> Reading::reuse() {
  if (spare.empty()) return {};
  std::vector<Row> list = std::move(spare.back());
  spare.pop_back();
  return list;
}

void Reading::recycle(std::vector<Row>&& used) {
  used.clear();
  if (used.capacity() > 0 && spare.size() < mostSpare) spare.push_back(std::move(used));
}

std::vector<Row> Reading::sealedRows(const Job& job, pack::Store& store, bool kept) const {
  std::vector<Row> rows;
  sealedRows(job, store, kept, rows);
  return rows;
}

void Reading::sealedRows(const Job& job, pack::Store& store, bool kept, std::vector<Row>& rows) const {
  rows.clear();
  if (!job.place) return;
  Decoded decoded = decode(job, store, kept);
  if (!decoded.recording || decoded.recording->runs.lines <= 0) return;
  readRuns(job, decoded, rows);
  if (wantsText) addTexts(*decoded.recording, store, rows);
  if (wantsBoxes && !rows.empty()) addBoxes(*decoded.recording, store, rows);
}

Reading::Decoded Reading::decode(const Job& job, pack::Store& store, bool kept) const {
  if (kept) {
    const pack::KeptRecordings::Kept* entry = owner->recording(job.segment);
    if (!entry) return {};
    return {entry->recording, entry->times};
  }
  Decoded decoded{pack::Recording::make(*job.place, store), nullptr};
  if (decoded.recording && wantsTimes) {
    auto times = store.times(job.segment);
    if (!times) return {};
    decoded.times = std::make_shared<const std::vector<double>>(std::move(*times));
  }
  return decoded;
}

void Reading::readRuns(const Job& job, const Decoded& decoded, std::vector<Row>& rows) const {
  const pack::Runs::Table& runs = decoded.recording->runs;
  const std::vector<double>* times = decoded.times.get();
  pack::Runs::Cursor cursor(runs);
  auto readLine = [&](std::int64_t line) {
    if (line < 0 || line >= runs.lines || !cursor.seek(line)) return;
    std::int64_t k = 0;
    for (pack::Runs::Run run; cursor.next(run); ++k) {
      double start = 0, end = 0;
      auto last = static_cast<std::int64_t>(run.f0) + run.n - 1;
      if (wantsTimes) {
        if (!times || last >= static_cast<std::int64_t>(times->size())) continue;
        start = (*times)[static_cast<std::size_t>(run.f0)];
        end = (*times)[static_cast<std::size_t>(last)];
        if (!rowInBounds(start, end)) continue;
      } else if (last >= job.place->frames) {
        // Without times, the recording's frame count stands in for them, so
        // that a sighting past the last frame is left out whichever columns
        // the statement reads (count(*) agrees with count(start)).
        continue;
      }
      rows.push_back(Row{job.segment, line, cursor.firstSighting() + k, start, end, nullptr, std::nullopt});
    }
  };
  if (job.lines) {
    for (std::int64_t line : *job.lines) readLine(line);
    return;
  }
  rows.reserve(roomFor(runs));
  std::int64_t count = std::min(job.place->lines, runs.lines);
  for (std::int64_t line = 0; line < count; ++line) readLine(line);
}

void Reading::addTexts(pack::Recording& recording, pack::Store& store, std::vector<Row>& rows) {
  Text text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // One text per line, shared by the line's rows.
    if (i == 0 || rows[i].line != rows[i - 1].line)
      text = std::make_shared<const std::string>(recording.text(rows[i].line, store));
    rows[i].text = text;
  }
}

void Reading::addBoxes(pack::Recording& recording, pack::Store& store, std::vector<Row>& rows) {
  const auto& boxes = recording.loadBoxes(store);
  for (Row& row : rows) {
    // A sighting without a stored box gets the zero box, not NULL.
    bool stored = row.sighting >= 0 && static_cast<std::size_t>(row.sighting) < boxes.size();
    row.rect = rectOf(stored ? boxes[static_cast<std::size_t>(row.sighting)] : pack::BoxCoordinates{});
  }
}

Row Reading::late(const Row& row) {
  auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.segment == row.segment; });
  if (job == jobs.end() || !job->place || !owner->store()) return row;
  std::vector<Row> candidates;
  {
    WantsSaved saved(*this);
    wantsText = wantsBoxes = wantsTimes = true;
    Job single{job->segment, job->place, std::vector<std::int64_t>{row.line}, job->start, job->end};
    candidates = sealedRows(single, *owner->store(), true);
  }
  for (Row& candidate : candidates)
    if (candidate.sighting == row.sighting) return std::move(candidate);
  return row;
}

}  // namespace ScreenTextTable
