// Loading one open recording's frames from the recent database into an
// OpenFrames record (OpenRecordings::frames()), and keeping that record
// while the recording is unchanged.
#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Unicode.h"
#include "base/lzfse/Lzfse.h"
#include "open/DecodeFrames.h"
#include "open/FrameDecoding.h"
#include "open/FrameRows.h"
#include "open/FrameText.h"
#include "open/OpenFrames.h"
#include "open/OpenRecordings.h"
#include "open/RecentReader.h"
#include "open/TextCheck.h"

namespace {

using open_recordings::Decompressor;
using open_recordings::FrameRow;
using open_recordings::FrameRows;
using open_recordings::NumberedBox;
using open_recordings::OpenFrames;
using open_recordings::RepeatedTexts;

// Texts of frames written against a base, numbered only once every
// self-contained frame has been read: self-contained frames' texts take the
// first numbers. Until then each distinct text has a provisional number,
// -2 - (its position here), which no final number can be.
class PendingTexts {
 public:
  std::int64_t provisional(std::string_view text) {
    if (const std::int64_t* known = ids_.find(text)) return -2 - *known;
    auto id = static_cast<std::int64_t>(texts_.size());
    ids_.insert(text, id);
    texts_.emplace_back(text);
    return -2 - id;
  }

  static bool isProvisional(std::int64_t number) { return number <= -2; }

  // The final number of a provisional one; numbers each pending text the
  // first time it is asked for.
  std::int64_t final(std::int64_t provisional, open_recordings::Texts& texts) {
    auto id = static_cast<std::size_t>(-2 - provisional);
    if (finals_.size() < texts_.size()) finals_.resize(texts_.size(), kUnnumbered);
    if (finals_[id] == kUnnumbered) finals_[id] = texts.number(texts_[id]);
    return finals_[id];
  }

 private:
  static constexpr std::int64_t kUnnumbered = std::numeric_limits<std::int64_t>::min();
  open_recordings::TextMap ids_;
  std::vector<std::string> texts_;  // by provisional id
  std::vector<std::int64_t> finals_;
};

// A frame written against a base that had not been read yet when the frame
// was (the rows are in frame order; a base need not come first).
struct Deferred {
  std::size_t position;
  std::int64_t base;
  std::vector<std::uint8_t> bytes;
};

// Reads the rows in one pass. Self-contained frames are decoded at once; a
// frame written against a base already read is decoded at once too, its new
// texts numbered provisionally, and only a frame whose base comes later
// keeps its bytes until the end. Numbers come out as if every frame against a
// base had waited: self-contained frames' texts first, in frame order, then
// the new texts of the others, in frame order.
class FrameReader {
 public:
  explicit FrameReader(OpenFrames& frames) : frames_(frames) {}

