// The BLOBs of a sealed recording, encoded from the model: frame times, the
// lines' runs of frames, the sightings' boxes, text chunks, and the plain
// wrapper that stores a BLOB raw or LZFSE-compressed, whichever is smaller.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Model.h"

namespace recorder {

// Every frame's time: the first as a double, then zigzag differences of the
// doubles' bit patterns. Empty for a recording without frames.
std::vector<std::uint8_t> encodeTimes(std::span<const Frame> frames);

// The lines' runs of frames with a checkpoint every 16 lines. A line whose
// runs equal the line before's is written as a repeat (k = 0), except at a
// checkpoint, so that every group of 16 lines can be read on its own.
// Throws Failure when a line's sightings are not in run order (ascending
// first frame, from 0) or one spans no frame.
std::vector<std::uint8_t> encodeRuns(std::span<const Line> lines);

// The sightings' boxes as four columns (x, y, w, h) of differences in units of
// 8, wrapped.
std::vector<std::uint8_t> encodeBoxes(std::span<const Line> lines);

// Lines' texts as one chunk: count, byte lengths, then the texts; wrapped.
std::vector<std::uint8_t> encodeChunk(std::span<const Line> lines);

// The plain wrapper: the content's length as a varint, then either the
// content itself or an LZFSE stream of it when that is strictly shorter (a
// reader takes a stream of exactly the content's length for raw bytes).
std::vector<std::uint8_t> wrapped(std::span<const std::uint8_t> content);

}  // namespace recorder
