#include "SealedEncodings.h"

#include <bit>

#include "ByteWriter.h"
#include "Failure.h"
#include "base/lzfse/Lzfse.h"

namespace recorder {

namespace {

constexpr std::size_t kGroup = 16;  // lines per checkpoint of the runs table

bool sameRuns(const Line& a, const Line& b) {
  if (a.sightings.size() != b.sightings.size()) return false;
  for (std::size_t i = 0; i < a.sightings.size(); ++i) {
    if (a.sightings[i].f0 != b.sightings[i].f0 || a.sightings[i].n != b.sightings[i].n) return false;
  }
  return true;
}

// Runs are written as unsigned differences from the run before, so runs out of
// order (or of no frame) would be written as huge numbers a reader can't use.
void checkRunOrder(const Line& line) {
  std::int64_t f0 = 0;
  for (const Sighting& s : line.sightings) {
    if (s.f0 < f0 || s.n < 1) {
      throw Failure("the sightings of line \"" + line.text + "\" are not runs in order: frame " + std::to_string(s.f0) +
                    " for " + std::to_string(s.n) + " after frame " + std::to_string(f0));
    }
    f0 = s.f0;
  }
}

void writeRunRecord(ByteWriter& out, const Line& line, const Line* previous, bool checkpoint) {
  checkRunOrder(line);
  // A line without sightings always gets its own record (k = 1).
  if (!checkpoint && previous && !line.sightings.empty() && sameRuns(line, *previous)) {
    out.varint(0);
    return;
  }
  out.varint(line.sightings.size() + 1);
  std::int64_t f0 = 0;
  for (const Sighting& s : line.sightings) {
    out.varint(static_cast<std::uint64_t>(s.f0 - f0));
    out.varint(static_cast<std::uint64_t>(s.n - 1));
    f0 = s.f0;
  }
}

// One column of the boxes: differences from the line's previous sighting, or
// for a line's first sighting from the first sighting of the nearest earlier
// line that has one.
template <typename Field>
void writeBoxColumn(ByteWriter& out, std::span<const Line> lines, Field field) {
  std::int64_t base = 0;
  for (const Line& line : lines) {
    std::int64_t previous = base;
    for (std::size_t i = 0; i < line.sightings.size(); ++i) {
      std::int64_t value = field(line.sightings[i].box) / 8;
      out.zigzag(value - previous);
      previous = value;
      if (i == 0) base = value;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> encodeTimes(std::span<const Frame> frames) {
  ByteWriter out;
  if (frames.empty()) return {};
  out.f64(frames[0].time);
  auto previous = std::bit_cast<std::int64_t>(frames[0].time);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    auto bits = std::bit_cast<std::int64_t>(frames[i].time);
    // Wrapping subtraction: the reader adds the difference back modulo 2^64.
    out.zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(bits) - static_cast<std::uint64_t>(previous)));
    previous = bits;
  }
  return out.take();
}

std::vector<std::uint8_t> encodeRuns(std::span<const Line> lines) {
  ByteWriter records;
  ByteWriter index;
  std::size_t lastOffset = 0;
  std::int64_t before = 0, lastBefore = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool checkpoint = i % kGroup == 0;
    if (checkpoint) {
      index.varint(records.size() - lastOffset);
      index.varint(static_cast<std::uint64_t>(before - lastBefore));
      lastOffset = records.size();
      lastBefore = before;
    }
    writeRunRecord(records, lines[i], i > 0 ? &lines[i - 1] : nullptr, checkpoint);
    before += static_cast<std::int64_t>(lines[i].sightings.size());
  }
  ByteWriter out;
  out.varint(lines.size());
  out.bytes(index.view());
  out.bytes(records.view());
  return out.take();
}

std::vector<std::uint8_t> encodeBoxes(std::span<const Line> lines) {
  ByteWriter content;
  writeBoxColumn(content, lines, [](const Box& b) { return b.x; });
  writeBoxColumn(content, lines, [](const Box& b) { return b.y; });
  writeBoxColumn(content, lines, [](const Box& b) { return b.w; });
  writeBoxColumn(content, lines, [](const Box& b) { return b.h; });
  return wrapped(content.view());
}

std::vector<std::uint8_t> encodeChunk(std::span<const Line> lines) {
  ByteWriter content;
  content.varint(lines.size());
  for (const Line& line : lines) content.varint(line.text.size());
  for (const Line& line : lines) content.text(line.text);
  return wrapped(content.view());
}

std::vector<std::uint8_t> wrapped(std::span<const std::uint8_t> content) {
  ByteWriter out;
  out.varint(content.size());
  std::vector<std::uint8_t> stream = lzfse::encode(content);
  out.bytes(stream.size() < content.size() ? std::span<const std::uint8_t>(stream) : content);
  return out.take();
}

}  // namespace recorder
