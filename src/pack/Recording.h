// Recording: one sealed recording decoded for reading rows. It starts with
// its place and runs, gains its boxes the first time a box is needed, and
// gains text chunks as texts are asked for; nothing is ever dropped, so a
// recording met again (kept by the index handle) costs no decoding.
//
// Ownership: shared; made for one scan of the screen text table or kept by
// the index handle. A recording is used by one thread at a time, together
// with the store it reads from, which is passed in on every call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/Box.h"
#include "pack/Place.h"
#include "pack/Runs.h"
#include "pack/TextChunks.h"

namespace pack {

class Store;

class Recording {
 public:
  // Null when the recording's runs can't be read.
  static std::shared_ptr<Recording> make(const Place& place, Store& store);

  // The text of the recording's line `line` (0-based); "" when no stored
  // chunk holds it. Fetches at most one chunk, which then serves its other
  // lines too.
  std::string text(std::int64_t line, Store& store);

  // Every sighting's box, in sighting order, decoded from the store the first
  // time; empty (and never retried) when they can't be read.
  const std::vector<BoxCoordinates>& loadBoxes(Store& store);

  const Place place;
  const Runs::Table runs;
  std::optional<std::vector<BoxCoordinates>> boxes;  // absent until loadBoxes()
  std::vector<TextChunks::Stored> chunks;            // in the order fetched

 private:
  Recording(const Place& place, Runs::Table runs) : place(place), runs(std::move(runs)) {}
};

}  // namespace pack
