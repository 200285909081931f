/*
 * Checks how placedSightings turns the text boxes of successive frames into lines, each with its
 * sightings and their rectangles. The broad table of cases runs through a helper that fills in
 * short input lists and reduces the result to text and frame runs, so that a case states only what
 * matters to it. Merging, box coordinates and short lists are tested by direct calls, because the
 * helper would drop or fill in just what those tests look at.
 */
#include "open/Placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace open_recordings {
namespace {

using Frames = std::vector<std::optional<std::vector<NumberedBox>>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

NumberedBox at(std::int64_t text, double x = 0.5, double y = 0.5) { return {text, {x, y, 0.1, 0.02}}; }
// The parameter is a plain vector, so boxes({}) yields an optional that holds an empty list. That
// is a different input from kNoText, which holds no list at all.
std::optional<std::vector<NumberedBox>> boxes(std::vector<NumberedBox> list) { return list; }
// A frame given as kNoText is passed over, and a run may span it. A frame given as boxes({}) ends
// the run: between two equal boxes the first gives (0, 3), the second (0, 1) and (2, 1).
const std::optional<std::vector<NumberedBox>> kNoText;

// A sighting reduced to its first frame index and the number of frames it spans. Skipped frames
// inside the span are counted, so a box in frames 0 and 2 around a frame without text gives (0,
// 3).
struct Run {
  std::int64_t f0;
  std::int64_t n;
  bool operator==(const Run&) const = default;
};
struct Line {
  std::string text;
  std::vector<Run> runs;
  bool operator==(const Line&) const = default;
};

struct Case {
  const char* name;  // the fault it would catch
  Frames frames;
  std::vector<double> times;        // defaults to 0, 1, 2, ...
  // In these cases 1 acts as a cut and 2 as a join that lets a run cross a long time gap. Both
  // also take effect on a frame without text, and a cut wins when both lie between the same two
  // boxes.
  std::vector<std::int64_t> links;  // defaults to 0
  std::vector<bool> fast;           // defaults to false
  std::vector<Line> expected;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print lines when
// a comparison fails, for example "A: (0, 1) (2, 1)".
std::ostream& operator<<(std::ostream& out, const Line& line) {
  out << line.text << ":";
  for (const Run& run : line.runs) out << " (" << run.f0 << ", " << run.n << ")";
  return out;
}

std::vector<Line> place(const Case& c, const std::vector<std::string>& texts) {
  std::size_t count = c.frames.size();
  std::vector<double> times = c.times;
  // Only missing entries are appended, each equal to its frame index, so default times are 1 apart
  // and stay well under the limit of 25.
  for (std::size_t i = times.size(); i < count; ++i) times.push_back(static_cast<double>(i));
  std::vector<std::int64_t> links = c.links;
  links.resize(count, 0);
  std::vector<bool> fast = c.fast;
  fast.resize(count, false);
  std::vector<Line> lines;
  for (const PlacedLine& placed : placedSightings(times, c.frames, texts, links, fast)) {
    // A non-fatal check is needed here because GoogleTest's ASSERT macros work only in functions
    // returning void.
    EXPECT_EQ(placed.sightings.size(), placed.rects.size()) << c.name;
    Line line{placed.text, {}};
    for (const Sighting& s : placed.sightings) line.runs.push_back({s.f0, s.n});
    lines.push_back(line);
  }
  return lines;
}

TEST(PlacementTest, FollowsTextsFromFrameToFrame) {
  const std::vector<std::string> texts = {"A", "B"};
  // Empty braces select the defaults listed in Case. With times 0, 30, 31 the gap of 30 breaks but
  // the gap of 1 does not, giving (0, 1) and (1, 2). In the drift case 0.504 is only 0.002 from
  // the second box but 0.004 from the first, so it starts anew. The cases of exactly 0.003 and
  // 0.005 start from 0.0 so that the subtraction adds no rounding error.
  const std::vector<Case> cases = {
      {"no frames at all", {}, {}, {}, {}, {}},
      {"frames without text rows", {kNoText, kNoText}, {}, {}, {}, {}},
      {"lines follow box order, not text numbers",
       {boxes({at(1), at(0, 0.1)})},
       {},
       {},
       {},
       {{"B", {{0, 1}}}, {"A", {{0, 1}}}}},
      {"one place over three frames", {boxes({at(0)}), boxes({at(0)}), boxes({at(0)})}, {}, {}, {}, {{"A", {{0, 3}}}}},
      {"a frame without text inside the span counts",
       {boxes({at(0)}), kNoText, boxes({at(0)})},
       {},
       {},
       {},
       {{"A", {{0, 3}}}}},
      {"a text row without boxes ends the sighting",
       {boxes({at(0)}), boxes({}), boxes({at(0)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {2, 1}}}}},
      {"a gap over 25 breaks",
       {boxes({at(0)}), boxes({at(0)}), boxes({at(0)})},
       {0, 30, 31},
       {},
       {},
       {{"A", {{0, 1}, {1, 2}}}}},
      {"a gap of exactly 25 does not break", {boxes({at(0)}), boxes({at(0)})}, {0, 25}, {}, {}, {{"A", {{0, 2}}}}},
      {"a NaN time breaks", {boxes({at(0)}), boxes({at(0)})}, {0, kNaN}, {}, {}, {{"A", {{0, 1}, {1, 1}}}}},
      {"a cut breaks despite a small gap",
       {boxes({at(0)}), boxes({at(0)}), boxes({at(0)})},
       {},
       {0, 1, 0},
       {},
       {{"A", {{0, 1}, {1, 2}}}}},
      {"a cut on a skipped frame without text breaks",
       {boxes({at(0)}), kNoText, boxes({at(0)})},
       {},
       {0, 1, 0},
       {},
       {{"A", {{0, 1}, {2, 1}}}}},
      {"a cut on the first frame is harmless", {boxes({at(0)}), boxes({at(0)})}, {}, {1, 0}, {}, {{"A", {{0, 2}}}}},
      {"a join bridges a long gap", {boxes({at(0)}), boxes({at(0)})}, {0, 100}, {0, 2}, {}, {{"A", {{0, 2}}}}},
      {"a join on a skipped frame bridges a long gap",
       {boxes({at(0)}), kNoText, boxes({at(0)})},
       {0, 1, 100},
       {0, 2, 0},
       {},
       {{"A", {{0, 3}}}}},
      {"a cut wins over a join",
       {boxes({at(0)}), kNoText, boxes({at(0)})},
       {},
       {0, 1, 2},
       {},
       {{"A", {{0, 1}, {2, 1}}}}},
      {"a join does not bridge a change of fast",
       {boxes({at(0)}), boxes({at(0)})},
       {0, 100},
       {0, 2},
       {false, true},
       {{"A", {{0, 1}, {1, 1}}}}},
      {"a change of fast breaks", {boxes({at(0)}), boxes({at(0)})}, {}, {}, {true, false}, {{"A", {{0, 1}, {1, 1}}}}},
      {"fast compares with the previous frame with text, not a skipped one",
       {boxes({at(0)}), kNoText, boxes({at(0)})},
       {},
       {},
       {true, false, true},
       {{"A", {{0, 3}}}}},
      {"x within 0.003 continues", {boxes({at(0, 0.5)}), boxes({at(0, 0.5029)})}, {}, {}, {}, {{"A", {{0, 2}}}}},
      {"x 0.0031 away starts anew",
       {boxes({at(0, 0.5)}), boxes({at(0, 0.5031)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {1, 1}}}}},
      {"x exactly 0.003 away starts anew",
       {boxes({at(0, 0.0)}), boxes({at(0, 0.003)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {1, 1}}}}},
      {"y within 0.005 continues",
       {boxes({at(0, 0.5, 0.5)}), boxes({at(0, 0.5, 0.4951)})},
       {},
       {},
       {},
       {{"A", {{0, 2}}}}},
      {"y 0.0051 away starts anew",
       {boxes({at(0, 0.5, 0.5)}), boxes({at(0, 0.5, 0.5051)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {1, 1}}}}},
      {"y exactly 0.005 away starts anew",
       {boxes({at(0, 0.5, 0.0)}), boxes({at(0, 0.5, 0.005)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {1, 1}}}}},
      {"a drift is measured from the first box",
       {boxes({at(0, 0.5)}), boxes({at(0, 0.502)}), boxes({at(0, 0.504)})},
       {},
       {},
       {},
       {{"A", {{0, 2}, {2, 1}}}}},
      {"a sighting not continued in one frame ends",
       {boxes({at(0)}), boxes({at(1)}), boxes({at(0)})},
       {},
       {},
       {},
       {{"A", {{0, 1}, {2, 1}}}, {"B", {{1, 1}}}}},
      {"a second box of the same place starts its own sighting",
       {boxes({at(0)}), boxes({at(0), at(0)})},
       {},
       {},
       {},
       {{"A", {{0, 2}, {1, 1}}}}},
      {"one box continuing two sightings merges them",
       {boxes({at(0)}), boxes({at(0), at(0)}), boxes({at(0)})},
       {},
       {},
       {},
       {{"A", {{0, 3}}}}},
      {"texts are compared by number, not place",
       {boxes({at(0)}), boxes({at(1)})},
       {},
       {},
       {},
       {{"A", {{0, 1}}}, {"B", {{1, 1}}}}},
      {"blank and unknown numbers never become lines", {boxes({at(-1), at(7), at(0)})}, {}, {}, {}, {{"A", {{0, 1}}}}},
      {"lines are ordered by their first sighting",
       {boxes({at(1)}), boxes({at(0), at(1)})},
       {},
       {},
       {},
       {{"B", {{0, 2}}}, {"A", {{1, 1}}}}},
  };
  // Vector equality also compares order, so a case fails if the right lines or runs come back in
  // the wrong sequence.
  for (const Case& c : cases) EXPECT_EQ(place(c, texts), c.expected) << c.name;
}

TEST(PlacementTest, MergeKeepsTheEarliestStartedSighting) {
  // Two sightings 0.005 apart start in frame 0; frame 1 continues them in the
  // opposite order, so the later one is listed first; frame 2's box lies
  // within tolerance of both. The one started first must survive, with its box.
  Frames frames = {boxes({at(0, 0.500), at(0, 0.505)}), boxes({at(0, 0.505), at(0, 0.500)}), boxes({at(0, 0.5025)})};
  // The starting boxes are 0.005 apart, beyond the x tolerance of 0.003, so they form two
  // sightings. The last box at 0.5025 is 0.0025 from each and continues both.
  auto lines = placedSightings({0, 1, 2}, frames, {"A"}, {0, 0, 0}, {false, false, false});
  // The fatal checks stop the test before an index could reach past the end of an empty list.
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].sightings.size(), 1u);
  EXPECT_EQ(lines[0].sightings[0].f0, 0);
  EXPECT_EQ(lines[0].sightings[0].n, 3);
  // Both candidates start in frame 0 and would span three frames, so the run alone cannot tell
  // them apart. Only the rectangle's x, 0.5 against 0.505, shows which one survived.
  EXPECT_EQ(lines[0].rects[0], (Rect{0.5, 0.5, 0.1, 0.02}));
}

