#include <gtest/gtest.h>

#include "PackFixture.h"
#include "console/AgentIndex.h"
#include "pack/Recording.h"

namespace {

using Sighting = pack::Runs::Run;

// An index in pack form with sealed recordings 1 ... 11, one line each;
// recording 8 has no runs and 9 no times, so neither can be kept.
class KeptRecordings : public testing::Test {
 protected:
  void SetUp() override {
    {
      packtest::IndexFile file(dir.file("kestrin.sqlite"));
      file.exec(
          "CREATE TABLE store_state(key TEXT PRIMARY KEY, value TEXT); "
          "INSERT INTO store_state VALUES('mode', 'packs')");
      for (std::int64_t segment = 1; segment <= 11; ++segment) {
        file.addRecording(segment, segment * 10, {std::vector<Sighting>{{0, 1}}}, {double(segment)});
      }
      file.exec("DELETE FROM seg_sight WHERE segment_id = 8; DELETE FROM seg_times WHERE segment_id = 9");
    }
    index = AgentIndex::open(dir.path);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->core().store());
  }

  // The recording object the handle answers with; null for none.
  pack::Recording* ask(std::int64_t segment) {
    const auto* kept = index->core().recording(segment);
    return kept ? kept->recording.get() : nullptr;
  }

  std::vector<std::int64_t> keptSegments() const {
    std::vector<std::int64_t> segments;
    for (const auto& entry : index->core().kept().entries()) segments.push_back(entry.segment);
    return segments;
  }

  packtest::TempDir dir;
  std::shared_ptr<AgentIndex> index;
};

TEST_F(KeptRecordings, KeepsTheLastEightAndAHitDoesNotMove) {
  const std::int64_t eight[] = {1, 2, 3, 4, 5, 6, 7, 10};
  std::vector<std::shared_ptr<pack::Recording>> held;  // so that no address is reused
  for (std::int64_t segment : eight) {
    ASSERT_TRUE(ask(segment));
    held.push_back(index->core().kept().entries().back().recording);
  }
  const auto* hit = index->core().recording(1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->recording, held[0]) << "a hit decodes nothing";
  EXPECT_EQ(*hit->times, std::vector<double>{1.0});

  // The ninth drops 1, the oldest, although it was just asked for.
  ASSERT_TRUE(ask(11));
  EXPECT_EQ(keptSegments(), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 10, 11}));
  EXPECT_NE(ask(1), held[0].get()) << "decoded anew";
  EXPECT_EQ(keptSegments(), (std::vector<std::int64_t>{3, 4, 5, 6, 7, 10, 11, 1}));
  EXPECT_EQ(ask(10), held[7].get()) << "the eighth is still kept";
}

TEST_F(KeptRecordings, WhatCantBeMadeIsNotKept) {
  ASSERT_TRUE(ask(1));
  EXPECT_FALSE(ask(8)) << "no runs";
  EXPECT_FALSE(ask(9)) << "no times";
  EXPECT_FALSE(ask(99)) << "no place";
  EXPECT_EQ(keptSegments(), std::vector<std::int64_t>{1});
}

TEST_F(KeptRecordings, SameRecordingTwiceDecodesOnce) {
  auto* once = ask(3);
  ASSERT_TRUE(once);
  EXPECT_EQ(ask(3), once);
  EXPECT_EQ(index->core().kept().entries().size(), 1u);
}

}  // namespace
