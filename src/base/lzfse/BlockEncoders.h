// The writers of the individual block kinds, chosen between by encode() in
// Encoder.cpp. Each appends complete blocks (header and payload) to `out`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

// Stores `in` as is (split over several blocks past 4 GiB).
void appendUncompressedBlocks(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// Appends one LZVN block holding all of `in` (1 <= size < 2^31), or nothing
// and returns false when the block would not be smaller than storing `in`.
// Suits small inputs, where the tables of an LZFSE block cost more than they
// save.
bool appendLzvnBlock(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// Appends LZFSE v2 blocks covering `in` (size < 2^31), a new block whenever
// one reaches its triple or literal limit. A block that would come out no
// smaller than its bytes is stored uncompressed instead; matches still reach
// back into it from later blocks.
void appendLzfseBlocks(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

}  // namespace lzfse
