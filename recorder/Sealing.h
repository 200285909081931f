// Sealing: the sealed form of an open recording, made the way the query tool
// reads open recordings (open_recordings::placedSightings over the frames' boxes),
// so that the same content can be read open and sealed and give the same
// lines and sightings.
//
// Which lines read on from one another can't be seen in an open recording's
// boxes; sealing takes a line to read on from the line before it when both
// are first seen in the same frame, start at the same x, and it lies one
// text row below (its top within one and a half box heights of the other's).
//
// Pure; any thread.
#pragma once

#include "Model.h"

namespace recorder {

// The recording with `lines` placed from its frames' boxes and `sealed` set;
// the frames are kept (their boxes are no longer needed).
Recording sealedForm(const Recording& open);

}  // namespace recorder
