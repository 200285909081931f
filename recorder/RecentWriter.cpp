/*
 * Appends the frames of open recordings to the recent database and removes them again. An append
 * looks up the recording's progress, inserts each frame row, and uses that row's id as the key of
 * its text. The progress kept in memory decides the next frame index and which earlier text a new
 * one is written against.
 */
#include "RecentWriter.h"

#include "FrameRows.h"
#include "FrameText.h"
#include "Schema.h"
#include "base/lzfse/Lzfse.h"

namespace recorder {

RecentWriter::RecentWriter(const std::filesystem::path& path) : RecentWriter(path, Options{}) {}

RecentWriter::RecentWriter(const std::filesystem::path& path, Options options) : db_(path), options_(options) {
  // A smaller value counts as 1, which makes every text self-contained.
  if (options_.keyframeEvery < 1) options_.keyframeEvery = 1;
  db_.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
  db_.exec(schema::frames);
  db_.exec(schema::frameText);
}

void RecentWriter::append(std::int64_t id, std::span<const Frame> frames) {
  WriteConnection::Transaction transaction(db_);
  Progress& progress = progressOf(id);
  for (const Frame& frame : frames) {
    std::int64_t frameId = insertFrame(db_, id, progress.nextIndex++, frame);
    if (frame.boxes) writeText(frameId, frame, progress);
  }
  transaction.commit();
}

void RecentWriter::remove(std::int64_t id) {
  WriteConnection::Transaction transaction(db_);
  {
    // Texts go first: they are found through the recording's rows in `frames`, which the second
    // statement deletes.
    sql::Use use =
        db_.statement("DELETE FROM frame_text WHERE frame_id IN (SELECT id FROM frames WHERE segment_id = ?1)");
    use.bind(1, id);
    db_.run(use);
  }
  sql::Use use = db_.statement("DELETE FROM frames WHERE segment_id = ?1");
  use.bind(1, id);
  db_.run(use);
  transaction.commit();
  // Forgotten only after the commit, so a failed removal keeps the progress that matches the rows
  // still stored.
  progress_.erase(id);
}

RecentWriter::Progress& RecentWriter::progressOf(std::int64_t id) {
  auto [at, added] = progress_.try_emplace(id);
  if (added) {
    // On first use the index goes on from the stored rows: a highest index of 4 gives 5, no rows
    // give 0. The base isn't restored, so the next text is self-contained.
    sql::Use use = db_.statement("SELECT coalesce(max(frame_index) + 1, 0) FROM frames WHERE segment_id = ?1");
    use.bind(1, id);
    if (use.next()) at->second.nextIndex = use.int64(0);
  }
  return at->second;
}

void RecentWriter::writeText(std::int64_t frameId, const Frame& frame, Progress& progress) {
  const std::vector<TextBox>& boxes = *frame.boxes;
  // With keyframeEvery = 8, a self-contained text is followed by seven written against it; then
  // sinceBase is 7, and 7 + 1 >= 8 starts a new base.
  bool selfContained = progress.baseId < 0 || progress.sinceBase + 1 >= options_.keyframeEvery;
  std::vector<std::uint8_t> text =
      selfContained ? encodeSelfContained(boxes) : encodeAgainst(boxes, progress.baseBoxes);
  sql::Use use = db_.statement("INSERT INTO frame_text(frame_id, fast, raw, text, base) VALUES(?1, ?2, ?3, ?4, ?5)");
  use.bind(1, frameId).bind(2, std::int64_t{frame.fast ? 1 : 0}).bind(3, static_cast<std::int64_t>(text.size()));
  bindBytes(use, 4, lzfse::encode(text));
  // A null base marks a self-contained text; otherwise it names the frame whose text is needed to
  // read this one.
  selfContained ? use.bindNull(5) : use.bind(5, progress.baseId);
  db_.run(use);
  if (selfContained) {
    progress.baseId = frameId;
    progress.baseBoxes = boxes;
    progress.sinceBase = 0;
  } else {
    progress.sinceBase += 1;
  }
}

}  // namespace recorder
