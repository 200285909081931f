// The sealed BLOBs byte for byte on small worked cases, and round trips of
// larger ones through the pack store's own decoders.
#include <gtest/gtest.h>

#include <vector>

#include "Failure.h"
#include "Model.h"
#include "SealedEncodings.h"
#include "Synthetic.h"
#include "pack/Boxes.h"
#include "pack/Plain.h"
#include "pack/Runs.h"
#include "pack/TextChunks.h"
#include "pack/Times.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three lines: the second repeats the first's runs; boxes in units of 8 are
// x 100 100 100 100 200, y 200 200 300 300 400, w 500 500 400 400 100,
// h 60 60 60 60 50.
std::vector<recorder::Line> threeLines() {
  std::vector<recorder::Line> lines(3);
  lines[0].sightings = {{0, 5, {800, 1600, 4000, 480}}, {10, 2, {800, 1600, 4000, 480}}};
  lines[1].sightings = {{0, 5, {800, 2400, 3200, 480}}, {10, 2, {800, 2400, 3200, 480}}};
  lines[2].sightings = {{3, 1, {1600, 3200, 800, 400}}};
  return lines;
}

TEST(Encoding, WorkedExamples) {
  std::vector<recorder::Frame> frames(4);
  double times[] = {1000.0, 1000.5, 1001.0, 1003.25};
  for (int i = 0; i < 4; ++i) frames[i].time = times[i];
  EXPECT_EQ(recorder::encodeTimes(frames),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02,
                   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x09}));

  auto lines = threeLines();
  // A repeat (k = 0) for the second line.
  EXPECT_EQ(recorder::encodeRuns(lines),
            (Bytes{0x03, 0x00, 0x00, 0x03, 0x00, 0x04, 0x0A, 0x01, 0x00, 0x02, 0x03, 0x00}));
  // Too short to compress: stored raw behind its length.
  EXPECT_EQ(recorder::encodeBoxes(lines),
            (Bytes{0x1C, 0xC8, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x01, 0x90, 0x03, 0x00, 0xC8, 0x01, 0x00, 0xC8,
                   0x01, 0xE8, 0x07, 0x00, 0xC7, 0x01, 0x00, 0xD7, 0x04, 0x78, 0x00, 0x00, 0x00, 0x13}));

  std::vector<recorder::Line> texts(2);
  texts[0].text = "Inbox";
  texts[1].text = "Save";
  EXPECT_EQ(recorder::encodeChunk(texts), (Bytes{0x0C, 0x02, 0x05, 0x04, 'I', 'n', 'b', 'o', 'x', 'S', 'a', 'v', 'e'}));
}

// Runs are differences from the run before: runs out of order, before frame
// 0 or of no frame can't be written, and the writer says so instead of
// writing numbers no reader can use.
TEST(Encoding, RunsOutOfOrderAreRefused) {
  const std::vector<recorder::Sighting> refused[] = {
      {{5, 2, {}}, {3, 1, {}}},
      {{-1, 2, {}}},
      {{0, 0, {}}},
  };
  for (const auto& sightings : refused) {
    std::vector<recorder::Line> lines(2);
    lines[1].text = "Inbox";
    lines[1].sightings = sightings;
    EXPECT_THROW(recorder::encodeRuns(lines), recorder::Failure) << ::testing::PrintToString(sightings.front().f0);
  }
  std::vector<recorder::Line> lines(1);
  lines[0].sightings = {{3, 1, {}}, {3, 2, {}}};  // two places at once
  EXPECT_NO_THROW(recorder::encodeRuns(lines));
}

// Lines to round-trip: a checkpoint every 16 lines must not be a repeat even
// when its runs equal the line before's; lines without sightings keep the
// boxes' bases; a box far from the line before's needs a large difference.
std::vector<recorder::Line> trickyLines() {
  std::vector<recorder::Line> lines(40);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    recorder::Line& line = lines[i];
    line.text = "line " + std::to_string(i);
    if (i % 7 == 3) continue;  // no sightings
    std::uint16_t y = static_cast<std::uint16_t>(8 * (10 + 37 * i));
    line.sightings = {{2, 4, {65528, y, 800, 160}}, {9, 1, {8, y, 8, 160}}};  // equal runs on every line
  }
  return lines;
}

TEST(Encoding, RoundTripsThroughTheReadersDecoders) {
  auto lines = trickyLines();
  pack::Runs::Table table(recorder::encodeRuns(lines));
  pack::Runs::All all = table.all();
  std::vector<recorder::Box> expectedBoxes;
  std::size_t run = 0;
  ASSERT_EQ(all.counts.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(all.counts[i], static_cast<std::int32_t>(lines[i].sightings.size())) << "line " << i;
    for (const auto& s : lines[i].sightings) {
      EXPECT_EQ(all.runs[run].f0, s.f0);
      EXPECT_EQ(all.runs[run].n, s.n);
      expectedBoxes.push_back(s.box);
      ++run;
    }
  }
  auto content = pack::plain(recorder::encodeBoxes(lines));
  ASSERT_TRUE(content);
  auto boxes = pack::boxes(*content, all.counts);
  ASSERT_EQ(boxes.size(), expectedBoxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i], expectedBoxes[i]) << "sighting " << i;

  auto chunk = pack::TextChunks::Chunk::decode(recorder::encodeChunk(lines));
  ASSERT_TRUE(chunk);
  ASSERT_EQ(chunk->count(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(chunk->text(i), lines[i].text);
}

TEST(Encoding, LargeBlobsAreCompressedWhenThatPays) {
  recorder::Recording recording = recorder::Synthetic(5).recording(1, 1000.0, true);
  ASSERT_GT(recording.lines.size(), 100u);
  auto wrapped = recorder::encodeChunk(recording.lines);
  auto content = pack::plain(wrapped);
  ASSERT_TRUE(content);
  EXPECT_LT(wrapped.size(), content->size());
  auto chunk = pack::TextChunks::Chunk::decode(wrapped);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->text(7), recording.lines[7].text);

  auto times = pack::times(recorder::encodeTimes(recording.frames), static_cast<std::int64_t>(recording.frames.size()));
  ASSERT_EQ(times.size(), recording.frames.size());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], recording.frames[i].time);
}

}  // namespace
