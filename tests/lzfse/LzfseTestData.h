// Test inputs for the LZFSE codec: the reference vectors under tests/data/lzfse
// (streams made by the reference encoder, and damaged ones) and generated samples of the kinds of data
// the codec meets: text, binary records, noise, runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lzfse::test {

struct VectorCase {
  std::string name;
  bool valid = false;
  std::size_t decodedSize = 0;  // for an invalid vector: the size its caller would expect
};

// Test names and failure messages show a case by its name.
void PrintTo(const VectorCase& c, std::ostream* os);

// The rows of MANIFEST.tsv; none when the file can't be read.
std::vector<VectorCase> manifest();
std::string manifestPath();

// NAME.lzfse for a valid vector, NAME.bad for an invalid one; NAME.raw.
std::vector<std::uint8_t> vectorStream(const VectorCase& c);
std::vector<std::uint8_t> vectorRaw(const VectorCase& c);
std::vector<std::uint8_t> vectorFile(const std::string& fileName);

// Deterministic samples of `size` bytes, differing by seed.
std::vector<std::uint8_t> sampleText(std::size_t size, unsigned seed = 1);
std::vector<std::uint8_t> sampleRecords(std::size_t size, unsigned seed = 1);  // doubles, varints, u16s
std::vector<std::uint8_t> sampleNoise(std::size_t size, unsigned seed = 1);

}  // namespace lzfse::test