TEST(PlacementTest, BoxCoordinatesComeFromTheFirstBox) {
  struct BoxCase {
    const char* name;
    Rect rect;
    std::uint16_t x, y, w, h;
  };
  // 6559.7 units round up to 6560, a multiple of 8: truncating would give 6552.
  const double roundsUp = 6559.7 / 52428;
  // The expected x and y include an offset of 0.125 before scaling by 52428, while width and
  // height are only scaled. Values are rounded, limited to the range and lowered to a multiple of
  // 8: a width of 0.25 gives 13107, then 13104. The rounding case subtracts 0.125 from x and y so
  // that all four values come to 6560.
  const std::vector<BoxCase> cases = {
      {"offset by 0.125 and scaled", {0, 0.875, 0.25, 0.5}, 6552, 52424, 13104, 26208},
      {"off screen to the left clamps to 0", {-0.2, 0, 0, 0}, 0, 6552, 0, 0},
      {"off screen to the right clamps to the top step", {1.2, 0, 0, 0}, 65528, 6552, 0, 0},
      {"a full width loses its low bits", {0, 0, 1, 1}, 6552, 6552, 52424, 52424},
      {"NaN goes to the top step", {kNaN, 0, kNaN, 0}, 65528, 6552, 65528, 0},
      {"rounds to nearest, not down", {roundsUp - 0.125, roundsUp - 0.125, roundsUp, roundsUp}, 6560, 6560, 6560, 6560},
      {"a negative size clamps to 0", {0, 0, -0.5, -1e300}, 6552, 6552, 0, 0},
  };
  for (const BoxCase& c : cases) {
    // The second box is within the x tolerance for ordinary numbers but has another x and size. If
    // later boxes altered the stored coordinates, the shift of 0.001, about 52 units, or the size
    // of 0.9 would show up.
    Frames frames = {boxes({{0, c.rect}}), boxes({{0, {c.rect.x + 0.001, c.rect.y, 0.9, 0.9}}})};
    auto lines = placedSightings({0, 1}, frames, {"A"}, {0, 0}, {false, false});
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const Sighting& s = lines[0].sightings.front();
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.w, s.h}), (std::vector<int>{c.x, c.y, c.w, c.h})) << c.name;
    EXPECT_EQ(s.line, 0) << c.name;
  }
}

TEST(PlacementTest, ToleratesListsShorterThanTheFrames) {
  Frames frames = {boxes({at(0)}), boxes({at(0)})};
  // Called directly because place() would pad the lists and hide the short input. Links and fast
  // are empty, and times covers only the first frame.
  auto lines = placedSightings({0}, frames, {"A"}, {}, {});
  ASSERT_EQ(lines.size(), 1u);
  // The second frame's missing time reads as NaN, which breaks the run.
  EXPECT_EQ(lines[0].sightings.size(), 2u);
}

}  // namespace
}  // namespace open_recordings
