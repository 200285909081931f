/*
 * Checks the reads of pack::Store and how a Recording built from them loads its texts and boxes
 * only when asked and then keeps them. Each test starts from the same three recordings and changes
 * rows through the connection that the store shares. Deleting or adding a row between two calls
 * tells a fresh query from an answer kept in memory.
 */
#include "pack/Recording.h"

#include <gtest/gtest.h>

#include "PackFixture.h"
#include "pack/Store.h"

namespace {

using pack::Place;
using pack::Recording;
using packtest::hex;

// One index with three recordings:
//   10: lines 41 ... 45, text in chunk 41; boxes stored (the boxes example)
//   11: lines 60 ... 61, text in chunk 60; no boxes row
//   12: lines 46 ... 47, no text chunk (46 ... 59 is a gap), frames = 0 in seg_times
class RecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    index.addRecording(
        10, 41, {{{{0, 5}, {10, 2}}}, std::nullopt, {{{3, 1}}}, {{}}, {{}}}, {1.0, 2.0, 3.0},
        hex("1C  C8 01 00 00 00 C8 01  90 03 00 C8 01 00 C8 01  E8 07 00 C7 01 00 D7 04  78 00 00 00 13"));
    index.addRecording(11, 60, {{{{0, 1}}}, {{{1, 1}}}}, {4.0, 5.0});
    index.addRecording(12, 46, {{{{0, 1}}}, {{}}}, {6.0});
    // addRecording has stored a count of 1 with the one time; only the count is changed, and the
    // times BLOB stays.
    index.exec("UPDATE seg_times SET frames = 0 WHERE segment_id = 12");
    index.run("INSERT INTO seg_text VALUES(41, ?1)", packtest::chunkBlob({"Inbox", "Save", "Drafts", "Sent", "Bin"}));
    index.run("INSERT INTO seg_text VALUES(60, ?1)", packtest::chunkBlob({"Open", "Close"}));
    // The store shares the writable connection, so that a test can take rows
    // away and see whether they are read again.
    store = pack::Store::adopting(index.connection.get(), dir.file("kestrin.sqlite"), 2048, false);
  }

  // The order matters: the index file needs the folder to exist, and the store uses the index's
  // connection. Destruction runs backwards, so the store is let go before the connection closes
  // and the folder is removed last.
  packtest::TempDir dir;
  packtest::IndexFile index{dir.file("kestrin.sqlite")};
  std::shared_ptr<pack::Store> store;
};

// Places come in order of their first line, not of their recording: 41, 46, 60 give recordings 10,
// 12, 11, which puts 11 at index 2.
TEST_F(RecordingTest, StoreReadsPlaces) {
  auto numbering = store->numbering();
  ASSERT_EQ(numbering.places.size(), 3u);
  EXPECT_EQ(numbering.places[0], (Place{10, 41, 5, 3, 0, 1.0, 3.0}));
  EXPECT_EQ(numbering.places[1].segment, 12);
  EXPECT_EQ(numbering.places[2].segment, 11);
  EXPECT_EQ(numbering.at.at(11), 2u);

  EXPECT_EQ(store->lines(11), (Place{11, 60, 2, 2, 0, 4.0, 5.0}));
  EXPECT_FALSE(store->lines(99));

  EXPECT_EQ(store->placesBelow(4.5, 2.0, 10).value().size(), 2u);  // 10 ends at 3, 11 starts at 4
  // Two rows match, as recording 12 starts only at 6. A limit of 3 proves the list complete, while
  // a limit of 2 is reached and gives no list at all.
  EXPECT_EQ(store->placesBelow(4.5, 2.0, 3).value().size(), 2u);
  EXPECT_FALSE(store->placesBelow(4.5, 2.0, 2)) << "as many rows as asked: maybe more";
  EXPECT_TRUE(store->placesBelow(0.5, 0.0, 10).value().empty());
  // An impossible row is left out, but still counts towards the limit: the
  // list is not all there is.
  index.exec("UPDATE seg_lines SET lines = -1 WHERE segment_id = 11");
  EXPECT_FALSE(store->placesBelow(4.5, 2.0, 2));
  EXPECT_EQ(store->placesBelow(4.5, 2.0, 3).value(), (std::vector<Place>{store->numbering().places[0]}));
  EXPECT_FALSE(store->lines(11));
  EXPECT_EQ(store->numbering().places.size(), 2u);
}

