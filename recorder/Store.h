// Store: a recorder's storage folder as a test or a demo writes it, the index
// (kestrin.sqlite) and the recent database (kestrin-recent.sqlite) together.
//
//   recorder::Store store(folder);
//   auto& r = store.addSealed(7);
//   r.addFrame(1000.0);
//   r.addLine("Inbox").sightings.push_back({0, 1, recorder::boxOf({0.1, 0.1, 0.2, 0.02})});
//   auto& o = store.addOpen(8);
//   o.addFrame(1010.0).boxes = {{"Draft", {0.1, 0.2, 0.1, 0.02}}};
//   store.write();
//
// Recordings are added to the model first and written by `write()`: sealed
// recordings added since the last write as one sealing batch, and the frames
// added to open recordings since the last write appended to the recent
// database (so a test can add frames and write again). The store keeps every
// recording it was given, so a test can compare what it reads with the model
// (`screenTextRows`).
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

#include "Failure.h"
#include "IndexWriter.h"
#include "Model.h"
#include "RecentWriter.h"

namespace recorder {

class Store {
 public:
  struct Options {
    IndexWriter::Options index;
    RecentWriter::Options recent;
  };

  // Creates the folder when it is missing; the databases are created on the
  // first write (the index always, the recent database once a recording is
  // open).
  explicit Store(std::filesystem::path folder);
  Store(std::filesystem::path folder, Options options);
  ~Store();

  // Adds an empty recording to fill in; the reference stays valid for the
  // store's lifetime. Throws Failure when the id is taken.
  Recording& addSealed(std::int64_t id);
  Recording& addOpen(std::int64_t id);
  Recording& add(Recording recording);

  // Writes what was added since the last write. Returns what the sealing
  // batch wrote.
  IndexWriter::Totals write();

  // Seals open recording `id` (written or not): its lines are placed from its
  // boxes as a reader places them (`sealedForm`), written to the index in a
  // batch of its own, and the recording is marked sealed. With `keepRecent`
  // its frames stay in the recent database (a reader then takes it from the
  // index alone); otherwise they are removed there. The model's recording
  // becomes the sealed form. Returns it.
  const Recording& seal(std::int64_t id, bool keepRecent = false);

  // A recording given to the store; throws Failure for an unknown id.
  const Recording& recording(std::int64_t id) const;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path indexPath() const { return folder_ / "kestrin.sqlite"; }
  std::filesystem::path recentPath() const { return folder_ / "kestrin-recent.sqlite"; }

  IndexWriter& index();
  RecentWriter& recent();

 private:
  std::size_t positionOf(std::int64_t id) const;
  void writeOpen();

  std::filesystem::path folder_;
  Options options_;
  std::deque<Recording> recordings_;
  std::unordered_map<std::int64_t, std::size_t> byId_;
  std::size_t sealedUpTo_ = 0;                                   // sealed recordings before this position are written
  std::unordered_map<std::int64_t, std::size_t> framesWritten_;  // open recording -> frames in the recent database
  std::unique_ptr<IndexWriter> index_;
  std::unique_ptr<RecentWriter> recent_;
};

}  // namespace recorder
