// Batches large enough to be read on the search's worker connections give
// the same rows in the same order as batches read on the handle's own
// connection; and the time-bounded scan without a query switches to the
// numbering at 513 recordings in range.
#include <gtest/gtest.h>

#include <algorithm>

#include "Fixture.h"
#include "base/ParallelLoop.h"
#include "screen_text/Reading.h"
#include "search/Search.h"

namespace screen_text_test {
namespace {

constexpr int recordings = 520;
constexpr double firstStart = 20000;

// Recording i starts at 20000 + 2i and spans 4 s, so neighbours overlap and
// an ordered scan must interleave their rows.
double startOf(int i) { return firstStart + 2.0 * i; }

class ParallelRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new Folder();
    for (int i = 0; i < recordings; ++i) {
      auto& recording = folder_->add(sealedRecording(1000 + i, startOf(i), 5));
      recording.addLine("title " + std::to_string(i)).sightings = {{0, 5, recorder::boxOf({0, 0, 1, 0.05})}};
      recording.addLine("body " + std::to_string(i % 13)).sightings = {{1, 2, recorder::boxOf({0.1, 0.2, 0.5, 0.02})},
                                                                       {4, 1, recorder::boxOf({0.1, 0.4, 0.5, 0.02})}};
    }
    folder_->store().write();
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static Folder* folder_;
};
Folder* ParallelRead::folder_ = nullptr;

// Opens a second handle on the same folder: a fresh one has no search yet.
std::shared_ptr<AgentIndex> freshHandle(Folder& folder) { return AgentIndex::open(folder.store().folder().string()); }

TEST_F(ParallelRead, ParallelBatchesGiveTheSameRowsInTheSameOrder) {
  auto index = freshHandle(*folder_);
  ASSERT_TRUE(index);
  Rows model = folder_->modelRows();
  // The first scan reads 8, 32 and 128 jobs on the handle's connection and
  // the rest in parallel; the second, with the workers open, reads every
  // batch from 32 jobs on in parallel.
  EXPECT_EQ(tableRows(*index, "screen_text"), model) << "first scan";
  ASSERT_TRUE(index->core().searching());
  if (activeProcessors() > 1) EXPECT_GT(index->core().searching()->connectionCount(), 1u);
  EXPECT_EQ(tableRows(*index, "screen_text"), model) << "second scan";

  for (const char* order : {"", " DESC"}) {
    auto serialFirst = freshHandle(*folder_);
    Rows first = tableRows(*serialFirst, std::string("screen_text ORDER BY start") + order);
    Rows second = tableRows(*index, std::string("screen_text ORDER BY start") + order);
    EXPECT_EQ(first, second) << order;
    EXPECT_EQ(first.size(), model.size());
    bool descending = *order != '\0';
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(), [&](auto& a, auto& b) {
      return descending ? a.start > b.start : a.start < b.start;
    })) << order;
  }
}

// Batches of 8, 32, 128, then 256 jobs: a LIMIT stops early, a long scan
// reads in large steps.
TEST_F(ParallelRead, BatchesGrowFourfoldUpTo256Jobs) {
  ScreenTextTable::Reading reading(freshHandle(*folder_)->core().shared_from_this());
  reading.plan(std::nullopt);
  ASSERT_EQ(reading.jobs.size(), static_cast<std::size_t>(recordings));
  EXPECT_EQ(reading.batch, 8);
  std::vector<std::int64_t> read;  // jobs read, each time it grows
  reading.at = -1;
  while (reading.advance())
    if (read.empty() || read.back() != reading.next) read.push_back(reading.next);
  EXPECT_EQ(read, (std::vector<std::int64_t>{8, 40, 168, 424, 520}));
}

TEST_F(ParallelRead, BoundedScansOver513RecordingsTakeTheNumbering) {
  struct Case {
    int inRange;  // recordings starting by the bound
    bool numbering;
  };
  for (const Case& c : {Case{512, false}, Case{513, true}}) {
    auto index = freshHandle(*folder_);
    double bound = startOf(c.inRange - 1) + 1;
    std::string from = "screen_text WHERE start <= " + std::to_string(bound);
    // One row: the first batch of eight is read on the handle's connection,
    // so only the plan can have made the search.
    ASSERT_FALSE(run(index->core().db(), "SELECT segment_id FROM " + from + " LIMIT 1").error);
    EXPECT_EQ(static_cast<bool>(index->core().searching()), c.numbering) << c.inRange << " in range";
    EXPECT_EQ(tableRows(*index, from), folder_->modelRows([&](auto& r) { return r.start <= bound; }))
        << c.inRange << " in range";
  }
}

}  // namespace
}  // namespace screen_text_test
