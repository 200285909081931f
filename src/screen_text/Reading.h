// Reading: the state of one `screen_text` cursor, from the plan to the rows.
//
// The filter fills the bounds, `query`, `order` and the wants from the plan
// number; `plan()` lists the recordings to read as `Job`s, in reading order
// (ReadingPlan.cpp, with QueryPlan.cpp for a query and OpenPlan.cpp for open
// recordings); `advance()` then reads them batch by batch and serves their
// rows (SealedRows.cpp, OpenRows.cpp).
//
// Ownership: one Reading per cursor, held by the cursor; it holds its
// `Index` strongly, so the index outlives every scan.
//
// Threads: everything runs on the thread that steps the statement, except
// the reading of a large batch of sealed recordings, which `Search::perform`
// spreads over worker connections; those workers only call `sealedRows` with
// their own store and `kept` false, and only read the flags and bounds, which
// do not change while they run.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "open/Rect.h"
#include "pack/Place.h"

class Index;

namespace pack {
class Recording;
class Store;
}  // namespace pack

namespace ScreenTextTable {

// A line's text, shared by all rows of its sightings so that a row costs no
// allocation of its own.
using Text = std::shared_ptr<const std::string>;

// One row of the table: one sighting of one line.
struct Row {
  std::int64_t segment = 0;
  std::int64_t line = 0;                      // within its recording, from 0
  std::int64_t sighting = 0;                  // within its recording, from 0, line by line
  double start = 0;                           // time of the sighting's first frame
  double end = 0;                             // time of its last frame
  Text text;                                  // null until read
  std::optional<open_recordings::Rect> rect;  // absent until read, or (open) none stored
};

// One recording to read.
struct Job {
  std::int64_t segment = 0;
  std::optional<pack::Place> place;  // absent for an open recording
  // Recording-local lines to read, ascending; absent means every line.
  std::optional<std::vector<std::int64_t>> lines;
  double start = 0;  // earliest frame time
  double end = 0;    // latest frame time
};

enum class Order { any, ascending, descending };

class Reading {
 public:
  explicit Reading(std::shared_ptr<Index> owner) : owner(std::move(owner)) {}

  // Lists the jobs, or sets `failure`. Resets everything the previous scan
  // left (jobs, rows, held, batch) but not the bounds, which the filter sets.
  void plan(std::optional<std::int64_t> only);

  // Moves to the next row, reading further batches as needed; false at the
  // end (then `rows` is empty) or once `failure` is set.
  bool advance();

  // The row with text, box and real times, read again from its recording;
  // the row unchanged when that is not possible (an open recording's rows are
  // always complete).
  Row late(const Row& row);

  // The rows of one sealed job, by line in the order read and by sighting
  // within a line. With `kept`, the recording comes from the handle's cache
  // (statement thread only); otherwise it is decoded from `store`.
  std::vector<Row> sealedRows(const Job& job, pack::Store& store, bool kept) const;
  // The same into `into`, emptied first; its room is reused.
  void sealedRows(const Job& job, pack::Store& store, bool kept, std::vector<Row>& into) const;
  // The rows of one open job, from the handle's view of the recording.
  std::vector<Row> openRows(const Job& job) const;

  const std::shared_ptr<Index> owner;
  std::vector<Job> jobs;
  std::int64_t next = 0;   // first job not read yet
  std::int64_t batch = 8;  // jobs the next batch reads
  std::vector<Row> rows;   // the rows being served now
  std::int64_t at = 0;     // the current row in `rows`
  std::vector<Row> held;   // read but not released yet (ordered scans)
  Order order = Order::any;
  bool wantsText = true;
  bool wantsBoxes = true;
  bool wantsTimes = true;
  bool one = false;  // the filter named one recording
  // The current row went through late(): it is as complete as it can be, so
  // a further column of the same row does not read its recording again.
  bool completed = false;
  std::optional<std::string> query;
  std::optional<std::string> failure;
  double startAtMost = std::numeric_limits<double>::infinity();
  double endAtLeast = -std::numeric_limits<double>::infinity();
  double startAtLeast = -std::numeric_limits<double>::infinity();
  double endAtMost = std::numeric_limits<double>::infinity();

 private:
  // What the bounds say about recordings: one can hold a matching row only if
  // it begins by `begin` and ends at or after `end`.
  struct Window {
    bool bounded = false;
    double begin = 0;
    double end = 0;
  };

  // The plan's steps (ReadingPlan.cpp, QueryPlan.cpp, OpenPlan.cpp).
  Window timeWindow() const;
  void sealedJobs(std::optional<std::int64_t> only, const Window& window);
  // Returns whether a search ran (so the expression needs no other check).
  bool queryJobs(std::optional<std::int64_t> only, const Window& window);
  bool searchFew(const std::vector<pack::Place>& places);
  void placeFound(const std::vector<std::int64_t>& found);
  void checkExpression();
  void openJobs(std::optional<std::int64_t> only);
  void keepInBounds();
  void sortJobs();

  // A recording's span [start, end] can hold a row within the bounds.
  bool spanInBounds(double start, double end) const {
    return start <= startAtMost && end >= endAtLeast && end >= startAtLeast && start <= endAtMost;
  }
  // A sighting lies within the bounds. False for a NaN time.
  bool rowInBounds(double start, double end) const {
    return start <= startAtMost && end >= endAtLeast && start >= startAtLeast && end <= endAtMost;
  }

  // The reading of one sealed job (SealedRows.cpp): its recording with its
  // frame times (absent when not wanted), then its rows, then their parts.
  struct Decoded {
    std::shared_ptr<pack::Recording> recording;
    std::shared_ptr<const std::vector<double>> times;
  };
  Decoded decode(const Job& job, pack::Store& store, bool kept) const;
  void readRuns(const Job& job, const Decoded& decoded, std::vector<Row>& rows) const;
  static void addTexts(pack::Recording& recording, pack::Store& store, std::vector<Row>& rows);
  static void addBoxes(pack::Recording& recording, pack::Store& store, std::vector<Row>& rows);

  // The batch engine (SealedRows.cpp).
  void fill();
  void openBatch();
  std::size_t pieceEnd() const;
  void readSealed(std::size_t from, const std::vector<std::size_t>& sealed, std::vector<std::vector<Row>>& results);
  bool readsInParallel(std::size_t sealed) const;
  void release(std::vector<std::vector<Row>>& results);
  void releaseInOrder(std::vector<std::vector<Row>>& results);

  // The batch being read: jobs [next, batchEnd), and whether its sealed jobs
  // go to the search's workers. A batch is read in pieces of a bounded number
  // of lines, so that the rows held at once stay bounded however large its
  // recordings are.
  std::size_t batchEnd = 0;
  bool batchParallel = false;

  // Rows of the current piece not served yet, one list per job, for a scan
  // in any order: served one list at a time, so a piece is never copied into
  // one long list.
  std::vector<std::vector<Row>> ahead;
  std::size_t aheadAt = 0;

  // Lists whose rows have been served, kept for the next piece: a long scan
  // then writes its rows into memory it already has instead of fresh pages.
  std::vector<Row> reuse();
  void recycle(std::vector<Row>&& used);
  std::vector<std::vector<Row>> spare;
};

}  // namespace ScreenTextTable
