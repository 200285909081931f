// Passage: a run of two or more consecutive lines of one recording that read
// on from one another. Its lines are indexed together as one document of the
// part's passage table (rowid = the first line's number, the texts joined by
// line feeds) and never alone; `seg_passages` tells a reader how many words
// each of its lines contributes, so it can map token positions back to lines.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Model.h"

namespace recorder {

struct Passage {
  std::size_t first = 0;  // index of its first line within the recording
  std::size_t count = 0;  // number of lines, at least 2
  bool operator==(const Passage&) const = default;
};

// The recording's passages in line order: each maximal run of a line and the
// lines after it that read on from it, when the run has two lines or more.
std::vector<Passage> passagesOf(std::span<const Line> lines);

// The passage document: the lines' texts joined by line feeds.
std::string passageText(std::span<const Line> lines, const Passage& passage);

// The `seg_passages` BLOB of a recording of `lineCount` lines: the line and
// passage counts, then per passage the gap of lines before it, its size
// (2 x lines, +1 when the counts are varints) and each line's word count, one
// byte each unless some line has 255 words or more. `words` holds every line
// of the recording's word count.
std::vector<std::uint8_t> encodePassages(std::size_t lineCount, std::span<const Passage> passages,
                                         std::span<const std::int64_t> words);

}  // namespace recorder
