// Decoding speed of our LZFSE decoder on the reference vectors and on many
// distinct small streams, in MB/s of output, beside memcpy of the same sizes
// as the ceiling; and the ratio our encoder reaches on the text vectors
// against the reference streams.
//
// Each figure is the median of 5 batches; a batch repeats whole-buffer
// decodes into one preallocated buffer for about a second of this thread's
// CPU time (see CpuRate.h).
#include "base/lzfse/Lzfse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CpuRate.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/StreamFormat.h"

namespace {

using bench::keep;
using bench::threadCpuSeconds;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBatches = 5;
constexpr double kBatchSeconds = 1.0;

Bytes readVector(const std::string& file) {
  std::ifstream in(std::string(KESTRIN_TEST_DATA "/lzfse/") + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Median over batches of bytes per second, `run` producing `bytes` per call.
template <typename Run>
double medianMegabytesPerSecond(std::size_t bytes, Run run) {
  std::vector<double> rates;
  for (int b = 0; b < kBatches; ++b) rates.push_back(bench::batchMegabytesPerSecond(bytes, kBatchSeconds, run));
  return bench::median(rates);
}

bool benchDecode(const std::string& name) {
  const Bytes stream = readVector(name + ".lzfse");
  const Bytes raw = readVector(name + ".raw");
  Bytes out(raw.size());
  if (lzfse::decode(stream, out) != raw.size() || out != raw) {
    std::printf("%-22s  DECODE FAILED\n", name.c_str());
    return false;
  }
  const double decode = medianMegabytesPerSecond(raw.size(), [&] {
    lzfse::decode(stream, out);
    keep(out.data());
  });
  Bytes copy(raw.size());
  const double copyRate = medianMegabytesPerSecond(raw.size(), [&] {
    std::memcpy(copy.data(), raw.data(), raw.size());
    keep(copy.data());
  });
  std::printf("%-22s %9zu %9zu %10.0f %10.0f %7.1f%%\n", name.c_str(), stream.size(), raw.size(), decode, copyRate,
              100.0 * decode / copyRate);
  return true;
}

// Many different small compressed streams decoded in turn, as the store's
// chunks are. One small vector decoded over and over lets the processor
// learn every branch of its whole stream, which flatters a branchy decoder
// and says little about a store.
bool benchSmallStreams(std::size_t piece) {
  const Bytes text = readVector("text_300000.raw");
  std::vector<Bytes> streams;
  std::vector<Bytes> raws;
  for (std::size_t at = 0; at + piece <= text.size() && streams.size() < 2000; at += piece) {
    Bytes raw(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + piece));
    Bytes stream = lzfse::encode(raw);
    // Pieces the encoder stores whole decode as a copy.
    if (lzfse::loadLe32(stream.data()) == lzfse::format::kUncompressedMagic) continue;
    raws.push_back(std::move(raw));
    streams.push_back(std::move(stream));
  }
  Bytes out(piece);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (lzfse::decode(streams[i], out) != piece || out != raws[i]) {
      std::printf("%zu-byte pieces         DECODE FAILED\n", piece);
      return false;
    }
  }
  const double decode = medianMegabytesPerSecond(piece * streams.size(), [&] {
    for (const Bytes& stream : streams) {
      lzfse::decode(stream, out);
      keep(out.data());
    }
  });
  const double copyRate = medianMegabytesPerSecond(piece * streams.size(), [&] {
    for (const Bytes& raw : raws) {
      std::memcpy(out.data(), raw.data(), piece);
      keep(out.data());
    }
  });
  std::printf("%5zu x %-14zu %9s %9zu %10.0f %10.0f %7.1f%%\n", streams.size(), piece, "", piece, decode, copyRate,
              100.0 * decode / copyRate);
  return true;
}

void reportRatio(const std::string& name) {
  const Bytes reference = readVector(name + ".lzfse");
  const Bytes raw = readVector(name + ".raw");
  // Encoding speed: the best of a few runs, in CPU time.
  Bytes ours;
  double seconds = 1e9;
  for (int run = 0; run < 5; ++run) {
    const double start = threadCpuSeconds();
    ours = lzfse::encode(raw);
    seconds = std::min(seconds, threadCpuSeconds() - start);
  }
  const bool ok = lzfse::decodeExactly(ours, raw.size()) == raw;
  std::printf("%-22s %9zu %9zu %9zu %8.3f %8.3f %9.1f%s\n", name.c_str(), raw.size(), reference.size(), ours.size(),
              static_cast<double>(raw.size()) / static_cast<double>(reference.size()),
              static_cast<double>(raw.size()) / static_cast<double>(ours.size()), raw.size() / seconds / 1e6,
              ok ? "" : "  ROUND TRIP FAILED");
}

}  // namespace

int main() {
  bool ok = true;
  std::printf("decode: median of %d batches of %.0f s of CPU time, MB/s of output\n", kBatches, kBatchSeconds);
  std::printf("%-22s %9s %9s %10s %10s %8s\n", "vector", "stream", "output", "decode", "memcpy", "of cpy");
  for (const char* name : {"text_300000", "text_60000", "text_5000", "text_2000", "text_98", "blob_doubles_varints",
                           "random_20000", "run_100000"}) {
    ok = benchDecode(name) && ok;
  }
  std::printf("\ndistinct pieces of text_300000, our encoder, decoded in turn\n");
  for (const std::size_t piece : {98, 250, 700}) ok = benchSmallStreams(piece) && ok;
  std::printf("\nencode: our ratio against the reference stream's; MB/s of input, best of 5 in CPU time\n");
  std::printf("%-22s %9s %9s %9s %8s %8s %9s\n", "vector", "raw", "reference", "ours", "ref x", "ours x", "MB/s");
  for (const char* name : {"text_98", "text_2000", "text_5000", "text_60000", "text_300000"}) reportRatio(name);
  return ok ? 0 : 1;
}
