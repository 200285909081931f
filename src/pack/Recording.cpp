/*
 * Decodes a sealed recording's texts and boxes on demand and keeps them in the recording, so later
 * calls go to the store only for a chunk not yet held.
 */
#include "pack/Recording.h"

#include "base/Checked.h"
#include "pack/Boxes.h"
#include "pack/Plain.h"
#include "pack/Store.h"

namespace pack {

std::shared_ptr<Recording> Recording::make(const Place& place, Store& store) {
  auto runs = store.runs(place.segment);
  if (!runs) return nullptr;
  return std::shared_ptr<Recording>(new Recording(place, std::move(*runs)));
}

std::string Recording::text(std::int64_t line, Store& store) {
  auto number = checked::add(place.first, line);
  if (!number) return "";
  for (const auto& stored : chunks) {
    if (stored.holds(*number)) return stored.chunk.text(static_cast<std::size_t>(*number - stored.id));
  }
  auto fetched = store.chunk(*number);
  if (!fetched) return "";
  chunks.push_back(std::move(*fetched));
  const auto& stored = chunks.back();
  return stored.chunk.text(static_cast<std::size_t>(*number - stored.id));
}

const std::vector<BoxCoordinates>& Recording::loadBoxes(Store& store) {
  static const std::string sql = "SELECT boxes FROM seg_boxes WHERE segment_id = ?1";
  if (boxes) return *boxes;
  // Set before anything can fail, so a missing row or a thrown Failure leaves an empty list that
  // later calls return at once.
  boxes.emplace();
  try {
    auto row = store.prepared(sql);
    row.bind(1, place.segment);
    if (!row.next()) return *boxes;
    auto content = plain(row.blob(0));
    // Must follow plain(), which copies the content out: SQLite's blob bytes don't outlive a
    // reset.
    row.reset();
    if (content) *boxes = pack::boxes(*content, runs.all().counts);
  } catch (const Failure&) {
    // A store without seg_boxes: every sighting has the zero box.
  }
  return *boxes;
}

}  // namespace pack
