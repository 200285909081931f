/*
 * Groups lines that read on from one another into passages, joins their texts and encodes where
 * they lie with their word counts. The spans from passagesOf index the same lines that passageText
 * and encodePassages are given.
 */
#include "Passage.h"

#include <algorithm>

#include "ByteWriter.h"

namespace recorder {

std::vector<Passage> passagesOf(std::span<const Line> lines) {
  std::vector<Passage> passages;
  std::size_t i = 0;
  while (i < lines.size()) {
    // The first line joins whatever its own flag says: flags false, true, true, false give the
    // passage {0, 3}, and the last line, alone, gives none.
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end].readsOn) ++end;
    if (end - i >= 2) passages.push_back({i, end - i});
    i = end;
  }
  return passages;
}

std::string passageText(std::span<const Line> lines, const Passage& passage) {
  std::string text;
  for (std::size_t i = passage.first; i < passage.first + passage.count; ++i) {
    if (i > passage.first) text += '\n';
    text += lines[i].text;
  }
  return text;
}

std::vector<std::uint8_t> encodePassages(std::size_t lineCount, std::span<const Passage> passages,
                                         std::span<const std::int64_t> words) {
  ByteWriter out;
  out.varint(lineCount);
  out.varint(passages.size());
  std::size_t next = 0;  // the line after the previous passage
  for (const Passage& passage : passages) {
    auto counts = words.subspan(passage.first, passage.count);
    bool wide = std::any_of(counts.begin(), counts.end(), [](std::int64_t n) { return n >= 255; });
    // Passages must ascend without overlapping, or this unsigned gap wraps. {2, 3} and then {7, 2}
    // write gaps of 2 and 2.
    out.varint(passage.first - next);
    // The low bit tells the count format: three lines give 6 with byte counts, 7 with varints.
    out.varint(2 * passage.count + (wide ? 1 : 0));
    for (std::int64_t n : counts) {
      if (wide) {
        out.varint(static_cast<std::uint64_t>(n));
      } else {
        out.byte(static_cast<std::uint8_t>(n));
      }
    }
    next = passage.first + passage.count;
  }
  return out.take();
}

}  // namespace recorder
