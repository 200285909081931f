// decodeAndPlace(): an open recording's frames decoded and placed in one pass,
// each frame's boxes placed as soon as they are decoded and then let go.
//
// Kept boxes cost far more than placing them: an hour of a busy screen is
// over a hundred thousand boxes, several megabytes of memory touched once.
// Only the boxes of the last few self-contained frames are kept, as bases
// for the frames written against them: a recorder writes a frame against a
// recent self-contained one. A frame whose base is older than those, or
// comes after it, can't be decoded in one pass; the caller then decodes the
// rows the other way.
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
#include "open/StreamedPlacement.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/Unicode.h"
#include "open/FrameDecoding.h"
#include "open/FrameRows.h"
#include "open/FrameText.h"
#include "open/Placement.h"

namespace open_recordings {
namespace {

// Where a text was first met in each kind of frame: the position among the
// texts first met in that kind, or -1.
struct FirstMet {
  std::int64_t selfContained = -1;
  std::int64_t againstBase = -1;
};

// The boxes of the last few self-contained frames, by frame id.
class RecentBases {
 public:
  static constexpr std::size_t kKept = 4;

  const std::vector<NumberedBox>* find(std::int64_t id) const {
    for (const Base& base : bases_)
      if (base.id == id) return &base.boxes;
    return nullptr;
  }

  // Keeps `boxes` as frame `id`'s, letting the oldest go; `boxes` gets that
  // one's storage to reuse.
  void keep(std::int64_t id, std::vector<NumberedBox>& boxes) {
    Base& slot = bases_[next_];
    next_ = (next_ + 1) % kKept;
    slot.id = id;
    std::swap(slot.boxes, boxes);
  }

 private:
  struct Base {
    std::int64_t id = -1;  // no frame yet (frame ids are positive)
    std::vector<NumberedBox> boxes;
  };
  std::array<Base, kKept> bases_;
  std::size_t next_ = 0;
};

}  // namespace

class StreamedPlacement::Decoding {
 public:
  Decoding(std::int64_t stamp, std::int64_t count) {
    frames_->stamp = stamp;
    frames_->count = count;
    frames_->withBoxes = false;
    const std::size_t expected = expectedRows(count);
    frames_->times.reserve(expected);
    frames_->links.reserve(expected);
    frames_->fast.reserve(expected);
    // A screen brings a few new texts a frame: room for them from the start
    // spares the numbering's maps growing step by step.
    std::size_t texts = std::min<std::size_t>(expected * 4, 1 << 16);
    streamed_.reserve(texts, texts * 32);
  }

  bool readRow(const FrameRowView& row) {
    frames_->times.push_back(row.time);
    frames_->links.push_back(row.link);
    frames_->fast.push_back(row.fast);
    if (!row.hasText) {
      placer_.add(row.time, row.link, row.fast, nullptr);
      return true;
    }
    std::span<const std::uint8_t> bytes = decompress_(row.text, row.raw);
    boxes_.clear();
    if (!row.base) {
      // A frame written against this one came first.
      if (unseenBases_.contains(row.id)) return false;
      selfContained_.insert(row.id);
      if (!bytes.empty()) {
        selfContainedTexts_.startFrame();
        decode(bytes, numberSelfContained_, boxes_);
      }
      placer_.add(row.time, row.link, row.fast, &boxes_);
      bases_.keep(row.id, boxes_);
      return true;
    }
    if (const std::vector<NumberedBox>* base = bases_.find(*row.base)) {
      if (!bytes.empty()) {
        newTexts_.startFrame();
        decode(bytes, *base, numberNew_, boxes_);
      }
    } else if (selfContained_.contains(*row.base)) {
      return false;  // a base let go of already
    } else {
      // Not a self-contained frame read so far: one read later makes this
      // pass wrong, and any other base leaves the frame without boxes.
      unseenBases_.insert(*row.base);
    }
    placer_.add(row.time, row.link, row.fast, &boxes_);
    return true;
  }

  void grownTo(std::int64_t stamp, std::int64_t count) {
    frames_->stamp = stamp;
    frames_->count = count;
  }

  // Copies what it hands out, so that rows can still be added after.
  std::pair<std::shared_ptr<OpenFrames>, PlacedLines> result() const {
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

    std::vector<std::string> spellings = streamed_.texts;
    for (const auto& [text, spelling] : selfContainedSpellings_) {
      spellings[static_cast<std::size_t>(text)] = spelling;
    }
    auto lines = placer_.finish(spellings);
    auto frames = std::make_shared<OpenFrames>();
    frames->stamp = frames_->stamp;
    frames->count = frames_->count;
    frames->withBoxes = false;
    frames->times = frames_->times;
    frames->links = frames_->links;
    frames->fast = frames_->fast;
    std::vector<std::string>& texts = frames->texts.texts;
    texts.resize(count);
    for (std::size_t text = 0; text < count; ++text) {
      texts[static_cast<std::size_t>(numberOf[text])] = std::move(spellings[text]);
    }
    return {std::move(frames), std::move(lines)};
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
  std::vector<NumberedBox> boxes_;  // the frame being placed
  RecentBases bases_;
  std::unordered_set<std::int64_t> selfContained_;  // ids of those read so far
  std::unordered_set<std::int64_t> unseenBases_;    // ids written against before being read
  Texts streamed_;                                  // numbered as met
  std::vector<FirstMet> firstMet_;                  // by number in streamed_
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

StreamedPlacement::StreamedPlacement(std::int64_t stamp, std::int64_t count)
    : decoding_(std::make_unique<Decoding>(stamp, count)) {}

StreamedPlacement::~StreamedPlacement() = default;

bool StreamedPlacement::add(const FrameRowView& row) {
  if (!decoding_) return false;
  if (!decoding_->readRow(row)) decoding_.reset();
  return decoding_ != nullptr;
}

void StreamedPlacement::grownTo(std::int64_t stamp, std::int64_t count) {
  if (decoding_) decoding_->grownTo(stamp, count);
}

std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> StreamedPlacement::finish() const {
  if (!decoding_) return std::nullopt;
  return decoding_->result();
}

std::shared_ptr<StreamedPlacement> decodeAndPlace(const FrameRows& rows) {
  auto placement = std::make_shared<StreamedPlacement>(rows.stamp, rows.count);
  for (const FrameRow& row : rows.rows) {
    if (!placement->add(row.view())) return nullptr;
  }
  return placement;
}

}  // namespace open_recordings
