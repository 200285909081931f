// KeptRecordings: the last few sealed recordings decoded, kept for reuse
// within and between statements. Dropped as a whole when the index's
// generation moves on (clear()).
//
// Threads: the handle's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pack {

class Recording;
class Store;

class KeptRecordings {
 public:
  // A sealed recording decoded once, and its frame times.
  struct Kept {
    std::int64_t segment;
    std::shared_ptr<Recording> recording;
    std::shared_ptr<const std::vector<double>> times;
  };

  // The recording, decoded from `store` unless kept; null when it has no
  // text or can't be read. Valid until the next call or clear().
  const Kept* recording(std::int64_t segment, Store& store);
  void clear() { kept_.clear(); }
  // Oldest first.
  const std::vector<Kept>& entries() const { return kept_; }

 private:
  std::vector<Kept> kept_;  // at most mostKept
};

}  // namespace pack
