#include "pack/KeptRecordings.h"

#include <utility>

#include "pack/Recording.h"
#include "pack/Store.h"

namespace pack {

namespace {

// Enough for queries that go back and forth between a few recordings; each
// kept recording holds its runs, times and whatever boxes and text it gained.
constexpr std::size_t mostKept = 8;

}  // namespace

const KeptRecordings::Kept* KeptRecordings::recording(std::int64_t segment, Store& store) {
  // A hit doesn't move: the oldest entry goes first whether used or not.
  for (const Kept& entry : kept_) {
    if (entry.segment == segment) return &entry;
  }
  auto place = store.lines(segment);
  if (!place) return nullptr;
  auto recording = Recording::make(*place, store);
  if (!recording) return nullptr;
  auto times = store.times(segment);
  if (!times) return nullptr;
  if (kept_.size() >= mostKept) kept_.erase(kept_.begin());
  kept_.push_back({segment, std::move(recording), std::make_shared<const std::vector<double>>(std::move(*times))});
  return &kept_.back();
}

}  // namespace pack
