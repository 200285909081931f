// Fuzzes sighting boxes: the first byte says how many lines follow, one byte
// each as its sighting count; the rest is the seg_boxes.boxes BLOB, decoded
// both through the wrapper and as bare content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pack/Boxes.h"
#include "pack/Plain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t lines = data[0] % 64;
  if (size < 1 + lines) return 0;
  std::vector<std::int32_t> counts;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    // Signed, so that negative counts are tried too.
    counts.push_back(static_cast<std::int8_t>(data[1 + i]));
    total += counts.back() > 0 ? static_cast<std::size_t>(counts.back()) : 0;
  }
  std::span<const std::uint8_t> blob(data + 1 + lines, size - 1 - lines);
  if (pack::boxes(blob, counts).size() != total) std::abort();
  if (auto content = pack::plain(blob)) {
    if (pack::boxes(*content, counts).size() != total) std::abort();
  }
  return 0;
}
