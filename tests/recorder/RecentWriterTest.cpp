// The recent database as the query tool loads it: frames, frame texts in
// both layouts, appending while a reader is in the middle of a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Model.h"
#include "RecentWriter.h"
#include "Store.h"
#include "base/Sqlite.h"
#include "console/AgentIndex.h"
#include "open/OpenFrames.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

recorder::Recording openRecording() {
  recorder::Recording recording;
  recording.id = 9;
  recording.sealed = false;
  const recorder::TextBox menu{"File", {0.01, 0.01, 0.03, 0.02}};
  const recorder::TextBox title{"  Zürich — notes\t", {0.3, 0.03, 0.2, 0.02}};
  for (int f = 0; f < 12; ++f) {
    recorder::Frame& frame = recording.addFrame(100.0 + f);
    frame.stamp = 10 + f;
    frame.link = f == 6 ? 1 : 0;
    frame.fast = f >= 9;
    if (f == 3) continue;  // text not read yet
    frame.boxes.emplace();
    if (f == 5) continue;  // read, nothing on screen
    // Unchanged boxes, a moved box, and a new text each frame.
    *frame.boxes = {menu, title, {"line " + std::to_string(f), {0.1, 0.1 + 0.02 * (f % 3), 0.2, 0.02}}};
  }
  return recording;
}

TEST(RecentWriter, WritesFramesAndTextsTheReaderLoads) {
  TempFolder folder;
  recorder::Store store(folder.path(), {.recent = {.keyframeEvery = 4}});
  const recorder::Recording& recording = store.add(openRecording());
  store.write();

  auto db = sql::Connection::open(store.recentPath().string(), SQLITE_OPEN_READONLY);
  sql::Statement layouts = sql::Statement::prepare(db.get(), "SELECT count(*), count(base) FROM frame_text");
  ASSERT_EQ(sqlite3_step(layouts.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(layouts.get(), 0), 11);  // frame 3 has no text row
  EXPECT_GT(sqlite3_column_int64(layouts.get(), 1), 5);   // most written against a base

  auto index = AgentIndex::open(folder.str());
  ASSERT_TRUE(index && index->hasRecent());
  auto frames = index->core().openRecordings().frames(9);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->stamp, 21);
  ASSERT_EQ(frames->count, 12);
  for (std::size_t f = 0; f < 12; ++f) {
    const recorder::Frame& written = recording.frames[f];
    EXPECT_EQ(frames->times[f], written.time);
    EXPECT_EQ(frames->links[f], written.link);
    EXPECT_EQ(frames->fast[f], written.boxes ? written.fast : false);
    ASSERT_EQ(frames->boxes[f].has_value(), written.boxes.has_value()) << "frame " << f;
    if (!written.boxes) continue;
    ASSERT_EQ(frames->boxes[f]->size(), written.boxes->size()) << "frame " << f;
    for (std::size_t b = 0; b < written.boxes->size(); ++b) {
      const auto& read = (*frames->boxes[f])[b];
      const auto& box = (*written.boxes)[b];
      EXPECT_EQ(frames->texts.texts.at(read.text), b == 1 ? "Zürich — notes" : box.text);
      EXPECT_EQ(read.rect, box.rect);
    }
  }
}

TEST(RecentWriter, AppendsWhileAReaderIsReading) {
  TempFolder folder;
  auto recording = openRecording();
  std::span<const recorder::Frame> frames(recording.frames);
  {
    recorder::RecentWriter writer(folder / "kestrin-recent.sqlite");
    writer.append(9, frames.first(4));
  }
  // A reader in the middle of a read transaction keeps its snapshot; the
  // writer (reopened, so it picks up where the file left off) goes on.
  auto reader = sql::Connection::open((folder / "kestrin-recent.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_FALSE(sql::exec(reader.get(), "BEGIN; SELECT count(*) FROM frames;"));
  recorder::RecentWriter writer(folder / "kestrin-recent.sqlite");
  writer.append(9, frames.subspan(4, 4));
  writer.append(9, frames.subspan(8));
  ASSERT_FALSE(sql::exec(reader.get(), "COMMIT"));

  sql::Statement read = sql::Statement::prepare(
      reader.get(),
      "SELECT group_concat(frame_index, ' '), count(DISTINCT id) FROM (SELECT * FROM frames ORDER BY id)");
  ASSERT_EQ(sqlite3_step(read.get()), SQLITE_ROW);
  EXPECT_EQ(sql::columnText(read.get(), 0), "0 1 2 3 4 5 6 7 8 9 10 11");
  // Every text row names a frame of the file, and every base names a self-contained text.
  sql::Statement bases = sql::Statement::prepare(
      reader.get(),
      "SELECT count(*) FROM frame_text t WHERE NOT EXISTS (SELECT 1 FROM frames f WHERE f.id = t.frame_id)"
      " OR (t.base IS NOT NULL AND NOT EXISTS (SELECT 1 FROM frame_text b WHERE b.frame_id = t.base AND b.base IS "
      "NULL))");
  ASSERT_EQ(sqlite3_step(bases.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(bases.get(), 0), 0);
}

}  // namespace
