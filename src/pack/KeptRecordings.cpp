// The index handle's small cache of decoded sealed recordings.
#include <utility>

#include "console/AgentIndex.h"
#include "pack/Recording.h"
#include "pack/Store.h"

namespace {

// Enough for queries that go back and forth between a few recordings; each
// kept recording holds its runs, times and whatever boxes and text it gained.
constexpr std::size_t mostKept = 8;

}  // namespace

const AgentIndex::Kept* AgentIndex::recording(std::int64_t segment) {
  // A hit doesn't move: the oldest entry goes first whether used or not.
  for (const Kept& entry : kept) {
    if (entry.segment == segment) return &entry;
  }
  if (!store) return nullptr;
  auto place = store->lines(segment);
  if (!place) return nullptr;
  auto recording = PackStore::Recording::make(*place, *store);
  if (!recording) return nullptr;
  auto times = store->times(segment);
  if (!times) return nullptr;
  if (kept.size() >= mostKept) kept.erase(kept.begin());
  kept.push_back({segment, std::move(recording), std::make_shared<const std::vector<double>>(std::move(*times))});
  return &kept.back();
}