  void readRow(const FrameRow& row) {
    std::size_t position = frames_.times.size();
    frames_.times.push_back(row.time);
    frames_.links.push_back(row.link);
    frames_.fast.push_back(row.fast);
    if (!row.hasText) {
      frames_.boxes.emplace_back();  // no text row yet
      return;
    }
    std::span<const std::uint8_t> bytes = decompress_(row.text, row.raw);
    frames_.boxes.emplace_back(std::vector<NumberedBox>());
    if (!row.base) {
      if (!bytes.empty()) {
        selfContainedTexts_.startFrame();
        if (auto boxes = open_recordings::decode(bytes, numberNow_)) *frames_.boxes[position] = std::move(*boxes);
      }
      selfContained_[row.id] = position;
      return;
    }
    againstBase_.push_back(position);
    std::int64_t base = *row.base;
    if (selfContained_.contains(base)) {
      decodeAgainst(position, base, bytes);
    } else {
      deferred_.push_back({position, base, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
  }

  // Decodes the frames whose base came later, then gives every provisional
  // number its final one.
  void finish() {
    for (Deferred& frame : deferred_) decodeAgainst(frame.position, frame.base, frame.bytes);
    for (std::size_t position : againstBase_) {
      for (NumberedBox& box : *frames_.boxes[position]) {
        if (PendingTexts::isProvisional(box.text)) box.text = pending_.final(box.text, frames_.texts);
      }
    }
  }

 private:
  // Only self-contained frames of this recording serve as bases; any other
  // base, an empty text or an undecodable one leaves the frame without boxes.
  void decodeAgainst(std::size_t position, std::int64_t baseId, std::span<const std::uint8_t> bytes) {
    auto base = selfContained_.find(baseId);
    if (base == selfContained_.end() || bytes.empty()) return;
    const std::vector<NumberedBox>& against = *frames_.boxes[base->second];
    newTexts_.startFrame();
    auto boxes = open_recordings::decode(bytes, against, numberLater_);
    if (boxes) *frames_.boxes[position] = std::move(*boxes);
  }

  OpenFrames& frames_;
  std::unordered_map<std::int64_t, std::size_t> selfContained_;  // frame id -> position
  std::vector<std::size_t> againstBase_;                         // positions, ascending
  std::vector<Deferred> deferred_;
  PendingTexts pending_;
  RepeatedTexts selfContainedTexts_;
  RepeatedTexts newTexts_;  // the new texts of frames against a base
  open_recordings::TextNumbering numberNow_ = [this](std::string_view text) {
    return selfContainedTexts_.number(text, [this](std::string_view other) { return frames_.texts.number(other); });
  };
  open_recordings::TextNumbering numberLater_ = [this](std::string_view text) {
    return newTexts_.number(text, [this](std::string_view other) { return pending_.provisional(other); });
  };
  Decompressor decompress_;
};

// The texts that decoding a recording's frames would number, met row by row
// and tested as they are met, without keeping boxes or numbers: which
// frames decode, and which of their texts get numbered, is decided by the
// same decoders, with a base's boxes standing in by their count alone.
class TextScan {
 public:
  explicit TextScan(const open_recordings::TextTest& test) : test_(test) {}

  // Tests the texts of one row; true once a text has passed.
  bool readRow(const open_recordings::FrameRowView& row) {
    if (!row.hasText) return false;
    std::span<const std::uint8_t> bytes = decompress_(row.text, row.raw);
    if (!row.base) {
      std::size_t boxes = 0;
      if (!bytes.empty()) {
        selfContainedTexts_.startFrame();
        if (auto decoded = open_recordings::decode(bytes, testNow_)) boxes = decoded->size();
      }
      boxCounts_[row.id] = boxes;
      return passed_;
    }
    std::int64_t base = *row.base;
    if (boxCounts_.contains(base)) {
      testAgainst(base, bytes);
    } else {
      deferred_.push_back({0, base, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    return passed_;
  }

  // Tests the frames whose base came later; whether a text has passed.
  bool finish() {
    for (const Deferred& frame : deferred_) {
      if (passed_) break;
      testAgainst(frame.base, frame.bytes);
    }
    return passed_;
  }

 private:
  void testAgainst(std::int64_t base, std::span<const std::uint8_t> bytes) {
    auto count = boxCounts_.find(base);
    if (count == boxCounts_.end() || bytes.empty()) return;
    if (standIns_.size() < count->second) standIns_.resize(count->second);
    newTexts_.startFrame();
    open_recordings::decode(bytes, std::span<const NumberedBox>(standIns_.data(), count->second), testLater_);
  }

  // 1 when the text, trimmed as numbering trims it, passes; a blank text
  // never does, having no number.
  std::int64_t tested(std::string_view text) {
    std::string storage;
    std::string_view trimmed = unicode::trimSpaces(text, storage);
    bool passes = !trimmed.empty() && test_(trimmed);
    passed_ = passed_ || passes;
    return passes ? 1 : 0;
  }

  const open_recordings::TextTest& test_;
  Decompressor decompress_;
  std::unordered_map<std::int64_t, std::size_t> boxCounts_;  // self-contained frame id -> its boxes
  std::vector<NumberedBox> standIns_;                        // a base's boxes, as far as counting goes
  std::vector<Deferred> deferred_;
  // A text in the same place as in the previous frame was tested with it.
  RepeatedTexts selfContainedTexts_;
  RepeatedTexts newTexts_;
  open_recordings::TextNumbering testNow_ = [this](std::string_view text) {
    return selfContainedTexts_.number(text, [this](std::string_view other) { return tested(other); });
  };
  open_recordings::TextNumbering testLater_ = [this](std::string_view text) {
    return newTexts_.number(text, [this](std::string_view other) { return tested(other); });
  };
  bool passed_ = false;
};

}  // namespace

namespace open_recordings {

class TextCheck::Scan : public TextScan {
  using TextScan::TextScan;
};

TextCheck::TextCheck(const TextTest& test) : scan_(std::make_unique<Scan>(test)) {}
TextCheck::~TextCheck() = default;
bool TextCheck::add(const FrameRowView& row) { return scan_->readRow(row); }
bool TextCheck::finish() { return scan_->finish(); }

bool someTextPasses(const FrameRows& rows, const TextTest& test) {
  TextCheck check(test);
  for (const FrameRow& row : rows.rows) {
    if (check.add(row.view())) return true;
  }
  return check.finish();
}

std::optional<std::pair<std::int64_t, std::int64_t>> OpenRecordings::state(std::int64_t segment) {
  // Reading a state costs a look at every frame row of the recording, and a
  // statement asks several times over.
  std::optional<std::int64_t> version = dataVersion("recent");
  if (!version || *version != version_) {
    states_.clear();
    version_ = version.value_or(-1);
  } else if (auto known = states_.find(segment); known != states_.end()) {
    return known->second;
  }
  auto statement = statements_.use(kOpenStateSql);
  if (!statement) return std::nullopt;
  statement->bind(1, segment);
  if (!statement->next()) return std::nullopt;
  std::pair<std::int64_t, std::int64_t> state{statement->int64(0), statement->int64(1)};
  if (version) states_[segment] = state;
  return state;
}

std::optional<OpenRecordings::ToLoad> OpenRecordings::toLoad(std::int64_t segment, bool withBoxes) {
  if (!attached()) return std::nullopt;
  auto state = this->state(segment);
  if (!state) return std::nullopt;
  auto [count, stamp] = *state;
  if (count < 1) {
    frames_.erase(segment);
    views_.erase(segment);
    growing_.erase(segment);
    return std::nullopt;
  }
  if (auto kept = frames_.find(segment); kept != frames_.end() && kept->second->stamp == stamp &&
                                         kept->second->count == count && (kept->second->withBoxes || !withBoxes)) {
    return ToLoad{kept->second, std::nullopt};
  }
  // Lines placed from older frames must never outlive them.
  views_.erase(segment);
  return ToLoad{nullptr, FrameRows{stamp, count, {}}};
}

bool OpenRecordings::readRows(std::int64_t segment, const RowSink& sink) {
  auto statement = statements_.use(kOpenRowsSql);
  if (!statement) return false;
  statement->bind(1, segment);
  return open_recordings::readRows(statement->get(), sink);
}

bool OpenRecordings::readRows(std::int64_t segment, FrameRows& rows) {
  rows.rows.reserve(expectedRows(rows.count));
  // A read cut short (busy, corrupt) must not be kept as this state's frames;
  // it is noted (sql::trouble), and the statement refused.
  return readRows(segment, [&](const FrameRowView& row) {
    rows.rows.push_back(FrameRow::copyOf(row));
    return true;
  });
}

std::optional<std::pair<std::shared_ptr<OpenFrames>, PlacedLines>> OpenRecordings::placeGrown(std::int64_t segment,
                                                                                              Growing& growing,
                                                                                              const FrameRows& rows) {
  const std::size_t placed = growing.rows.size();
  std::size_t read = 0;
  bool going = true;
  bool complete = readRows(segment, [&](const FrameRowView& row) {
    if (read++ < placed) return going = growing.rows[read - 1] == row;
    growing.rows.push_back(FrameRow::copyOf(row));
    return going = growing.placement->add(row);
  });
  if (!complete || !going || read != expectedRows(rows.count) || read <= placed) return std::nullopt;
  growing.placement->grownTo(rows.stamp, rows.count);
  return growing.placement->finish();
}

std::optional<FrameRows> OpenRecordings::frameRows(std::int64_t segment) {
  auto state = attached() ? this->state(segment) : std::nullopt;
  if (!state || state->first < 1) return std::nullopt;
  FrameRows rows{state->second, state->first, {}};
  if (!readRows(segment, rows)) return std::nullopt;
  return rows;
}

void OpenRecordings::assumeState(std::int64_t segment, std::int64_t count, std::int64_t stamp) {
  state(segment);
  states_[segment] = {count, stamp};
}

std::shared_ptr<const OpenFrames> OpenRecordings::frames(std::int64_t segment) {
  auto load = toLoad(segment, true);
  if (!load) return nullptr;
  if (load->current) return load->current;
  if (!readRows(segment, *load->rows)) return nullptr;
  auto frames = decodeFrames(*load->rows);
  frames_[segment] = frames;
  return frames;
}

std::shared_ptr<OpenFrames> decodeFrames(const FrameRows& rows) {
  auto frames = std::make_shared<OpenFrames>();
  frames->stamp = rows.stamp;
  frames->count = rows.count;
  frames->times.reserve(rows.rows.size());
  frames->links.reserve(rows.rows.size());
  frames->boxes.reserve(rows.rows.size());
  FrameReader reader(*frames);
  for (const FrameRow& row : rows.rows) reader.readRow(row);
  reader.finish();
  return frames;
}

}  // namespace open_recordings
