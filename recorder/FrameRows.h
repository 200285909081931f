// The rows of a `frames` table, the same in the index (sealed recordings'
// frames) and the recent database (open recordings' frames).
//
// Uses the caller's connection; one thread at a time, like it.
#pragma once

#include <cstdint>

#include "Model.h"
#include "WriteConnection.h"

namespace recorder {

// Inserts `frame` as frame `index` of recording `segment`; returns its id.
std::int64_t insertFrame(WriteConnection& db, std::int64_t segment, std::int64_t index, const Frame& frame);

}  // namespace recorder
