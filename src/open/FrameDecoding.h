// Pieces shared by the ways of decoding an open recording's frame texts (see
// OpenFrameLoading.cpp and StreamedPlacement.cpp): LZFSE decompression into a
// reused buffer, and the texts of the previous frame, which most texts of a
// steady screen repeat. Each instance belongs to one decoding on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lzfse/Lzfse.h"

namespace open_recordings {

// The texts numbered for the previous frame of one layout, in the order they
// were numbered, with their numbers. A steady screen shows most of a frame's
// texts again in the next frame, in the same order, give or take a text
// changed, added or dropped before them: comparing the bytes with the texts
// at about the same place costs far less than a lookup in the numbering, and
// gives the same number.
class RepeatedTexts {
 public:
  // A frame with no text to number leaves the one before it to compare with.
  void startFrame() {
    if (!current_.numbers.empty()) {
      std::swap(previous_, current_);
      current_.clear();
    }
    next_ = 0;
  }

  // The number of the frame's next text, from `numberOther` unless the
  // previous frame had the same text at the place after the last one found
  // there, or a few places further on.
  template <typename Number>
  std::int64_t number(std::string_view text, Number&& numberOther) {
    constexpr std::size_t kLookAhead = 8;
    std::size_t end = std::min(previous_.numbers.size(), next_ + kLookAhead + 1);
    for (std::size_t k = next_; k < end; ++k) {
      if (previous_.text(k) == text) {
        next_ = k + 1;
        current_.add(text, previous_.numbers[k]);
        return previous_.numbers[k];
      }
    }
    std::int64_t result = numberOther(text);
    current_.add(text, result);
    return result;
  }

 private:
  struct Frame {
    std::string bytes;              // the texts one after another
    std::vector<std::size_t> ends;  // where each ends in `bytes`
    std::vector<std::int64_t> numbers;

    std::string_view text(std::size_t k) const {
      std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return std::string_view(bytes).substr(begin, ends[k] - begin);
    }
    void add(std::string_view text, std::int64_t number) {
      bytes.append(text);
      ends.push_back(bytes.size());
      numbers.push_back(number);
    }
    void clear() {
      bytes.clear();
      ends.clear();
      numbers.clear();
    }
  };
  Frame previous_, current_;
  std::size_t next_ = 0;
};

// No recorder writes a frame text anywhere near this; a larger `raw` is taken
// as corrupt rather than trusted with an allocation of that size.
inline constexpr std::int64_t kLargestFrameText = std::int64_t{64} << 20;

// LZFSE decompression of frame texts into one buffer reused from frame to
// frame.
class Decompressor {
 public:
  // The decompressed frame text: exactly `raw` bytes, or none at all. Valid
  // until the next call.
  std::span<const std::uint8_t> operator()(std::span<const std::uint8_t> blob, std::int64_t raw) {
    if (raw <= 0 || raw > kLargestFrameText || blob.empty()) return {};
    auto length = static_cast<std::size_t>(raw);
    if (scratch_.size() < length) scratch_.resize(length);
    auto decoded = lzfse::decode(blob, std::span<std::uint8_t>(scratch_.data(), length));
    if (!decoded || *decoded != length) return {};
    return {scratch_.data(), length};
  }

 private:
  std::vector<std::uint8_t> scratch_;
};

}  // namespace open_recordings
