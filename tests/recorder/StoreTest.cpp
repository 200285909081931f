// The store as tests use it: writing in steps, sealing an open recording so
// that it reads the same open and sealed, and synthetic content that keeps its
// promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Model.h"
#include "Passage.h"
#include "Store.h"
#include "Synthetic.h"
#include "base/Sqlite.h"
#include "console/AgentIndex.h"
#include "open/OpenView.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

// Opens a fresh read-only connection on each call, so it sees what the store has committed and not
// what it holds in memory. The result is the first column of the first row; a statement that fails
// or finds no row gives -1, which no expected count equals.
std::int64_t count(const std::filesystem::path& path, const std::string& text) {
  auto db = sql::Connection::open(path.string(), SQLITE_OPEN_READONLY);
  sql::Statement statement = sql::Statement::prepare(db.get(), text);
  EXPECT_TRUE(statement) << sql::errorMessage(db.get());
  return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
}

TEST(Store, WritesWhatWasAddedSinceTheLastWrite) {
  TempFolder folder;
  recorder::Store store(folder.path());
  auto& sealed = store.addSealed(1);
  sealed.addFrame(10.0);
  sealed.addLine("Inbox").sightings.push_back({0, 1, recorder::boxOf({0.1, 0.1, 0.2, 0.02})});
  auto& open = store.addOpen(2);
  open.addFrame(20.0).boxes = {{"Draft", {0.1, 0.2, 0.1, 0.02}}};
  store.write();
  open.addFrame(21.0).boxes = {{"Draft", {0.1, 0.2, 0.1, 0.02}}};
  store.addSealed(3).addFrame(30.0);
  store.write();

  EXPECT_EQ(count(store.indexPath(), "SELECT count(*) FROM seg_times"), 2);
  EXPECT_EQ(count(store.indexPath(), "SELECT generation FROM numbering"), 2);
  EXPECT_EQ(count(store.indexPath(), "SELECT sealed FROM segments WHERE id = 2"), 0);
  // Two rows and not three: the second write adds the frame at 21.0 without storing the one at
  // 20.0 again.
  EXPECT_EQ(count(store.recentPath(), "SELECT count(*) FROM frames WHERE segment_id = 2"), 2);
  // Sealed and open recordings share one range of ids, so 3, taken by a sealed one, is refused.
  EXPECT_THROW(store.addOpen(3), recorder::Failure);
}

TEST(Store, SealsAnOpenRecordingToWhatItReadsAsOpen) {
  TempFolder folder;
  recorder::Store store(folder.path());
  store.add(recorder::Synthetic(11, {.screens = 12}).recording(4, 700.0, false));
  store.write();
  auto before = AgentIndex::open(folder.str());
  ASSERT_TRUE(before);
  auto open = before->core().openRecordings().open(4);
  ASSERT_TRUE(open);
  ASSERT_GT(open->lines.size(), 20u);

  const recorder::Recording& sealed = store.seal(4, /*keepRecent=*/true);
  ASSERT_EQ(sealed.lines.size(), open->lines.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < sealed.lines.size(); ++i) {
    EXPECT_EQ(sealed.lines[i].text, open->lines[i]);
    for (const auto& s : sealed.lines[i].sightings) {
      const auto& o = open->sightings.at(at++);
      EXPECT_EQ(o.line, static_cast<std::int64_t>(i));
      EXPECT_EQ(std::tie(s.f0, s.n, s.box.x, s.box.y, s.box.w, s.box.h), std::tie(o.f0, o.n, o.x, o.y, o.w, o.h));
    }
  }
  // A shorter open list already throws in at(); this catches a longer one.
  EXPECT_EQ(at, open->sightings.size());
  EXPECT_EQ(count(store.indexPath(), "SELECT lines FROM seg_lines WHERE segment_id = 4"),
            static_cast<std::int64_t>(sealed.lines.size()));
  EXPECT_EQ(count(store.indexPath(), "SELECT sealed FROM segments WHERE id = 4"), 1);
  EXPECT_GT(count(store.recentPath(), "SELECT count(*) FROM frames WHERE segment_id = 4"), 0);
  // The frames left by keepRecent are still in the recent database, yet a new handle must no
  // longer list the recording as open.
  auto after = AgentIndex::open(folder.str());
  EXPECT_TRUE(after->core().openRecordings().list().empty());
}

TEST(Synthetic, KeepsItsPromises) {
  recorder::Synthetic synthetic(42);
  EXPECT_EQ(synthetic.recording(3, 0.0, true).lines.size(),
            recorder::Synthetic(42).recording(3, 0.0, true).lines.size());
  std::size_t lines = 0, inPassages = 0, repeats = 0, unseen = 0, accented = 0, tabs = 0, feeds = 0;
  for (std::int64_t id = 1; id <= 6; ++id) {
    auto recording = synthetic.recording(id, 1000.0 * id, true);
    auto again = synthetic.recording(id, 1000.0 * id, true);
    ASSERT_EQ(recording.lines.size(), again.lines.size());
    for (std::size_t i = 0; i < recording.lines.size(); ++i) {
      const auto& line = recording.lines[i];
      ASSERT_EQ(line.text, again.lines[i].text);
      ASSERT_EQ(line.sightings, again.lines[i].sightings);
      for (const auto& s : line.sightings) ASSERT_LE(s.f0 + s.n, static_cast<std::int64_t>(recording.frames.size()));
      // std::equal gets no end for the second range, so the sizes are compared first. Boxes are
      // left out: a line counts as a repeat when it is seen in the same frames as the line before,
      // wherever it stands on the screen.
      bool sameRuns = i > 0 && !line.sightings.empty() &&
                      line.sightings.size() == recording.lines[i - 1].sightings.size() &&
                      std::equal(line.sightings.begin(), line.sightings.end(), recording.lines[i - 1].sightings.begin(),
                                 [](const auto& a, const auto& b) { return a.f0 == b.f0 && a.n == b.n; });
      repeats += sameRuns;
      unseen += line.sightings.empty();
      // In UTF-8, C3 leads the letters U+00C0 to U+00FF and CC leads combining marks from U+0300,
      // so composed and decomposed accents both count.
      accented += line.text.find("\xC3") != std::string::npos || line.text.find("\xCC") != std::string::npos;
      tabs += line.text.find('\t') != std::string::npos;
      feeds += line.text.find('\n') != std::string::npos;
    }
    for (const auto& passage : recorder::passagesOf(recording.lines)) inPassages += passage.count;
    lines += recording.lines.size();
  }
  // Shares of all six recordings together, in whole numbers: with 1000 lines, 301 to 699 must lie
  // in passages and at least 51 must repeat the runs before them.
  EXPECT_GT(inPassages, lines * 3 / 10);
  EXPECT_LT(inPassages, lines * 7 / 10);
  EXPECT_GT(repeats, lines / 20);
  EXPECT_GT(unseen, 0u);
  EXPECT_GT(accented, 0u);
  EXPECT_GT(tabs, 0u);
  EXPECT_GT(feeds, 0u);
}

}  // namespace
