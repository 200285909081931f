#include "Store.h"

#include "Failure.h"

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

Recording& Store::add(Recording recording) {
  if (byId_.count(recording.id)) throw Failure("recording " + std::to_string(recording.id) + " was added before");
  byId_[recording.id] = recordings_.size();
  recordings_.push_back(std::move(recording));
  return recordings_.back();
}

IndexWriter::Totals Store::write() {
  std::vector<const Recording*> sealed;
  for (std::size_t i = written_; i < recordings_.size(); ++i) {
    if (recordings_[i].sealed) sealed.push_back(&recordings_[i]);
  }
  // Even with nothing to seal the index is made, so a folder always has one.
  IndexWriter::Totals totals = sealed.empty() ? IndexWriter::Totals{} : index().seal(sealed);
  index();
  written_ = recordings_.size();
  return totals;
}

const Recording& Store::recording(std::int64_t id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) throw Failure("no recording " + std::to_string(id));
  return recordings_[it->second];
}

IndexWriter& Store::index() {
  if (!index_) index_ = std::make_unique<IndexWriter>(indexPath(), options_.index);
  return *index_;
}

}  // namespace recorder
