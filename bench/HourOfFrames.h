// HourOfFrames: one open recording of an hour as the open-recording
// benchmarks use it: 1800 frames, one every 2 seconds, 80 boxes each. A
// screen of 80 lines in which each line's text changes now and then (5% a
// frame), the whole screen scrolls every 100 frames, and every 50th frame has
// no text row yet.
//
// Two ways for the boxes to move:
// - steady: a line's box keeps its rectangle exactly until its text changes
//   or the screen scrolls (the same pixels read the same way), and is then
//   placed a little off (within half a thousandth of the screen), as a
//   recogniser does with new text. The recorder stores unchanged boxes as
//   references to its base frame.
// - jittery: every box is a little off in every frame, so no box is ever the
//   same as in the frame before and every frame text carries all its texts:
//   the worst case for reading open recordings.
//
// Header-only, shared by the benchmark programs of this folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Model.h"
#include "open/NumberedBox.h"

namespace bench {

inline constexpr int kHourFrames = 1800;
inline constexpr int kBoxesPerFrame = 80;

// The recording as placement takes it: boxes numbered by text.
struct HourOfFrames {
  std::vector<double> times;
  std::vector<std::optional<std::vector<open_recordings::NumberedBox>>> frames;
  std::vector<std::string> texts;
  std::vector<std::int64_t> links;
  std::vector<bool> fast;
};

enum class Motion { steady, jittery };

inline const char* motionName(Motion motion) { return motion == Motion::steady ? "steady" : "jittery"; }

// `newText(n)` gives the n-th distinct text shown (n from 0); `start` is the
// first frame's time.
inline HourOfFrames hourOfFrames(std::uint32_t seed, const std::function<std::string(std::size_t)>& newText,
                                 double start = 0, Motion motion = Motion::steady) {
  HourOfFrames r;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::int64_t> shown(kBoxesPerFrame);
  std::vector<open_recordings::Rect> placed(kBoxesPerFrame);
  auto next = [&] {
    r.texts.push_back(newText(r.texts.size()));
    return static_cast<std::int64_t>(r.texts.size() - 1);
  };
  double scroll = 0;
  auto place = [&](int b) {
    double y = 0.01 + 0.012 * b + scroll;
    placed[static_cast<std::size_t>(b)] = {0.05 + jitter(random), y + jitter(random), 0.4, 0.01};
  };
  for (int b = 0; b < kBoxesPerFrame; ++b) {
    shown[static_cast<std::size_t>(b)] = next();
    place(b);
  }
  for (int f = 0; f < kHourFrames; ++f) {
    r.times.push_back(start + 2.0 * f);
    r.links.push_back(0);
    r.fast.push_back(false);
    if (f % 50 == 49) {
      r.frames.emplace_back();
      continue;
    }
    bool scrolled = f % 100 == 99;
    if (scrolled) scroll = scroll == 0 ? 0.02 : 0;
    std::vector<open_recordings::NumberedBox> boxes;
    boxes.reserve(kBoxesPerFrame);
    for (int b = 0; b < kBoxesPerFrame; ++b) {
      auto at = static_cast<std::size_t>(b);
      bool changed = percent(random) < 5;
      if (changed) shown[at] = next();
      if (changed || scrolled || motion == Motion::jittery) place(b);
      boxes.push_back({shown[at], placed[at]});
    }
    r.frames.emplace_back(std::move(boxes));
  }
  return r;
}

// The recording as the recorder stores it: its boxes with their texts.
inline std::vector<recorder::Frame> written(const HourOfFrames& r) {
  std::vector<recorder::Frame> frames(r.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].time = r.times[i];
    frames[i].stamp = static_cast<std::int64_t>(i);
    if (!r.frames[i]) continue;
    frames[i].boxes.emplace();
    for (const auto& box : *r.frames[i])
      frames[i].boxes->push_back({r.texts[static_cast<std::size_t>(box.text)], box.rect});
  }
  return frames;
}

}  // namespace bench