TEST_F(RecordingTest, StoreReadsTimesAndRuns) {
  EXPECT_EQ(store->times(10), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_FALSE(store->times(12)) << "frames = 0";
  EXPECT_FALSE(store->times(99));
  ASSERT_TRUE(store->runs(11));
  EXPECT_EQ(store->runs(11)->lines, 2);
  EXPECT_FALSE(store->runs(99));
  index.exec("UPDATE seg_sight SET runs = x'' WHERE segment_id = 11");
  EXPECT_FALSE(store->runs(11)) << "a zero-length BLOB has no runs";
}

// Without its tables the store gives empty results and no error. placesBelow must return an empty
// list here, not the missing value that means there may be more.
TEST_F(RecordingTest, MissingTablesReadAsAnEmptyStore) {
  index.exec("DROP TABLE seg_lines; DROP TABLE seg_times; DROP TABLE seg_sight; DROP TABLE seg_text");
  store->forgetStatements();
  EXPECT_TRUE(store->numbering().places.empty());
  EXPECT_TRUE(store->placesBelow(10, 0, 10).value().empty());
  EXPECT_FALSE(store->lines(10));
  EXPECT_FALSE(store->times(10));
  EXPECT_FALSE(store->runs(10));
  EXPECT_FALSE(store->chunk(41));
}

TEST_F(RecordingTest, ChunkHoldingALine) {
  ASSERT_TRUE(store->chunk(45));
  EXPECT_EQ(store->chunk(45)->id, 41);
  EXPECT_EQ(store->chunk(45)->chunk.text(4), "Bin");
  EXPECT_FALSE(store->chunk(50)) << "46 ... 59 is a gap after chunk 41";
  EXPECT_FALSE(store->chunk(40)) << "before every chunk";
  EXPECT_EQ(store->chunk(61)->id, 60);
  EXPECT_FALSE(store->chunk(62));
}

TEST_F(RecordingTest, TextOfTwoLinesOfAChunkRunsOneQuery) {
  auto recording = Recording::make(*store->lines(10), *store);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->text(1, *store), "Save");
  index.exec("DELETE FROM seg_text");
  EXPECT_EQ(recording->text(4, *store), "Bin");
  EXPECT_EQ(recording->text(0, *store), "Inbox");
  EXPECT_EQ(recording->chunks.size(), 1u);
}

TEST_F(RecordingTest, TextInAGapIsEmpty) {
  auto recording = Recording::make(*store->lines(12), *store);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->text(0, *store), "");
  EXPECT_TRUE(recording->chunks.empty());
}

// Runs are read when the recording is made, so without them there is no recording; boxes are left
// unread.
TEST_F(RecordingTest, RecordingNeedsItsRuns) {
  index.exec("DELETE FROM seg_sight WHERE segment_id = 11");
  EXPECT_FALSE(Recording::make(*store->lines(11), *store));
  auto recording = Recording::make(*store->lines(10), *store);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->runs.lines, 5);
  EXPECT_FALSE(recording->boxes) << "boxes wait until they are needed";
}

TEST_F(RecordingTest, BoxesAreLoadedOnce) {
  auto recording = Recording::make(*store->lines(10), *store);
  ASSERT_TRUE(recording);
  const auto& boxes = recording->loadBoxes(*store);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[2], (pack::BoxCoordinates{800, 2400, 3200, 480}));
  // With the row gone, the second load can only return the boxes kept by the first.
  index.exec("DELETE FROM seg_boxes");
  EXPECT_EQ(recording->loadBoxes(*store).size(), 5u);

  auto boxless = Recording::make(*store->lines(11), *store);
  EXPECT_TRUE(boxless->loadBoxes(*store).empty());
  // Two boxes for the recording's two sightings, each 8, 8, 8, 8, so a second query would be seen
  // as a list that is no longer empty.
  index.run("INSERT INTO seg_boxes VALUES(11, ?1)", hex("08  02 00 02 00 02 00 02 00"));
  EXPECT_TRUE(boxless->loadBoxes(*store).empty()) << "an empty load is not retried";
}

}  // namespace
