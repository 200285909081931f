// Decoding an open recording's frames from its rows, all at once: pure, on
// any thread.
#pragma once

#include <memory>

#include "open/FrameRows.h"
#include "open/OpenFrames.h"

namespace open_recordings {

// The frames of the rows, every text decoded and numbered.
std::shared_ptr<OpenFrames> decodeFrames(const FrameRows& rows);

}  // namespace open_recordings
