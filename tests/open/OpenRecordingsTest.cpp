/*
 * Runs the reader of recordings that are not sealed yet against a small SQLite database, filled
 * row by row or by the recorder's own writer. A handle decodes a recording's rows into frames with
 * numbered texts, then places those as lines and sightings, and keeps both results for as long as
 * the recording's frame count and stamp stay the same. Many tests reach one result by two routes
 * and compare them: one pass against two steps, several recordings at once against one by one, a
 * handle that has already read against a new one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "RecentFixture.h"
#include "RecentWriter.h"
#include "open/DecodeFrames.h"
#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/OpenView.h"
#include "open/Placement.h"
#include "open/RecentReader.h"
#include "open/StreamedPlacement.h"
#include "open/TextCheck.h"

using open_recordings::decodeAndPlace;
using open_recordings::decodeFrames;
using open_recordings::FrameRowView;
using open_recordings::NumberedBox;
using open_recordings::OpenFrames;
using open_recordings::placedLines;
using open_recordings::RecentReader;
using open_recordings::Rect;
using open_recordings::someTextPasses;

namespace opentest {
namespace {

const Rect kR1{0.1, 0.2, 0.3, 0.04};
const Rect kR2{0.5, 0.6, 0.25, 0.03};
const Rect kR3{0.7, 0.8, 0.125, 0.02};

class OpenRecordingsTest : public RecentFixture {
 protected:
  // Recordings written by the recorder, a self-contained frame every fourth:
  // recording s has `frames` + 3s frames, each with "Inbox" and a line
  // "Line k" that counts up every third frame from k = s.
  void writeLines(const std::vector<std::int64_t>& segments, std::size_t frames) {
    recorder::RecentWriter writer(folder() / "kestrin-recent.sqlite", {.keyframeEvery = 4});
    for (std::int64_t segment : segments) {
      std::vector<recorder::Frame> written(frames + 3 * static_cast<std::size_t>(segment));
      for (std::size_t i = 0; i < written.size(); ++i) {
        written[i].time = static_cast<double>(i);
        written[i].boxes = Written{{"Inbox", kR1}, {"Line " + std::to_string(i / 3 + segment), kR2}};
      }
      writer.append(segment, written);
    }
  }
};

// A frame counts and has a time as soon as its row exists, whether or not its text has been
// written. Opening such a recording therefore succeeds and gives times without lines, and does not
// answer as if the recording were absent.
TEST_F(OpenRecordingsTest, FramesWithoutTextRowsHaveTimesButNoBoxes) {
  for (double time : {10.0, 12.0, 14.0}) addFrame(7, time);
  auto index = handle();
  auto frames = index->core().openRecordings().frames(7);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->count, 3);
  EXPECT_EQ(frames->times, (std::vector<double>{10, 12, 14}));
  // Three optionals without a value. A frame without a text row is thus told apart from one whose
  // text cannot be used, which gets an empty list in the next test.
  EXPECT_EQ(frames->boxes, (std::vector<std::optional<std::vector<NumberedBox>>>(3)));
  auto view = index->core().openRecordings().open(7);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->times, frames->times);
  EXPECT_TRUE(view->lines.empty());
  EXPECT_TRUE(view->sightings.empty());
}

TEST_F(OpenRecordingsTest, DecodesBothLayoutsWhateverTheRowOrder) {
  // Frame 0 is written against frame 1, which comes later in the rows.
  std::int64_t f0 = addFrame(7, 0);
  std::int64_t f1 = addFrame(7, 1);
  std::int64_t f2 = addFrame(7, 2);
  std::int64_t f3 = addFrame(7, 3);
  std::int64_t f4 = addFrame(7, 4);
  std::int64_t f5 = addFrame(7, 5, 0, 9);
  std::int64_t other = addFrame(8, 0);
  addText(other, selfContained({{"Elsewhere", kR1}}));
  const Written base = {{"Inbox", kR1}, {" Save ", kR2}};
  addText(f0, againstBase({{" Save ", kR2}, {"New", kR3}}, base), f1);
  addText(f1, selfContained(base), {}, true);
  addText(f2, againstBase({{" Save ", kR2}}, {{" Save ", kR2}}), f0);           // a base that has a base itself
  addText(f3, againstBase({{"Elsewhere", kR1}}, {{"Elsewhere", kR1}}), other);  // a base of another recording
  addText(f4, selfContained({{"Lost", kR1}}), {}, false, 999);                  // raw is not the decoded length
  addStoredText(f5, {1, 2, 3, 4}, 40, {}, false);                               // not a stream at all

  auto frames = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(frames);
  // Frame 5 alone is written with stamp 9, and the recording as a whole reports it.
  EXPECT_EQ(frames->stamp, 9);
  EXPECT_EQ(frames->count, 6);
  EXPECT_EQ(frames->fast, (std::vector<bool>{false, true, false, false, false, false}));
  using Boxes = std::vector<NumberedBox>;
  // Frame 0 takes "Save" (1) from its base and adds "New" (2). Frames 2 to 5 each have a text row
  // that cannot be used, so they hold an empty list and leave the other frames as they are.
  // "Elsewhere" and "Lost" get no number, and " Save " is numbered without its spaces.
  EXPECT_EQ(frames->boxes, (std::vector<std::optional<Boxes>>{Boxes{{1, kR2}, {2, kR3}}, Boxes{{0, kR1}, {1, kR2}},
                                                              Boxes{}, Boxes{}, Boxes{}, Boxes{}}));
  // Self-contained frames are numbered first, then the others in frame order.
  EXPECT_EQ(frames->texts.texts, (std::vector<std::string>{"Inbox", "Save", "New"}));
}

// The check that works on the rows must give the same answer as decoding them all and then asking
// each numbered text. A text it finds in a frame that decoding refuses would be a false hit, and a
// text it misses would hide a recording that has it.
TEST_F(OpenRecordingsTest, TextCheckOnTheRowsFindsWhatDecodingWouldNumber) {
  // The frames of DecodesBothLayoutsWhateverTheRowOrder: a frame whose base
  // comes later, a base with a base, a base of another recording, a wrong
  // raw length, bytes that are no stream; and a recording of blanks.
  std::int64_t f[6];
  for (int i = 0; i < 6; ++i) f[i] = addFrame(7, i);
  std::int64_t other = addFrame(8, 0);
  addText(other, selfContained({{"Elsewhere", kR1}}));
  const Written base = {{"Inbox", kR1}, {" Save ", kR2}};
  addText(f[0], againstBase({{" Save ", kR2}, {"New", kR3}}, base), f[1]);
  addText(f[1], selfContained(base));
  // "Deeper" here and "Borrowed" in the next frame are new texts stored in the frames' own rows,
  // but the frames are refused for their bases. A check that looked at new texts without looking
  // at the base would wrongly find them.
  addText(f[2], againstBase({{" Save ", kR2}, {"Deeper", kR3}}, {{" Save ", kR2}}), f[0]);
  addText(f[3], againstBase({{"Elsewhere", kR1}, {"Borrowed", kR2}}, {{"Elsewhere", kR1}}), other);
  addText(f[4], selfContained({{"Lost", kR1}}), {}, false, 999);
  addStoredText(f[5], {1, 2, 3, 4}, 40, {}, false);
  addText(addFrame(9, 0), selfContained({{" \t ", kR1}}));

  auto index = handle();
  for (std::int64_t segment : {7, 9}) {
    auto rows = index->core().openRecordings().frameRows(segment);
    ASSERT_TRUE(rows);
    auto decoded = decodeFrames(*rows);
    for (std::string probe : {"Inbox", "Save", " Save ", "New", "Deeper", "Borrowed", "Lost", ""}) {
      // The empty probe lets any text through, so it asks whether the recording has a numbered
      // text at all; recording 9, with its one blank text, is there for that. The probe " Save "
      // must find nothing, since texts are numbered without the spaces around them.
      auto test = [&](std::string_view text) { return probe.empty() || text == probe; };
      const auto& texts = decoded->texts.texts;
      EXPECT_EQ(someTextPasses(*rows, test), std::any_of(texts.begin(), texts.end(), test)) << segment << " " << probe;
    }
  }
}

TEST_F(OpenRecordingsTest, NewTextsAgainstABaseAreNumberedAfterSelfContainedOnesInFrameOrder) {
  // Frames 1 and 4 have their base before them, frame 2 after it; a text new
  // in frame 1 is also in the later self-contained frame 3.
  std::int64_t f[5];
  for (int i = 0; i < 5; ++i) f[i] = addFrame(7, i);
  const Written first = {{"Inbox", kR1}};
  const Written later = {{"Zeta", kR1}, {"Beta", kR2}};
  addText(f[0], selfContained(first));
  addText(f[1], againstBase({{"Inbox", kR1}, {"Beta", kR3}}, first), f[0]);
  addText(f[2], againstBase({{"Alpha", kR3}}, later), f[3]);
  addText(f[3], selfContained(later));
  addText(f[4], againstBase({{"Gamma", kR2}, {"Alpha", kR3}}, first), f[0]);

  auto frames = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(frames);
  // Frames 0 and 3 are self-contained and give Inbox 0, Zeta 1 and Beta 2. Then come the frames
  // with a base, in order: frame 1 finds Beta already numbered, frame 2 adds Alpha as 3 and frame
  // 4 adds Gamma as 4. Numbering in plain frame order would have put Beta before Zeta.
  EXPECT_EQ(frames->texts.texts, (std::vector<std::string>{"Inbox", "Zeta", "Beta", "Alpha", "Gamma"}));
  using Boxes = std::vector<NumberedBox>;
  EXPECT_EQ(frames->boxes,
            (std::vector<std::optional<Boxes>>{Boxes{{0, kR1}}, Boxes{{0, kR1}, {2, kR3}}, Boxes{{3, kR3}},
                                               Boxes{{1, kR1}, {2, kR2}}, Boxes{{4, kR2}, {3, kR3}}}));
}

TEST_F(OpenRecordingsTest, PlacingFramesAsTheyAreDecodedGivesWhatDecodingThenPlacingGives) {
  // Placed in one pass, a recording's texts are numbered as they come; the
  // frames and lines must still be those of decoding every frame first.
  const std::string precomposed = "Z\u00fcrich", decomposed = "Zu\u0308rich";
  // A recording to write, and whether decodeAndPlace is expected to manage it. Where it is not,
  // the test ends at the null result.
  struct Case {
    const char* name;
    std::function<void(std::int64_t segment)> write;
    bool onePass;
  };
  // A frame written against a self-contained frame with `between` others
  // after it: one pass keeps the boxes of the last few only.
  auto baseBack = [&](int between) {
    return [this, between](std::int64_t segment) {
      const Written base = {{"Inbox", kR1}};
      std::int64_t first = addFrame(segment, 0);
      addText(first, selfContained(base));
      // With 3 in between, the base is the fourth self-contained frame counted back from the one
      // that refers to it, and one pass still has its boxes. With 4 it is the fifth, and one pass
      // gives up. The two cases below stand on either side of that limit.
      for (int i = 1; i <= between; ++i) addText(addFrame(segment, i), selfContained({{"Other", kR2}}));
      addText(addFrame(segment, between + 1), againstBase({{"Inbox", kR1}, {"New", kR3}}, base), first);
    };
  };
  const std::vector<Case> cases = {
      {"a text new against a base, then in a self-contained frame in another spelling",
       [&](std::int64_t segment) {
         std::int64_t f0 = addFrame(segment, 0), f1 = addFrame(segment, 1), f2 = addFrame(segment, 2);
         std::int64_t f3 = addFrame(segment, 3);
         const Written first = {{"Inbox", kR1}};
         addText(f0, selfContained(first));
         // The decomposed spelling is met first, in a frame with a base, and the precomposed one
         // later in self-contained frame 3. Both count as one text, so one pass has to change the
         // spelling of a text it has already numbered. The spaces around the name vary as well and
         // must make no difference.
         addText(f1, againstBase({{"Inbox", kR1}, {decomposed, kR2}, {"Only new", kR3}}, first), f0);
         addText(f2, againstBase({{" " + precomposed, kR2}, {"Only new", kR3}}, first), f0);
         addText(f3, selfContained({{precomposed + " ", kR2}, {"Later", kR1}}));
       },
       true},
      {"frames without boxes of every kind, a blank text and a cut",
       [&](std::int64_t segment) {
         std::int64_t f0 = addFrame(segment, 0), f1 = addFrame(segment, 1), f2 = addFrame(segment, 2);
         std::int64_t f3 = addFrame(segment, 3), f4 = addFrame(segment, 4), f5 = addFrame(segment, 5, 1);
         std::int64_t f6 = addFrame(segment, 6), f7 = addFrame(segment, 7);
         addFrame(segment, 8);
         // Adding 100 keeps this helper recording, 102 here, away from the numbers 1 to 5 that the
         // cases themselves use.
         std::int64_t elsewhere = addFrame(segment + 100, 0);
         const Written base = {{"Inbox", kR1}, {" \t ", kR2}};
         addText(elsewhere, selfContained({{"Elsewhere", kR1}}));
         addText(f0, selfContained(base));
         addText(f1, againstBase({{"Inbox", kR1}, {"Draft", kR3}}, base), f0);
         addText(f2, againstBase({{"Inbox", kR1}}, {{"Inbox", kR1}}), f1);  // a base with a base
         addText(f3, againstBase({{"Elsewhere", kR1}}, {{"Elsewhere", kR1}}), elsewhere);
         addText(f4, selfContained({{"Lost", kR1}}), {}, false, 999);  // raw is not the decoded length
         // Frames 5 and 7 refer back to frame 0 across frames that gave no boxes, so those must
         // not disturb the boxes kept from it. Frame 5 is also the one written with a cut.
         addText(f5, againstBase({{"Inbox", kR1}, {"Draft", kR3}}, base), f0);
         addStoredText(f6, {1, 2, 3, 4}, 40, {}, false);
         addText(f7, againstBase({{"Inbox", kR1}, {"Draft", kR3}}, base), f0);
       },
       true},
      {"a frame before its base",
       [&](std::int64_t segment) {
         std::int64_t f0 = addFrame(segment, 0), f1 = addFrame(segment, 1);
         const Written base = {{"Inbox", kR1}};
         addText(f0, againstBase({{"Inbox", kR1}, {"New", kR2}}, base), f1);
         addText(f1, selfContained(base));
       },
       false},
      {"a base three self-contained frames back", baseBack(3), true},
      {"a base four self-contained frames back", baseBack(4), false},
  };
  // All cases go into one database, as recordings 1 to 5, before the handle is opened.
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].write(static_cast<std::int64_t>(i + 1));

  auto index = handle();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto rows = index->core().openRecordings().frameRows(static_cast<std::int64_t>(i + 1));
    ASSERT_TRUE(rows);
    // The two-step route is the reference: all frames are decoded first, then placed from their
    // complete boxes and texts. The one-pass route below starts from the same rows, so a
    // difference can only come from how they are handled.
    auto frames = decodeFrames(*rows);
    auto lines = placedLines(frames->times, frames->boxes, frames->texts.texts, frames->links, frames->fast);
    auto placement = decodeAndPlace(*rows);
    // Null means that the recording cannot be done in one pass, which is an expected outcome and
    // not an error. Both directions are checked, so a limit that moves either way shows here.
    ASSERT_EQ(placement != nullptr, cases[i].onePass);
    if (!placement) continue;
    auto streamed = placement->finish();
    ASSERT_TRUE(streamed);
    const OpenFrames& got = *streamed->first;
    // The one-pass result says through withBoxes that its boxes were not kept. Without that flag
    // an empty list could be taken for a recording without text.
    EXPECT_FALSE(got.withBoxes);
    EXPECT_TRUE(got.boxes.empty());
    // The numbers must be those of the two-step route. In the first case that is Inbox, the
    // precomposed name, Later, Only new: "Later" comes from a self-contained frame and goes before
    // "Only new", although one pass meets it two frames after.
    EXPECT_EQ(got.texts.texts, frames->texts.texts);
    EXPECT_EQ(got.times, frames->times);
    EXPECT_EQ(got.links, frames->links);
    EXPECT_EQ(got.fast, frames->fast);
    EXPECT_EQ(got.stamp, frames->stamp);
    EXPECT_EQ(got.count, frames->count);
    EXPECT_EQ(streamed->second.lines, lines.lines);
    EXPECT_EQ(streamed->second.sightings, lines.sightings);
    EXPECT_EQ(streamed->second.rects, lines.rects);
  }
  // The spellings the recording keeps: a self-contained frame's wins.
  EXPECT_EQ(index->core().openRecordings().open(1)->lines,
            (std::vector<std::string>{"Inbox", precomposed, "Only new", "Later"}));
}

// Guards the numbering against mistaking a text for the one that stood in its place a frame
// earlier. "Save" and "Saved", like "Draft" and "Drafts", start the same, so a comparison that
// stops at the shorter length would hand out the old number.
TEST_F(OpenRecordingsTest, TextsRepeatedOrChangedInPlaceKeepTheirOwnNumbers) {
  // Texts seen in the same place as in the frame before, changed in place
  // (to a longer text starting the same), swapped, moved down by a text
  // above them, and new against a base.
  std::int64_t f[7];
  for (int i = 0; i < 7; ++i) f[i] = addFrame(7, i);
  const Written swapped = {{"Saved", kR1}, {"Inbox", kR2}};
  addText(f[0], selfContained({{"Inbox", kR1}, {"Save", kR2}}));
  addText(f[1], selfContained({{"Inbox", kR1}, {"Saved", kR2}}));
  addText(f[2], selfContained(swapped));
  addText(f[3], againstBase({{"Draft", kR1}, {"Inbox", kR2}}, swapped), f[2]);
  addText(f[4], againstBase({{"Drafts", kR1}, {"Inbox", kR2}}, swapped), f[2]);
  addText(f[5], againstBase({{"Drafts", kR3}}, swapped), f[2]);
  addText(f[6], selfContained({{"New", kR1}, {"Inbox", kR2}, {"Saved", kR3}}));

  auto frames = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(frames);
  // "New" is 3 although it first appears in the last frame, because that frame is self-contained.
  // "Draft" and "Drafts" are new against a base in frames 3 and 4 and follow as 4 and 5.
  EXPECT_EQ(frames->texts.texts, (std::vector<std::string>{"Inbox", "Save", "Saved", "New", "Draft", "Drafts"}));
  using Boxes = std::vector<NumberedBox>;
  EXPECT_EQ(frames->boxes, (std::vector<std::optional<Boxes>>{Boxes{{0, kR1}, {1, kR2}}, Boxes{{0, kR1}, {2, kR2}},
                                                              Boxes{{2, kR1}, {0, kR2}}, Boxes{{4, kR1}, {0, kR2}},
                                                              Boxes{{5, kR1}, {0, kR2}}, Boxes{{5, kR3}},
                                                              Boxes{{3, kR1}, {0, kR2}, {2, kR3}}}));
}

// Ties the reader to the real writer, where the tests above build their rows by hand. A change of
// the stored format on one side alone would show here.
TEST_F(OpenRecordingsTest, ReadsWhatTheRecorderWrites) {
  // Self-contained every third text frame, references to unchanged boxes in
  // between, and a frame whose text was not read yet.
  std::vector<recorder::Frame> written(9);
  for (std::size_t i = 0; i < written.size(); ++i) {
    written[i].time = static_cast<double>(i);
    if (i == 4) continue;
    // The division makes neighbours share a text: frames 2 and 3 both hold "Frame 1", while frame
    // 5 starts "Frame 2". The recorder so gets boxes that stay and boxes that are new.
    written[i].boxes = Written{{"Inbox", kR1}, {" Save ", kR2}, {"Frame " + std::to_string(i / 2), kR3}};
  }
  recorder::RecentWriter writer(folder() / "kestrin-recent.sqlite", {.keyframeEvery = 3});
  writer.append(7, written);

  auto frames = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->boxes.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Frame 4 must come back without a value, not as an empty list. The index goes into the
    // message because the loop covers nine frames.
    ASSERT_EQ(frames->boxes[i].has_value(), written[i].boxes.has_value()) << i;
    if (!written[i].boxes) continue;
    Written read;
    for (const NumberedBox& box : *frames->boxes[i]) read.push_back({frames->texts.texts.at(box.text), box.rect});
    Written expected = *written[i].boxes;
    // The reader numbers texts without the spaces around them, so the expected text differs from
    // the written " Save ".
    expected[1].text = "Save";
    EXPECT_EQ(read, expected) << i;
  }
}

TEST_F(OpenRecordingsTest, PreparingSeveralAtOnceGivesWhatOneByOneGives) {
  // Recordings 1 to 4 written by the recorder; 5 has no frames; 2 is asked
  // for twice.
  writeLines({1, 2, 3, 4}, 12);
  // Naming 2 twice checks that a repeated recording does no harm, and 5 that one without frames
  // leaves no entry behind while the others are still prepared.
  const std::vector<std::int64_t> segments = {1, 2, 3, 4, 5, 2};

  auto oneByOne = handle();
  auto together = handle();
  // With false, prepare is asked for decoded frames; the second call, with true, is asked for
  // placed views. The results are looked up in the kept maps, since calling frames or open could
  // read a recording that prepare had left out.
  together->core().openRecordings().prepare(segments, false);
  for (std::int64_t segment : segments) {
    auto expected = oneByOne->core().openRecordings().frames(segment);
    auto kept = together->core().openRecordings().keptFrames().find(segment);
    ASSERT_EQ(kept != together->core().openRecordings().keptFrames().end(), expected != nullptr) << segment;
    if (!expected) continue;
    EXPECT_EQ(kept->second->boxes, expected->boxes) << segment;
    EXPECT_EQ(kept->second->texts.texts, expected->texts.texts) << segment;
    // Compares the pointers, not the contents: an equal set of frames read a second time would
    // fail.
    EXPECT_EQ(together->core().openRecordings().frames(segment), kept->second) << "kept, not read again";
  }
  together->core().openRecordings().prepare(segments, true);
  for (std::int64_t segment : segments) {
    auto expected = oneByOne->core().openRecordings().open(segment);
    auto kept = together->core().openRecordings().keptViews().find(segment);
    ASSERT_EQ(kept != together->core().openRecordings().keptViews().end(), expected != nullptr) << segment;
    if (!expected) continue;
    EXPECT_EQ(kept->second->lines, expected->lines) << segment;
    EXPECT_EQ(kept->second->sightings, expected->sightings) << segment;
  }
}

TEST_F(OpenRecordingsTest, ReadingAndPlacingSeveralAtOnceGivesWhatOneByOneGives) {
  // Several recordings read, decoded and placed on parallel threads, each
  // thread reading on a connection of its own: with no check, with a check
  // that a text near the end of some recordings passes (the rows read
  // before it are kept, then placed) and none of the others, and with the
  // handle's states of every recording made different from the file's, as
  // when the recorder writes while the handle reads, so that the helpers'
  // connections find them changed and the handle reads them itself.
  writeLines({1, 2, 3, 4, 6}, 20);
  const std::vector<std::int64_t> segments = {1, 2, 3, 4, 5, 6};
  auto oneByOne = handle();
  const std::function<bool(std::string_view)> check = [](std::string_view text) { return text == "Line 11"; };

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A new handle for each round, so that nothing kept in one round can answer in the next. The
    // handle that reads one by one is shared, as the file does not change.
    auto together = handle();
    if (round == 2) {
      for (std::int64_t segment : segments) {
        // The true state with the stamp raised by one. A connection of its own refuses to read a
        // recording in a state that is not the file's, as the next test shows, so this round has
        // to get its results by the handle's own reading.
        if (auto frames = oneByOne->core().openRecordings().frames(segment))
          together->core().openRecordings().assumeState(segment, frames->count, frames->stamp + 1);
      }
    }
    std::vector<bool> prepared =
        together->core().openRecordings().prepare(segments, true, round == 1 ? &check : nullptr);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      auto expected = oneByOne->core().openRecordings().open(segments[i]);
      // One arm of the conditional is a temporary, so the result is a copy in either case, and the
      // const reference keeps that copy alive to the end of the loop body.
      const auto& texts =
          expected ? oneByOne->core().openRecordings().frames(segments[i])->texts.texts : std::vector<std::string>();
      bool passes = round != 1 || std::any_of(texts.begin(), texts.end(), check);
      // False stands for two things: recording 5, which has no frames, and in round 1 a recording
      // where no text passes the check. A recording that is prepared must have its view kept,
      // which the lines below rely on.
      ASSERT_EQ(prepared[i], expected && passes) << segments[i];
      if (!prepared[i]) continue;
      auto kept = together->core().openRecordings().keptViews().find(segments[i]);
      ASSERT_NE(kept, together->core().openRecordings().keptViews().end()) << segments[i];
      EXPECT_EQ(kept->second->lines, expected->lines) << segments[i];
      EXPECT_EQ(kept->second->sightings, expected->sightings) << segments[i];
      EXPECT_EQ(kept->second->rects, expected->rects) << segments[i];
      EXPECT_EQ(kept->second->times, expected->times) << segments[i];
      EXPECT_EQ(together->core().openRecordings().frames(segments[i])->texts.texts, texts) << segments[i];
    }
  }
}

// The count and the stamp that a handle saw name a state of the recording. The reader hands out
// rows for exactly that state or reports failure, so rows of two different states are not mixed
// when the recorder writes in between.
TEST_F(OpenRecordingsTest, AConnectionOfItsOwnReadsARecordingOnlyInTheStateTheHandleSaw) {
  recorder::RecentWriter writer(folder() / "kestrin-recent.sqlite", {.keyframeEvery = 3});
  std::vector<recorder::Frame> written(5);
  for (std::size_t i = 0; i < written.size(); ++i) {
    written[i].time = static_cast<double>(i);
    written[i].boxes = Written{{"Frame " + std::to_string(i), kR1}};
  }
  writer.append(7, written);
  auto before = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(before);
  auto reader = RecentReader::open((folder() / "kestrin-recent.sqlite").string());
  ASSERT_TRUE(reader);
  // Gives no value when the read is refused, which keeps a refusal apart from a read that finds no
  // rows. The callback returns true after each row to get the next one.
  auto rowsRead = [&](std::int64_t count, std::int64_t stamp) -> std::optional<std::vector<double>> {
    std::vector<double> times;
    bool read = reader->read(7, count, stamp, [&](const FrameRowView& row) {
      times.push_back(row.time);
      return true;
    });
    if (!read) return std::nullopt;
    return times;
  };
  EXPECT_EQ(rowsRead(before->count, before->stamp), before->times);
  // A read given up on by an exception ends all the same: else the
  // connection would go on seeing the file as it was then.
  EXPECT_THROW(reader->read(7, before->count, before->stamp,
                            [](const FrameRowView&) -> bool { throw std::runtime_error("given up"); }),
               std::runtime_error);

  writer.append(7, written);  // the recorder goes on
  auto after = handle()->core().openRecordings().frames(7);
  // Makes sure that the recording really grew; with an unchanged count the refusal expected below
  // would prove nothing.
  ASSERT_TRUE(after && after->count > before->count);
  EXPECT_EQ(rowsRead(before->count, before->stamp), std::nullopt);
  EXPECT_EQ(rowsRead(after->count, after->stamp), after->times);
  // The right count with a stamp one too high is refused as well, so the two are compared
  // separately and the count alone is not enough.
  EXPECT_EQ(rowsRead(after->count, after->stamp + 1), std::nullopt);
}

TEST_F(OpenRecordingsTest, OpenFlattensLinesAndSightings) {
  std::int64_t f0 = addFrame(7, 0);
  std::int64_t f1 = addFrame(7, 1);
  addFrame(7, 2);
  std::int64_t f3 = addFrame(7, 40);
  addText(f0, selfContained({{"Inbox", kR1}, {"Save", kR2}}));
  addText(f1, againstBase({{"Inbox", kR1}}, {{"Inbox", kR1}, {"Save", kR2}}), f0);
  addText(f3, selfContained({{"Inbox", kR1}}));

  auto view = handle()->core().openRecordings().open(7);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frames, 4);
  EXPECT_EQ(view->times, (std::vector<double>{0, 1, 2, 40}));
  EXPECT_EQ(view->lines, (std::vector<std::string>{"Inbox", "Save"}));
  std::vector<std::vector<std::int64_t>> sightings;  // line, f0, n
  for (const auto& s : view->sightings) sightings.push_back({s.line, s.f0, s.n});
  // Inbox is seen in frames 0 and 1, which gives {0, 0, 2}, and again in frame 3, which gives {0,
  // 3, 1}. Save is seen once, in frame 0. The second number is the index of a frame and not its
  // time: the last frame has index 3 and time 40. Sightings are ordered by line first, and rects
  // holds one entry for each in the same order.
  EXPECT_EQ(sightings, (std::vector<std::vector<std::int64_t>>{{0, 0, 2}, {0, 3, 1}, {1, 0, 1}}));
  EXPECT_EQ(view->rects, (std::vector<Rect>{kR1, kR1, kR2}));
}

// A handle that placed a recording goes on from there when frames are
// appended; what it answers must be what a new handle reads from scratch,
// also where the new frames change what was placed before.
TEST_F(OpenRecordingsTest, GrownRecordingsPlaceAsAFreshReadDoes) {
  const std::string precomposed = "Z\u00fcrich", decomposed = "Zu\u0308rich";
  const Written first = {{"Inbox", kR1}, {"Save", kR2}};
  // What is appended once the handle has placed the recording. The second argument is the row of
  // frame 0, for frames that refer to it or rewrite it.
  struct Case {
    const char* name;
    std::function<void(std::int64_t segment, std::int64_t base)> grow;
  };
  const std::vector<Case> cases = {
      {"a sighting goes on", [&](std::int64_t s, std::int64_t) { addText(addFrame(s, 2), selfContained(first)); }},
      {"a new text against the old base",
       [&](std::int64_t s, std::int64_t base) {
         addText(addFrame(s, 2), againstBase({{"Inbox", kR1}, {"Draft", kR3}}, first), base);
       }},
      {"a cut starts new sightings",
       [&](std::int64_t s, std::int64_t) { addText(addFrame(s, 2, 1), selfContained(first)); }},
      {"a frame without a text row, then a gap",
       [&](std::int64_t s, std::int64_t) {
         addFrame(s, 2);
         addText(addFrame(s, 90), selfContained({{"Save", kR2}}));
       }},
      {"a self-contained frame respells a text met against a base and numbers it first",
       [&](std::int64_t s, std::int64_t) {
         // The handle has placed the decomposed spelling from frame 1. The appended frame is
         // self-contained and its spelling wins, so a line that is already placed has to change
         // its text.
         addText(addFrame(s, 2), selfContained({{precomposed, kR3}}));
       }},
      {"a base let go of: not placed in one pass",
       [&](std::int64_t s, std::int64_t base) {
         // Together with frame 0 these make five self-contained frames, one more than a single
         // pass can look back over. The handle cannot simply go on from what it has and must still
         // answer like a new one.
         for (int i = 0; i < 4; ++i) addText(addFrame(s, 2 + i), selfContained({{"Other", kR3}}));
         addText(addFrame(s, 6), againstBase({{"Inbox", kR1}, {"Late", kR3}}, first), base);
       }},
      {"an old frame's text rewritten as one is appended (same stamp)",
       [&](std::int64_t s, std::int64_t base) {
         // Going on from the old frames would keep "Inbox" and "Save" in frame 0, where the file
         // now says "Rewritten". The frame count grows as usual, so nothing in the count or the
         // stamp tells this case from a plain append.
         addText(base, selfContained({{"Rewritten", kR1}}));
         addText(addFrame(s, 2), selfContained(first));
       }},
  };
  std::vector<std::int64_t> bases;
  // All cases start from the same two frames: frame 0, self-contained, and frame 1, written
  // against it with a new text. What the cases add starts at time 2.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto segment = static_cast<std::int64_t>(i + 1);
    bases.push_back(addFrame(segment, 0));
    addText(bases.back(), selfContained(first));
    addText(addFrame(segment, 1), againstBase({{"Inbox", kR1}, {decomposed, kR3}}, first), bases.back());
  }
  auto warm = handle();
  // Has the handle place each recording while it is still short; otherwise there would be nothing
  // to go on from, and both handles below would read from scratch.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(warm->core().openRecordings().open(static_cast<std::int64_t>(i + 1)));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].grow(static_cast<std::int64_t>(i + 1), bases[i]);
  auto fresh = handle();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto segment = static_cast<std::int64_t>(i + 1);
    // Goes through prepare, so that the open call after it can take the view already made. The
    // fresh handle calls open directly.
    warm->core().openRecordings().prepare({segment}, true);
    auto grown = warm->core().openRecordings().open(segment);
    auto read = fresh->core().openRecordings().open(segment);
    ASSERT_TRUE(grown && read);
    EXPECT_GT(grown->frames, 2);
    EXPECT_EQ(grown->frames, read->frames);
    EXPECT_EQ(grown->stamp, read->stamp);
    EXPECT_EQ(grown->times, read->times);
    EXPECT_EQ(grown->lines, read->lines);
    EXPECT_EQ(grown->sightings, read->sightings);
    EXPECT_EQ(grown->rects, read->rects);
    // The lines could match while the numbering behind them differs, so the texts are compared in
    // their order of numbers too. Frames appended later depend on those numbers.
    EXPECT_EQ(warm->core().openRecordings().keptFrames().at(segment)->texts.texts,
              fresh->core().openRecordings().keptFrames().at(segment)->texts.texts);
  }
}

// The rows of `sql` on the handle's connection, each its columns' text
// joined by '|'; the error message as the only row when it fails.
std::vector<std::string> answer(AgentIndex& index, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> rows;
  int rc = sqlite3_prepare_v2(index.core().db(), sql.c_str(), -1, &statement, nullptr);
  // When the statement cannot be prepared it stays null, the loop is skipped and rc still holds
  // that error. Otherwise rc ends as the result of the last step, so the single test after the
  // loop covers both failures.
  while (statement && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // SQLite gives a null pointer for a NULL value, and its text is valid just until the next
      // step, so it is copied into the row at once.
      const auto* text = sqlite3_column_text(statement, c);
      row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  // An error replaces the rows collected so far, so a query that fails midway does not look like a
  // short answer. The message is fetched before the statement is finalized.
  if (rc != SQLITE_DONE) rows = {std::string("error: ") + sqlite3_errmsg(index.core().db())};
  sqlite3_finalize(statement);
  return rows;
}

// A warm handle remembers what a query matched in an open recording's lines;
// once the recording changes, the same query must find what a fresh handle
// finds, never the lines it remembered.
TEST_F(OpenRecordingsTest, ARepeatedQueryFindsTheLinesOfAChangedRecording) {
  const Written first = {{"Inbox", kR1}, {"Invoice 1", kR2}};
  std::int64_t base = addFrame(7, 0);
  addText(base, selfContained(first));
  addText(addFrame(7, 1), againstBase({{"Inbox", kR1}, {"Invoice 1", kR3}}, first), base);
  // "end" is a keyword in SQL and needs the quotes. The ordering makes the answers of two handles
  // comparable row by row.
  const std::string sql = "SELECT line, start, \"end\", text FROM screen_text('invoice') ORDER BY start, line";
  auto warm = handle();
  const auto before = answer(*warm, sql);
  ASSERT_EQ(before.size(), 2u) << "\"Invoice 1\" seen in two places";
  auto view = warm->core().openRecordings().currentView(7);
  // Shows that there is something remembered to go stale. Without it the comparisons below could
  // pass simply because nothing was kept.
  ASSERT_TRUE(view && view->matched.find("invoice")) << "the view remembers what the query matched";
  EXPECT_EQ(answer(*warm, sql), before) << "asked again, unchanged";

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a frame with a new matching line",
       [&] {
         addText(addFrame(7, 2), selfContained({{"Inbox", kR1}, {"Invoice 2", kR2}}));
       }},
      {"a frame against the old base, the first line gone",
       [&] {
         addText(addFrame(7, 3), againstBase({{"Inbox", kR1}, {"Invoice 3", kR3}}, first), base);
       }},
      {"an old frame's text rewritten as one is appended (same stamp)",
       [&] {
         addText(base, selfContained({{"Invoice 0", kR1}}));
         addText(addFrame(7, 4), selfContained({{"Inbox", kR1}}));
       }},
  };
  auto previous = before;
  // The changes add up in one recording, with new frames at times 2, 3 and 4, so the handle starts
  // each round with what it remembered from the round before.
  for (const Case& c : cases) {
    c.change();
    auto got = answer(*warm, sql);
    EXPECT_EQ(got, answer(*handle(), sql)) << c.name;
    EXPECT_NE(got, previous) << c.name << ": the change must show in the answer";
    previous = got;
  }
}

// Opening a recording keeps its frames without boxes, which is enough for the view. A later call
// for the frames must notice this and decode again, and must not hand out the kept set as if the
// recording had no text.
TEST_F(OpenRecordingsTest, FramesPlacedWithoutKeepingBoxesAreDecodedAgainWhenAskedFor) {
  std::int64_t f0 = addFrame(7, 0);
  std::int64_t f1 = addFrame(7, 1);
  const Written base = {{"Inbox", kR1}, {"Save", kR2}};
  addText(f0, selfContained(base));
  addText(f1, againstBase({{"Inbox", kR1}, {"Draft", kR3}}, base), f0);

  auto index = handle();
  auto view = index->core().openRecordings().open(7);
  ASSERT_TRUE(view);
  ASSERT_TRUE(index->core().openRecordings().keptFrames().contains(7));
  EXPECT_FALSE(index->core().openRecordings().keptFrames().at(7)->withBoxes);
  EXPECT_EQ(index->core().openRecordings().open(7), view) << "kept while the recording is unchanged";

  auto frames = index->core().openRecordings().frames(7);
  auto expected = handle()->core().openRecordings().frames(7);
  ASSERT_TRUE(frames && expected);
  EXPECT_TRUE(frames->withBoxes);
  EXPECT_EQ(frames->boxes, expected->boxes);
  EXPECT_EQ(frames->texts.texts, expected->texts.texts);
  EXPECT_EQ(index->core().openRecordings().frames(7), frames) << "kept once decoded";
  // Compared by content and not by pointer, since decoding the frames again may have replaced the
  // view.
  auto again = index->core().openRecordings().open(7);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->lines, view->lines);
  EXPECT_EQ(again->sightings, view->sightings);
}

TEST_F(OpenRecordingsTest, KeepsTheRecordWhileTheRecordingIsUnchanged) {
  std::int64_t f0 = addFrame(7, 0);
  addText(f0, selfContained({{"Inbox", kR1}}));
  auto index = handle();
  auto frames = index->core().openRecordings().frames(7);
  // Frames first, then the view: the frames with boxes must survive the placing, as the pointer
  // comparison below expects the very same set.
  auto view = index->core().openRecordings().open(7);
  ASSERT_TRUE(frames && view);

  // A change that leaves (count, stamp) alone is not read.
  addText(f0, selfContained({{"Changed", kR1}}));
  EXPECT_EQ(index->core().openRecordings().frames(7), frames);
  EXPECT_EQ(index->core().openRecordings().open(7), view);
  EXPECT_EQ(view->lines, std::vector<std::string>{"Inbox"});
}

TEST_F(OpenRecordingsTest, RebuildsWhenTheRecordingChanges) {
  struct Case {
    const char* name;
    std::function<void(std::int64_t frame)> change;
  };
  // Each change also rewrites the text, which only a rebuild can see.
  const std::vector<Case> cases = {
      {"a new frame",
       [this](std::int64_t frame) {
         addText(frame, selfContained({{"Changed", kR1}}));
         addFrame(7, 1);
       }},
      {"a higher stamp",
       [this](std::int64_t frame) {
         addText(frame, selfContained({{"Changed", kR1}}));
         exec("UPDATE frames SET stamp = 2");
       }},
  };
  // Both tables are emptied and a new handle is opened for each case, so the recording starts
  // again with one frame and nothing kept.
  for (const Case& c : cases) {
    exec("DELETE FROM frames; DELETE FROM frame_text;");
    std::int64_t f0 = addFrame(7, 0);
    addText(f0, selfContained({{"Inbox", kR1}}));
    auto index = handle();
    auto view = index->core().openRecordings().open(7);
    ASSERT_TRUE(view) << c.name;
    c.change(f0);
    // The stale view is dropped as soon as the frames are read again.
    auto frames = index->core().openRecordings().frames(7);
    // The frames are asked for before the view, and reading them must already remove the old view;
    // otherwise new frames and an old view would be kept side by side.
    EXPECT_FALSE(index->core().openRecordings().keptViews().count(7)) << c.name;
    auto placed = index->core().openRecordings().open(7);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_NE(placed, view) << c.name;
    EXPECT_EQ(placed->lines, std::vector<std::string>{"Changed"}) << c.name;
    // Opening places the frames that were just read and leaves them in place, instead of reading
    // the recording once more.
    EXPECT_EQ(index->core().openRecordings().keptFrames().at(7), frames) << c.name;
  }
}

TEST_F(OpenRecordingsTest, ForgetsARecordingWhoseFramesAreGone) {
  std::int64_t f0 = addFrame(7, 0);
  addText(f0, selfContained({{"Inbox", kR1}}));
  auto index = handle();
  ASSERT_TRUE(index->core().openRecordings().open(7));
  // The text row stays in the database; a recording exists through its frames alone.
  exec("DELETE FROM frames");
  EXPECT_FALSE(index->core().openRecordings().open(7));
  // The kept entries have to go too, and not just the answer, or results of a recording that is
  // gone would stay in memory and could be handed out later.
  EXPECT_FALSE(index->core().openRecordings().keptFrames().count(7));
  EXPECT_FALSE(index->core().openRecordings().keptViews().count(7));
}

TEST_F(OpenRecordingsTest, ListsRecordingsNotMarkedSealed) {
  for (std::int64_t segment : {3, 4, 5, 6}) addFrame(segment, 0);
  index().markSegment(4, false);
  index().markSegment(5, true);
  // This local name hides the fixture's index() from here on, which is why the call further down
  // is written with this->.
  auto index = handle();
  auto open = index->core().openRecordings().list();
  // The order of the list is not part of what is promised here, so it is sorted before each
  // comparison.
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::int64_t>{3, 4, 6}));  // 3 and 6 are not in segments at all

  // The same handle sees each database change: a recording sealed in the
  // index, a new one begun in the open recordings' database.
  this->index().markSegment(6, true);
  open = index->core().openRecordings().list();
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::int64_t>{3, 4}));
  addFrame(8, 0);
  open = index->core().openRecordings().list();
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::int64_t>{3, 4, 8}));
}

TEST_F(OpenRecordingsTest, NothingWithoutARecentDatabase) {
  // Puts recording 7 into the database before it is removed, so the empty answers below come from
  // the missing file and not from a recording that never existed.
  addFrame(7, 0);
  std::filesystem::remove(folder() / "kestrin-recent.sqlite");
  // The index still opens without the database of open recordings. That is an ordinary state,
  // reported through hasRecent, in which the queries give empty results and do not fail.
  auto index = AgentIndex::open(folder().str());
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->hasRecent());
  EXPECT_TRUE(index->core().openRecordings().list().empty());
  EXPECT_FALSE(index->core().openRecordings().frames(7));
  EXPECT_FALSE(index->core().openRecordings().open(7));
}

}  // namespace
}  // namespace opentest
