#include "open/FrameText.h"

#include <string_view>

#include "base/ByteReader.h"

namespace open_recordings {
namespace {

constexpr std::size_t kRectBytes = 4 * 8;

// Reads the texts and rectangles of the q new boxes, box k going to
// boxes[at(k)]. The texts are first only stepped over, so that nothing is
// numbered unless the rectangles after them are all there too.
template <typename Position, typename Number>
bool readNewBoxes(Reader& reader, std::size_t q, Position at, std::vector<NumberedBox>& boxes, Number&& number) {
  Reader textReader = reader;
  for (std::size_t k = 0; k < q && !reader.failed(); ++k) reader.bytes(reader.varint64());
  if (reader.failed() || reader.remaining() / kRectBytes < q) return false;

  // Four columns, each q doubles: x, y, width, height.
  for (double Rect::*column : {&Rect::x, &Rect::y, &Rect::width, &Rect::height}) {
    for (std::size_t k = 0; k < q; ++k) boxes[at(k)].rect.*column = reader.f64();
  }
  for (std::size_t k = 0; k < q; ++k) {
    auto text = textReader.bytes(textReader.varint64());
    boxes[at(k)].text = number(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  }
  return true;
}

}  // namespace

std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> bytes, Texts& texts) {
  return decode(bytes, [&](std::string_view text) { return texts.number(text); });
}

std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> numbered,
                                               std::span<const NumberedBox> against, Texts& texts) {
  return decode(numbered, against, [&](std::string_view text) { return texts.number(text); });
}

std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> bytes, const TextNumbering& number) {
  std::vector<NumberedBox> boxes;
  if (!decode(bytes, number, boxes)) return std::nullopt;
  return boxes;
}

std::optional<std::vector<NumberedBox>> decode(std::span<const std::uint8_t> numbered,
                                               std::span<const NumberedBox> against, const TextNumbering& number) {
  std::vector<NumberedBox> boxes;
  if (!decode(numbered, against, number, boxes)) return std::nullopt;
  return boxes;
}

bool decode(std::span<const std::uint8_t> bytes, const TextNumbering& number, std::vector<NumberedBox>& boxes) {
  boxes.clear();
  Reader reader(bytes);
  std::uint64_t m = reader.varint64();
  // Each box takes at least a one-byte length and its rectangle, which bounds
  // m before anything is reserved for it.
  if (reader.failed() || m > reader.remaining() / (1 + kRectBytes)) return false;
  boxes.resize(static_cast<std::size_t>(m));
  if (!readNewBoxes(
          reader, boxes.size(), [](std::size_t k) { return k; }, boxes, number)) {
    boxes.clear();
    return false;
  }
  return true;
}

bool decode(std::span<const std::uint8_t> numbered, std::span<const NumberedBox> against, const TextNumbering& number,
            std::vector<NumberedBox>& boxes) {
  boxes.clear();
  Reader reader(numbered);
  std::uint64_t m = reader.varint64();
  // Each box takes at least its one-byte reference.
  if (reader.failed() || m > reader.remaining()) return false;
  boxes.reserve(static_cast<std::size_t>(m));
  // Positions of the new boxes; kept between calls, since a recording's
  // frames are decoded one after another.
  thread_local std::vector<std::size_t> fresh;
  fresh.clear();
  for (std::uint64_t i = 0; i < m; ++i) {
    std::uint64_t reference = reader.varint64();
    if (reader.failed() || reference > against.size()) {
      boxes.clear();
      return false;
    }
    if (reference == 0) {
      fresh.push_back(boxes.size());
      boxes.push_back(NumberedBox{});
    } else {
      boxes.push_back(against[reference - 1]);
    }
  }
  if (!readNewBoxes(
          reader, fresh.size(), [&](std::size_t k) { return fresh[k]; }, boxes, number)) {
    boxes.clear();
    return false;
  }
  return true;
}

}  // namespace open_recordings
