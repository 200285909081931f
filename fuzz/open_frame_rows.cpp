// Fuzzes the shortcuts taken over an open recording's frame rows against
// decoding every frame first (decodeFrames()), on rows made from the input:
// - the frame check: someTextPasses() must give what a look through the texts
//   that decodeFrames() numbers gives, for word tests like the query's;
// - placing frames as they are decoded: decodeAndPlace() must give the texts
//   and lines that decodeFrames() and placedLines() give together.
// The input is cut into frames, each one control byte, one length byte and
// that many bytes of frame text (either layout, as it comes), compressed here
// with our encoder. Control bits: 0 the frame has a text row; 1 it is written
// against a base; 2-4 which frame (0-7) is its base, earlier, later, itself
// or none; 5 a `raw` length one too long, so the text doesn't decompress.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/lzfse/Lzfse.h"
#include "open/DecodeFrames.h"
#include "open/FrameRows.h"
#include "open/OpenFrames.h"
#include "open/Placement.h"
#include "open/StreamedPlacement.h"
#include "open/TextCheck.h"
#include "passages/WordStarts.h"

using open_recordings::decodeAndPlace;
using open_recordings::decodeFrames;
using open_recordings::FrameRow;
using open_recordings::FrameRows;
using open_recordings::PlacedLines;
using open_recordings::placedLines;
using open_recordings::Rect;
using open_recordings::someTextPasses;
using open_recordings::TextTest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FrameRows rows;
  std::size_t at = 0;
  for (std::int64_t i = 0; at + 2 <= size && i < 64; ++i) {
    std::uint8_t control = data[at];
    std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    std::span<const std::uint8_t> text(data + at + 2, length);
    at += 2 + length;
    FrameRow row;
    row.id = 100 + i;
    row.time = static_cast<double>(i);
    row.hasText = control & 1;
    if (row.hasText) {
      row.text = lzfse::encode(text);
      row.raw = static_cast<std::int64_t>(length) + ((control & 0x20) ? 1 : 0);
      if (control & 2) row.base = 100 + ((control >> 2) & 7);
    }
    rows.rows.push_back(std::move(row));
  }
  rows.count = static_cast<std::int64_t>(rows.rows.size());

  auto decoded = decodeFrames(rows);
  const std::vector<std::string>& texts = decoded->texts.texts;
  // Tests that answer canonically equivalent texts alike, as the word
  // filter does: Texts keeps one spelling of them.
  const std::vector<std::string> x = {"x"}, words = {"a", "b"};
  const TextTest tests[] = {
      [](std::string_view) { return true; },
      [&](std::string_view text) -> bool { return passages::wordStarts(text, x)[0]; },
      [&](std::string_view text) -> bool {
        auto found = passages::wordStarts(text, words);
        return found[0] && !found[1];
      },
  };
  for (const TextTest& test : tests) {
    bool expected = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return test(text); });
    if (someTextPasses(rows, test) != expected) __builtin_trap();
  }

  auto lines = placedLines(decoded->times, decoded->boxes, texts, decoded->links, decoded->fast);
  if (auto placement = decodeAndPlace(rows)) {
    auto streamed = placement->finish();
    if (!streamed) __builtin_trap();
    const PlacedLines& got = streamed->second;
    // Rectangles are compared as bytes: the input's may be NaN.
    bool same =
        streamed->first->texts.texts == texts && got.lines == lines.lines && got.sightings == lines.sightings &&
        got.rects.size() == lines.rects.size() &&
        (got.rects.empty() || std::memcmp(got.rects.data(), lines.rects.data(), got.rects.size() * sizeof(Rect)) == 0);
    if (!same) __builtin_trap();
  }
  return 0;
}
