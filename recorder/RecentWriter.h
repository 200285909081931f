// RecentWriter: writes kestrin-recent.sqlite, the recordings still open.
//
// Each frame gets a row in `frames` and, when its text has been read, a row
// in `frame_text` with the text LZFSE-compressed: self-contained for a
// recording's first text frame and every `keyframeEvery`-th after it, the
// others written against the latest self-contained frame (boxes unchanged
// since then become references). The database is in WAL mode, so readers in
// other processes keep reading while frames are appended; each `append` is
// one transaction, seen whole or not at all.
//
// Owns its connection and remembers, per recording, where appending goes on
// (the next frame index, the current base frame). Reopening the file starts
// each recording's texts afresh with a self-contained frame. One thread at a
// time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "Model.h"
#include "WriteConnection.h"

namespace recorder {

class RecentWriter {
 public:
  struct Options {
    int keyframeEvery = 8;  // 1: every text self-contained
  };

  explicit RecentWriter(const std::filesystem::path& path);
  RecentWriter(const std::filesystem::path& path, Options options);

  // Appends `frames` to recording `id`, after the frames it already has.
  // Frames whose `boxes` are absent get no text row.
  void append(std::int64_t id, std::span<const Frame> frames);
  // Drops a recording's frames and texts, as the recorder does once the
  // recording is sealed into the index.
  void remove(std::int64_t id);

  sqlite3* connection() const { return db_.get(); }

 private:
  struct Progress {
    std::int64_t nextIndex = 0;
    std::int64_t baseId = -1;  // -1: no self-contained frame yet
    std::vector<TextBox> baseBoxes;
    int sinceBase = 0;  // text frames written since the base
  };
  Progress& progressOf(std::int64_t id);
  void writeText(std::int64_t frameId, const Frame& frame, Progress& progress);

  WriteConnection db_;
  Options options_;
  std::unordered_map<std::int64_t, Progress> progress_;
};

}  // namespace recorder
