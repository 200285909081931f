// AgentIndex::frames(): loading one open recording's frames from the recent
// database into an OpenFrames record, and keeping that record while the
// recording is unchanged.
#include <limits>
#include <unordered_map>

#include "base/lzfse/Lzfse.h"
#include "console/AgentIndex.h"
#include "open/FrameText.h"
#include "open/OpenFrames.h"

namespace {

using PackStore::NumberedBox;
using PackStore::OpenFrames;

// Runs on every call: a recording's (count, largest stamp) changes whenever
// the recorder adds or rewrites a frame, and is cheap to read.
const std::string kStateSql = "SELECT count(*), coalesce(max(stamp), 0) FROM recent.frames WHERE segment_id = ?1";
const std::string kFramesSql =
    "SELECT f.id, f.time, f.link, t.fast, t.raw, t.text, t.base\n"
    "FROM recent.frames f LEFT JOIN recent.frame_text t ON t.frame_id = f.id\n"
    "WHERE f.segment_id = ?1 ORDER BY f.frame_index";

// No recorder writes a frame text anywhere near this; a larger `raw` is taken
// as corrupt rather than trusted with an allocation of that size.
constexpr std::int64_t kLargestFrameText = std::int64_t{64} << 20;

struct State {
  std::int64_t count;
  std::int64_t stamp;
};

std::optional<State> readState(AgentIndex& index, std::int64_t segment) {
  auto statement = index.prepared(kStateSql);
  if (!statement) return std::nullopt;
  statement->bind(1, segment);
  if (!statement->next()) return std::nullopt;
  return State{statement->int64(0), statement->int64(1)};
}

// The decompressed frame text: exactly `raw` bytes, or none at all.
std::vector<std::uint8_t> decompressed(std::span<const std::uint8_t> blob, std::int64_t raw) {
  if (raw <= 0 || raw > kLargestFrameText || blob.empty()) return {};
  auto bytes = lzfse::decodeExactly(blob, static_cast<std::size_t>(raw));
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>();
}

// A frame written against a base, decoded once every self-contained frame of
// the recording has been read (the base need not come first in the rows).
struct Deferred {
  std::size_t position;
  std::int64_t base;
  std::vector<std::uint8_t> bytes;
};

class FrameReader {
 public:
  explicit FrameReader(OpenFrames& frames) : frames_(frames) {}

  // Columns: id, time, link, fast, raw, text, base.
  void readRow(const sql::Use& row) {
    std::size_t position = frames_.times.size();
    frames_.times.push_back(row.real(1));
    frames_.links.push_back(row.int64(2));
    frames_.fast.push_back(row.int64(3) != 0);
    if (row.isNull(5)) {
      frames_.boxes.emplace_back();  // no text row yet
      return;
    }
    std::vector<std::uint8_t> bytes = decompressed(row.blob(5), row.int64(4));
    if (row.isNull(6)) {
      auto boxes = bytes.empty() ? std::nullopt : PackStore::decode(bytes, frames_.texts);
      frames_.boxes.emplace_back(boxes ? std::move(*boxes) : std::vector<NumberedBox>());
      selfContained_[row.int64(0)] = position;
    } else {
      deferred_.push_back({position, row.int64(6), std::move(bytes)});
      frames_.boxes.emplace_back(std::vector<NumberedBox>());
    }
  }

  // Only self-contained frames of this recording serve as bases; any other
  // base, an empty text or an undecodable one leaves the frame without boxes.
  void resolveDeferred() {
    for (Deferred& frame : deferred_) {
      auto base = selfContained_.find(frame.base);
      if (base == selfContained_.end() || frame.bytes.empty()) continue;
      const std::vector<NumberedBox>& against = *frames_.boxes[base->second];
      auto boxes = PackStore::decode(frame.bytes, against, frames_.texts);
      if (boxes) frames_.boxes[frame.position] = std::move(*boxes);
    }
  }

 private:
  OpenFrames& frames_;
  std::unordered_map<std::int64_t, std::size_t> selfContained_;  // frame id -> position
  std::vector<Deferred> deferred_;
};

std::shared_ptr<OpenFrames> readFrames(AgentIndex& index, std::int64_t segment, State state) {
  auto frames = std::make_shared<OpenFrames>();
  frames->stamp = state.stamp;
  frames->count = state.count;
  FrameReader reader(*frames);
  {
    auto rows = index.prepared(kFramesSql);
    if (!rows) return nullptr;
    rows->bind(1, segment);
    int code;
    while ((code = rows->step()) == SQLITE_ROW) reader.readRow(*rows);
    // A read cut short (busy, corrupt) must not be kept as this state's frames.
    if (code != SQLITE_DONE) return nullptr;
  }
  reader.resolveDeferred();
  return frames;
}

}  // namespace

std::shared_ptr<const PackStore::OpenFrames> AgentIndex::frames(std::int64_t segment) {
  if (!hasRecent) return nullptr;
  auto state = readState(*this, segment);
  if (!state) return nullptr;
  if (state->count < 1) {
    openFrames.erase(segment);
    opened.erase(segment);
    return nullptr;
  }
  if (auto kept = openFrames.find(segment);
      kept != openFrames.end() && kept->second->stamp == state->stamp && kept->second->count == state->count) {
    return kept->second;
  }
  // Lines placed from older frames must never outlive them.
  opened.erase(segment);
  auto frames = readFrames(*this, segment, *state);
  if (!frames) return nullptr;
  openFrames[segment] = frames;
  return frames;
}
