// decodeAndPlace(): an open recording's frames decoded and placed in one pass,
// each frame's boxes placed as soon as they are decoded and then let go.
//
// Kept boxes cost far more than placing them: an hour of a busy screen is
// over a hundred thousand boxes, several megabytes of memory touched once.
// Only the boxes of the self-contained frames that other frames are written
// against are kept, for as long as the pass lasts.
//
// The result is the one decodeFrames() and placedLines() give together.
// The one difference in the work is the order in which texts are numbered:
// here every text is numbered as its frame comes, while the recording's
// Texts numbers the texts of self-contained frames first and then the new
// texts of the others. Placement needs only to know which boxes share a
// text, so it runs on the numbers given here; at the end each text gets its
// number in the recording's order, and its spelling in that order (the
// first spelling met of canonically equivalent ones), from where each text
// was first met in either kind of frame.
#include <unordered_map>
#include <unordered_set>

#include "base/Unicode.h"
#include "open/FrameDecoding.h"
#include "open/FrameRows.h"
#include "open/FrameText.h"
#include "open/Placement.h"

namespace PackStore {
namespace {

// Whether every frame written against a base comes after it, which a pass in
// frame order needs. A base that is missing or not self-contained is no
// obstacle: such a frame has no boxes either way.
bool basesComeFirst(const FrameRows& rows) {
  std::unordered_map<std::int64_t, std::size_t> selfContained;  // id -> position
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    if (rows.rows[i].hasText && !rows.rows[i].base) selfContained.emplace(rows.rows[i].id, i);
  }
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const FrameRow& row = rows.rows[i];
    if (!row.hasText || !row.base) continue;
    auto base = selfContained.find(*row.base);
    if (base != selfContained.end() && base->second > i) return false;
  }
  return true;
}

// Where a text was first met in each kind of frame: the position among the
// texts first met in that kind, or -1.
struct FirstMet {
  std::int64_t selfContained = -1;
  std::int64_t againstBase = -1;
};

class StreamedDecoding {
 public:
  explicit StreamedDecoding(const FrameRows& rows) {
    for (const FrameRow& row : rows.rows) {
      if (row.hasText && row.base) bases_.insert(*row.base);
    }
    frames_->stamp = rows.stamp;
    frames_->count = rows.count;
    frames_->withBoxes = false;
    frames_->times.reserve(rows.rows.size());
    frames_->links.reserve(rows.rows.size());
    frames_->fast.reserve(rows.rows.size());
  }

  void readRow(const FrameRow& row) {
    frames_->times.push_back(row.time);
    frames_->links.push_back(row.link);
    frames_->fast.push_back(row.fast);
    if (!row.hasText) {
      placer_.add(row.time, row.link, row.fast, nullptr);
      return;
    }
    std::span<const std::uint8_t> bytes = decompress_(row.text, row.raw);
    boxes_.clear();
    if (!row.base) {
      if (!bytes.empty()) {
        selfContainedTexts_.startFrame();
        decode(bytes, numberSelfContained_, boxes_);
      }
      if (bases_.contains(row.id)) kept_[row.id] = boxes_;
    } else if (auto base = kept_.find(*row.base); base != kept_.end() && !bytes.empty()) {
      newTexts_.startFrame();
      decode(bytes, base->second, numberNew_, boxes_);
    }
    placer_.add(row.time, row.link, row.fast, &boxes_);
  }

  std::pair<std::shared_ptr<OpenFrames>, PlacedLines> finish() {
    kept_.clear();
    // Texts met in self-contained frames come first, in the order met there;
    // then the others, in the order met as new texts of the other frames.
    const std::size_t count = firstMet_.size();
    std::vector<std::int64_t> numberOf(count, -1);
    std::vector<std::size_t> byNewTextOrder(static_cast<std::size_t>(newTextsMet_));
    for (std::size_t text = 0; text < count; ++text) {
      numberOf[text] = firstMet_[text].selfContained;
      std::int64_t asNew = firstMet_[text].againstBase;
      if (asNew >= 0) byNewTextOrder[static_cast<std::size_t>(asNew)] = text;
    }
    std::int64_t next = selfContainedMet_;
    for (std::size_t text : byNewTextOrder) {
      if (numberOf[text] < 0) numberOf[text] = next++;
    }

    std::vector<std::string>& spellings = streamed_.texts;
    for (auto& [text, spelling] : selfContainedSpellings_) {
      spellings[static_cast<std::size_t>(text)] = std::move(spelling);
    }
    auto lines = placer_.finish(spellings);
    std::vector<std::string>& texts = frames_->texts.texts;
    texts.resize(count);
    for (std::size_t text = 0; text < count; ++text) {
      texts[static_cast<std::size_t>(numberOf[text])] = std::move(spellings[text]);
    }
    return {std::move(frames_), std::move(lines)};
  }

 private:
  // Notes where a text numbered here was first met; `spelling` is the text as
  // met, before trimming.
  std::int64_t metInSelfContained(std::int64_t text, std::string_view spelling) {
    if (text < 0) return text;
    FirstMet& first = firstMet(text);
    if (first.selfContained >= 0) return text;
    first.selfContained = selfContainedMet_++;
    // Met before only as a new text of another frame: the recording's
    // spelling is this one, which may differ from that one.
    if (first.againstBase >= 0) {
      std::string storage;
      std::string_view trimmed = unicode::trimSpaces(spelling, storage);
      if (trimmed != streamed_.texts[static_cast<std::size_t>(text)]) selfContainedSpellings_.emplace(text, trimmed);
    }
    return text;
  }

  std::int64_t metAsNew(std::int64_t text) {
    if (text < 0) return text;
    FirstMet& first = firstMet(text);
    if (first.againstBase < 0) first.againstBase = newTextsMet_++;
    return text;
  }

  FirstMet& firstMet(std::int64_t text) {
    auto at = static_cast<std::size_t>(text);
    if (at >= firstMet_.size()) firstMet_.resize(at + 1);
    return firstMet_[at];
  }

  std::shared_ptr<OpenFrames> frames_ = std::make_shared<OpenFrames>();
  Placer placer_;
  Decompressor decompress_;
  std::vector<NumberedBox> boxes_;                                    // the frame being placed
  std::unordered_set<std::int64_t> bases_;                            // ids written against
  std::unordered_map<std::int64_t, std::vector<NumberedBox>> kept_;   // their boxes, once read
  Texts streamed_;                                                    // numbered as met
  std::vector<FirstMet> firstMet_;                                    // by number in streamed_
  std::unordered_map<std::int64_t, std::string> selfContainedSpellings_;
  std::int64_t selfContainedMet_ = 0;
  std::int64_t newTextsMet_ = 0;
  RepeatedTexts selfContainedTexts_;
  RepeatedTexts newTexts_;
  // A text repeated in place was noted when it was first met.
  TextNumbering numberSelfContained_ = [this](std::string_view text) {
    return selfContainedTexts_.number(
        text, [this](std::string_view other) { return metInSelfContained(streamed_.number(other), other); });
  };
  TextNumbering numberNew_ = [this](std::string_view text) {
    return newTexts_.number(text, [this](std::string_view other) { return metAsNew(streamed_.number(other)); });
  };
};

}  // namespace

std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> decodeAndPlace(const FrameRows& rows) {
  if (!basesComeFirst(rows)) return std::nullopt;
  StreamedDecoding decoding(rows);
  for (const FrameRow& row : rows.rows) decoding.readRow(row);
  return decoding.finish();
}

}  // namespace PackStore
