// Loading an open recording's frames in two steps: reading its rows from the
// recent database (on the handle's thread and connection), then decoding
// them (pure, any thread). AgentIndex::frames() does both in turn;
// AgentIndex::prepareOpen() reads several recordings' rows and decodes them
// in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "open/OpenFrames.h"
#include "open/Placement.h"

class AgentIndex;

namespace PackStore {

// One row of "frames LEFT JOIN frame_text", its text BLOB copied.
struct FrameRow {
  std::int64_t id = 0;
  double time = 0;
  std::int64_t link = 0;
  bool fast = false;
  bool hasText = false;  // the frame has a text row
  std::int64_t raw = 0;
  std::vector<std::uint8_t> text;
  std::optional<std::int64_t> base;
};

// A recording's rows in frame order, and its state when they were read.
struct FrameRows {
  std::int64_t stamp = 0;
  std::int64_t count = 0;
  std::vector<FrameRow> rows;
};

// What loading a recording's frames takes right now: its record when the one
// the handle keeps is still current (and, with `withBoxes`, has its boxes),
// or else the rows to decode (the recording's lines are dropped, being
// older than those rows). Nothing when the recording has no frames (both its
// records are dropped) or its rows can't be read.
struct FramesToLoad {
  std::shared_ptr<const OpenFrames> current;
  std::optional<FrameRows> rows;
};
std::optional<FramesToLoad> framesToLoad(AgentIndex& index, std::int64_t segment, bool withBoxes);

// The frames of the rows, every text decoded and numbered.
std::shared_ptr<OpenFrames> decodeFrames(const FrameRows& rows);

// The same frames without their boxes (`withBoxes` false), and the lines
// placedLines() places from them, in one pass that keeps no boxes but
// those of bases. Nothing when a frame comes before its base, which a single
// pass can't decode; decodeFrames() and placedLines() are for that.
std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> decodeAndPlace(const FrameRows& rows);

// Whether `test` holds for some text of the rows: one of the texts that
// decodeFrames() would number, trimmed as they are (blank texts are never
// tested); the answer one would find in the decoded frames' Texts, got
// without decoding boxes or numbering texts, and at the first text that
// passes. Texts keeps one spelling of canonically equivalent texts, and this
// tests every spelling met, so `test` must answer them alike (the word
// filter folds them). Pure; any thread.
using TextTest = std::function<bool(std::string_view)>;
bool someTextPasses(const FrameRows& rows, const TextTest& test);

}  // namespace PackStore
