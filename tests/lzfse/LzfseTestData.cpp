/*
 * Supplies the codec tests with bytes from two sources: vector files on disk, found through a
 * manifest of tab-separated rows, and samples generated in memory. A manifest row becomes a case
 * whose name and validity later select the files to load. The generators seed a fresh mt19937 on
 * each call and reduce its raw output by hand, so a given size and seed repeat the same data, and
 * a shorter sample is a prefix of a longer one.
 */
#include "lzfse/LzfseTestData.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lzfse::test {

namespace {

const std::string kVectorDir = KESTRIN_TEST_DATA "/lzfse/";

}  // namespace

std::vector<std::uint8_t> vectorFile(const std::string& fileName) {
  std::ifstream file(kVectorDir + fileName, std::ios::binary);
  if (!file) throw std::runtime_error("missing vector file " + kVectorDir + fileName);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

std::string manifestPath() { return kVectorDir + "MANIFEST.tsv"; }

// The test program lists its cases from this at start-up (also when the
// build asks it for its test names), so a missing file must not throw: the
// list comes back empty and the manifest's own test fails, naming the path.
std::vector<VectorCase> manifest() {
  std::vector<VectorCase> cases;
  std::ifstream file(manifestPath());
  if (!file) return cases;
  std::string line;
  std::getline(file, line);  // column names
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string name, kind, size;
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, size, '\t');
    // Any kind other than "valid" marks a damaged vector. A size that doesn't start with a number
    // makes stoull throw, unlike a missing manifest.
    cases.push_back({name, kind == "valid", static_cast<std::size_t>(std::stoull(size))});
  }
  return cases;
}

std::vector<std::uint8_t> vectorStream(const VectorCase& c) {
  return vectorFile(c.name + (c.valid ? ".lzfse" : ".bad"));
}
std::vector<std::uint8_t> vectorRaw(const VectorCase& c) { return vectorFile(c.name + ".raw"); }

std::vector<std::uint8_t> sampleText(std::size_t size, unsigned seed) {
  static const char* const kSyllables[] = {"dron", "brast", "chai", "flou", "syst", "ka",    "beer", "train", "g",
                                           "fand", "zear",  "neem", "yor",  "sax",  "stist", "ful",  "pys",   "wa"};
  std::mt19937 rng(seed);
  // A vocabulary of made-up words, drawn with a skew so some recur often.
  std::vector<std::string> words(300);
  for (auto& w : words) {
    const int parts = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < parts; ++i) w += kSyllables[rng() % std::size(kSyllables)];
  }
  std::string text;
  while (text.size() < size) {
    // The product of two draws favours low indexes: 30 and 30 give 900 / 300 = 3, and even 299 and
    // 299 give only 298, so the index stays in range.
    const std::size_t pick = (rng() % words.size()) * (rng() % words.size()) / words.size();
    text += words[pick];
    const unsigned r = rng() % 20;
    text += r == 0 ? ". " : r == 1 ? ", " : r == 2 ? "\n" : " ";
  }
  // The last word or separator may overshoot, so the text is cut to exactly `size` bytes.
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<std::uint8_t> sampleRecords(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  double value = 100.0;
  while (out.size() < size) {
    value += static_cast<double>(rng() % 1000) / 100.0 - 5.0;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
    std::uint32_t varint = rng() % 5000;
    // Seven bits per byte, low group first, high bit set while more follow: 300 becomes 0xAC 0x02.
    // Testing at the end lets zero still emit one byte.
    do {
      out.push_back(static_cast<std::uint8_t>((varint & 0x7F) | (varint > 0x7F ? 0x80 : 0)));
      varint >>= 7;
    } while (varint != 0);
    const auto box = static_cast<std::uint16_t>(rng() % 640);
    out.push_back(static_cast<std::uint8_t>(box));
    out.push_back(static_cast<std::uint8_t>(box >> 8));
  }
  // Records take 11 or 12 bytes, so the last one may be cut short.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> sampleNoise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

}  // namespace lzfse::test
