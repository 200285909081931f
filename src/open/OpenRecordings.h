// OpenRecordings: the recordings the recorder is still writing, read from
// the open recordings' database attached as `recent` on the handle's
// connection. It keeps, per recording, its frames (OpenFrames) and its
// placed lines (OpenView) as of one state of its rows, and reads, decodes
// and places again only what has changed since.
//
// Threads: called on the handle's thread. prepare() spreads its work over
// helper threads, which read on connections of their own (RecentReader).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Sqlite.h"
#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/OpenView.h"
#include "open/RecentReader.h"
#include "open/StreamedPlacement.h"
#include "open/TextVerdicts.h"

namespace open_recordings {

class OpenRecordings {
 public:
  // On the connection of `statements`, where the file at `recentPath` is
  // attached as `recent`; an empty path when there is none: then no
  // recording is open.
  OpenRecordings(sql::StatementCache& statements, std::string recentPath);
  ~OpenRecordings();
  OpenRecordings(const OpenRecordings&) = delete;
  OpenRecordings& operator=(const OpenRecordings&) = delete;

  // Whether the open recordings' database is attached.
  bool attached() const { return !recentPath_.empty(); }

  // The recordings still open, in no particular order.
  std::vector<std::int64_t> list();
  // One recording's frames with their boxes; null when it has none.
  std::shared_ptr<const OpenFrames> frames(std::int64_t segment);
  // One recording's lines; null when it has no frames.
  std::shared_ptr<const OpenView> open(std::int64_t segment);
  // One recording's kept lines while they are still those of its frames as
  // they are now; null otherwise (open() brings them up to date). Reads
  // nothing while the file hasn't changed.
  std::shared_ptr<const OpenView> currentView(std::int64_t segment);
  // Brings the frames of these recordings up to date, and with `place`
  // their lines too, as frames() and open() would one by one; what has to be
  // read, decoded or placed is done on parallel threads, one recording at a
  // time each, helpers reading on connections of their own. With `check`, a
  // recording is decoded and placed only when `check` holds for one of the
  // texts it would number; the answer says, per recording, whether it has
  // frames and (with `check`) passed.
  std::vector<bool> prepare(const std::vector<std::int64_t>& segments, bool place,
                            const std::function<bool(std::string_view)>* check = nullptr);

  // A recording's rows as they are now, read afresh on the handle's
  // connection whatever is kept; nothing when it has none or they can't be
  // read.
  std::optional<FrameRows> frameRows(std::int64_t segment);

  // What query expressions made of line texts, kept for the handle's life.
  TextVerdicts& textVerdicts() { return verdicts_; }

  // What is kept now, by recording.
  const std::unordered_map<std::int64_t, std::shared_ptr<const OpenFrames>>& keptFrames() const { return frames_; }
  const std::unordered_map<std::int64_t, std::shared_ptr<const OpenView>>& keptViews() const { return views_; }

  // For tests: keeps `view` as the recording's lines while its frames stay
  // as they are; and takes (count, stamp) as the recording's state until the
  // file changes, so that helpers' reads disagree with the handle's.
  void keepView(std::int64_t segment, std::shared_ptr<const OpenView> view) { views_[segment] = std::move(view); }
  void assumeState(std::int64_t segment, std::int64_t count, std::int64_t stamp);

 private:
  class Preparation;

  // What loading a recording's frames takes right now: its record when the
  // one kept is still current (and, with `withBoxes`, has its boxes), or else
  // its rows, holding only the state to read them in (the recording's lines
  // are dropped, being older than those rows). Nothing when the recording has
  // no frames (both its records are dropped) or its state can't be read.
  struct ToLoad {
    std::shared_ptr<const OpenFrames> current;
    std::optional<FrameRows> rows;
  };
  // An open recording's placement as of its last state, kept to go on
  // with when the recording only grows: the recorder appends frame after
  // frame, and placing an hour's frames again for each costs far more than
  // placing the new ones. The rows placed are kept as read (their texts
  // compressed) to tell that they are still the recording's first rows:
  // a text may be rewritten without its frame's stamp changing.
  struct Growing {
    std::shared_ptr<StreamedPlacement> placement;
    std::vector<FrameRow> rows;
  };
  std::optional<ToLoad> toLoad(std::int64_t segment, bool withBoxes);
  // A recording's (count, largest stamp), read again only when the file may
  // have changed since it was last read.
  std::optional<std::pair<std::int64_t, std::int64_t>> state(std::int64_t segment);
  // Reads a recording's rows on the handle's connection, in the state that
  // connection sees; false when reading fails.
  bool readRows(std::int64_t segment, const RowSink& sink);
  bool readRows(std::int64_t segment, FrameRows& rows);
  // Reads a recording's rows on the handle's connection and, when its first
  // rows are still those of `growing`, places the others on: the frames and
  // lines of all its rows, in the state `rows` holds. Nothing when it has
  // changed otherwise, or its rows can't be read or placed; `growing` is
  // spent then.
  std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> placeGrown(std::int64_t segment, Growing& growing,
                                                                                const FrameRows& rows);
  // A database's data_version on the handle's connection: it moves when
  // another connection has committed to the file since.
  std::optional<std::int64_t> dataVersion(std::string_view schema);
  // Drops the frames, lines and placements kept for recordings not in `open`.
  void forgetAllBut(const std::vector<std::int64_t>& open);
  // Connections for up to `count` helper threads, opened as first needed.
  void openReaders(std::size_t count);

  sql::StatementCache& statements_;
  const std::string recentPath_;
  // Lines and frames, each as of one state of the recording's frames.
  std::unordered_map<std::int64_t, std::shared_ptr<const OpenView>> views_;
  std::unordered_map<std::int64_t, std::shared_ptr<const OpenFrames>> frames_;
  std::unordered_map<std::int64_t, Growing> growing_;
  // Recordings' (count, largest stamp) as last read, and the recent
  // database's data_version then: while it stays the same, no other
  // connection has written the file, so they are still current.
  std::int64_t version_ = -1;
  // The open recordings as last listed, with the (main, recent)
  // data_version they were listed at.
  struct Listed {
    std::pair<std::int64_t, std::int64_t> versions;
    std::vector<std::int64_t> segments;
  };
  std::optional<Listed> listed_;
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> states_;
  TextVerdicts verdicts_;
  // Helper threads' connections to the recent database; one per helper.
  std::vector<std::unique_ptr<RecentReader>> readers_;
};

}  // namespace open_recordings
