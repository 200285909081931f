// Frame times of a sealed recording (seg_times.times): the first time as an
// f64, then for each further frame the zigzag difference of its time's IEEE-754
// bit pattern from the previous one's (patterns read as signed 64-bit).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pack {

// Up to `frames` times; empty for fewer than 8 bytes or frames <= 0, shorter
// than `frames` when the bytes end early (a truncated last varint is dropped).
std::vector<double> times(std::span<const std::uint8_t> blob, std::int64_t frames);

}  // namespace pack
