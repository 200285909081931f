/*
 * Holds recordings in memory and brings the two databases up to date with them. Sealed recordings
 * go to the index once, open ones get a segments row there and their new frames in the recent
 * database. Sealing an open recording writes what is pending, replaces it in place with its sealed
 * form, indexes that and then, unless told otherwise, drops its recent rows.
 */
#include "Store.h"

#include "Failure.h"
#include "Sealing.h"

namespace recorder {

Store::Store(std::filesystem::path folder) : Store(std::move(folder), Options{}) {}

Store::Store(std::filesystem::path folder, Options options) : folder_(std::move(folder)), options_(options) {
  std::filesystem::create_directories(folder_);
}

Store::~Store() = default;

Recording& Store::addSealed(std::int64_t id) {
  Recording recording;
  recording.id = id;
  recording.sealed = true;
  return add(std::move(recording));
}

Recording& Store::addOpen(std::int64_t id) {
  Recording recording;
  recording.id = id;
  recording.sealed = false;
  return add(std::move(recording));
}

Recording& Store::add(Recording recording) {
  if (byId_.count(recording.id)) throw Failure("recording " + std::to_string(recording.id) + " was added before");
  // The position is the size before the push, which is where the recording lands.
  byId_[recording.id] = recordings_.size();
  recordings_.push_back(std::move(recording));
  return recordings_.back();
}

IndexWriter::Totals Store::write() {
  std::vector<const Recording*> sealed;
  // Starts after the recordings that earlier writes went through, so none is sealed into the index
  // twice.
  for (std::size_t i = sealedUpTo_; i < recordings_.size(); ++i) {
    if (recordings_[i].sealed) sealed.push_back(&recordings_[i]);
  }
  // Even with nothing to seal the index is made, so a folder always has one.
  IndexWriter::Totals totals = sealed.empty() ? IndexWriter::Totals{} : index().seal(sealed);
  index();
  // Moves past open recordings too; those reach the index through seal(). It moves only after the
  // index has taken the batch, so a failure there leaves the batch for the next write.
  sealedUpTo_ = recordings_.size();
  writeOpen();
  return totals;
}

void Store::writeOpen() {
  for (Recording& recording : recordings_) {
    if (recording.sealed) continue;
    auto [written, first] = framesWritten_.try_emplace(recording.id, 0);
    // A recording starts with a segments row, as the recorder starts one.
    if (first) index().markSegment(recording.id, false);
    if (written->second < recording.frames.size()) {
      // Only the tail is appended: with 10 frames written and 14 present, frames 10 to 13 go out.
      // Changes to frames already written are not picked up.
      recent().append(recording.id, std::span<const Frame>(recording.frames).subspan(written->second));
      written->second = recording.frames.size();
    }
  }
}

const Recording& Store::seal(std::int64_t id, bool keepRecent) {
  Recording& recording = recordings_[positionOf(id)];
  if (recording.sealed) throw Failure("recording " + std::to_string(id) + " is sealed already");
  // Must come before the recording turns sealed: it writes the remaining frames and moves
  // sealedUpTo_ past this recording, so a later write() doesn't seal it again.
  write();
  recording = sealedForm(recording);
  index().seal(recording);
  // Done after the index has the recording, so its content stays in the recent database if sealing
  // throws.
  if (!keepRecent) recent().remove(id);
  framesWritten_.erase(id);
  return recording;
}

std::size_t Store::positionOf(std::int64_t id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) throw Failure("no recording " + std::to_string(id));
  return it->second;
}

const Recording& Store::recording(std::int64_t id) const { return recordings_[positionOf(id)]; }

IndexWriter& Store::index() {
  // Opened on first use and then kept, so later calls share one writer.
  if (!index_) index_ = std::make_unique<IndexWriter>(indexPath(), options_.index);
  return *index_;
}

RecentWriter& Store::recent() {
  if (!recent_) recent_ = std::make_unique<RecentWriter>(recentPath(), options_.recent);
  return *recent_;
}

}  // namespace recorder
