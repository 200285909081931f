// Store: a recorder's storage folder as a test or a demo writes it, the index
// (kestrin.sqlite) and the recent database (kestrin-recent.sqlite) together.
//
//   recorder::Store store(folder);
//   auto& r = store.addSealed(7);
//   r.addFrame(1000.0);
//   r.addLine("Inbox").sightings.push_back({0, 1, recorder::boxOf({0.1, 0.1, 0.2, 0.02})});
//   store.write();
//
// Recordings are added to the model first and written by `write()`: the
// sealed ones as one sealing batch, the open ones' frames appended to the
// recent database. The store keeps every recording it was given, so a test
// can compare what it reads with the model (`screenTextRows`).
//
// Owns the model and both writers (each opened on first use). One thread at
// a time; other processes may read the folder meanwhile.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "IndexWriter.h"
#include "Model.h"

namespace recorder {

class Store {
 public:
  struct Options {
    IndexWriter::Options index;
  };

  // Creates the folder when it is missing; the databases are created on the
  // first write.
  explicit Store(std::filesystem::path folder);
  Store(std::filesystem::path folder, Options options);
  ~Store();

  // Adds an empty recording to fill in; the reference stays valid for the
  // store's lifetime. Throws Failure when the id is taken.
  Recording& addSealed(std::int64_t id);
  Recording& add(Recording recording);

  // Writes every recording added since the last write; returns what the
  // sealing batch wrote.
  IndexWriter::Totals write();

  // A recording given to the store; throws Failure for an unknown id.
  const Recording& recording(std::int64_t id) const;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path indexPath() const { return folder_ / "kestrin.sqlite"; }
  std::filesystem::path recentPath() const { return folder_ / "kestrin-recent.sqlite"; }

  IndexWriter& index();

 private:
  std::filesystem::path folder_;
  Options options_;
  std::deque<Recording> recordings_;
  std::unordered_map<std::int64_t, std::size_t> byId_;
  std::size_t written_ = 0;  // recordings_[0, written_) are written
  std::unique_ptr<IndexWriter> index_;
};

}  // namespace recorder
